#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <thread>

#include "trellis/win32/instance_pipe.h"
#include "trellis/win32/single_instance.h"
#include "trellis/win32/tests/child.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {
namespace {

std::string unique_id(const char* what) {
  return std::string("trellis-test-") + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(::GetTickCount64());
}

// Connects once the listener is waiting for a start again.
HANDLE connect_client(const InstanceNames& names) {
  for (int tries = 0; tries < 100; ++tries) {
    HANDLE pipe = ::CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY) return pipe;
    ::WaitNamedPipeW(names.pipe.c_str(), 1000);
  }
  return INVALID_HANDLE_VALUE;
}

// A client that gives up on its conversation: writes `bytes` and closes at
// once.
void abandon(HANDLE pipe, std::string_view bytes) {
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  if (!bytes.empty())
    ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  ::CloseHandle(pipe);
}

// The listener's loop on a pipe of the test's making; stopped and joined
// when it goes.
class Loop {
 public:
  explicit Loop(HANDLE pipe)
      : thread_([this, pipe] {
          serve_second_starts(pipe, stop_, [this](SecondStart start) {
            heard_.push_back(std::move(start));
            ::SetEvent(heard_one_);
          });
        }) {}
  ~Loop() {
    stop();
    ::CloseHandle(stop_);
    ::CloseHandle(heard_one_);
  }
  // Waits for the first start to be heard, since the listener passes a
  // start on only after its receipt.
  bool await_start() { return ::WaitForSingleObject(heard_one_, 30'000) == WAIT_OBJECT_0; }
  // Ends the loop; the starts it heard.
  std::vector<SecondStart> stop() {
    ::SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    return heard_;
  }

 private:
  HANDLE stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE heard_one_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<SecondStart> heard_;
  std::thread thread_;  // last: runs once the rest exists
};

TEST(SecondStartWire, RoundTripsAndRejectsMalformedBytes) {
  const SecondStart start{{"a b", "", "ü"}, "C:\\work"};
  EXPECT_EQ(decode_second_start(encode_second_start(start)), start);
  EXPECT_EQ(decode_second_start(std::string("C:\\w\0", 5)), (SecondStart{{}, "C:\\w"}));
  EXPECT_EQ(decode_second_start(""), std::nullopt);
  EXPECT_EQ(decode_second_start("no end"), std::nullopt);
}

// Another user's instance of the application, in the same session, is
// another instance: the user's SID is in both names.
TEST(InstanceNames, ScopedToTheUserAndTheSession) {
  const InstanceNames names = instance_names("com.example.app", L"S-1-5-21-1-2-3-1001", 2);
  EXPECT_EQ(names.mutex, L"Local\\com.example.app-sim-S-1-5-21-1-2-3-1001");
  EXPECT_EQ(names.pipe, L"\\\\.\\pipe\\com.example.app-sip-S-1-5-21-1-2-3-1001-2");
  EXPECT_EQ(names.user, L"S-1-5-21-1-2-3-1001");

  const auto own = instance_names("com.example.app");
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_TRUE(own->user.starts_with(L"S-1-5-")) << narrow(own->user);
  EXPECT_EQ(own->mutex, L"Local\\com.example.app-sim-" + own->user);
  EXPECT_TRUE(own->pipe.starts_with(L"\\\\.\\pipe\\com.example.app-sip-" + own->user + L"-"))
      << narrow(own->pipe);
}

// Two real processes: the second hands its arguments and folder to the
// first and ends with status 0.
TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
  // Process ids repeat quickly under Wine: the clock keeps runs apart.
  const std::wstring id = L"trellis-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64());
  testing::Child first({L"--instance", id});
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.read_line(), "first");

  const auto folder = std::filesystem::temp_directory_path();
  testing::Child second({L"--instance", id, L"x y", L"z"}, folder);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(), "handed");
  EXPECT_EQ(second.wait(), 0u);

  std::string cwd = narrow(folder.native());
  if (cwd.size() > 3 && (cwd.back() == '\\')) cwd.pop_back();
  EXPECT_EQ(first.read_line(), "got " + cwd + "|" + narrow(testing::self_path().native()) +
                                   "|--instance|" + narrow(id) + "|x y|z");
  EXPECT_EQ(first.wait(), 0u);
}

TEST(SingleInstance, ListenerGoneMeansNoAnswer) {
  const std::string id = "trellis-test-gone-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         std::to_string(::GetTickCount64());
  {
    auto claim = claim_first(instance_names(id).value(), [](SecondStart) {});
    ASSERT_TRUE(claim.has_value()) << claim.error();
    ASSERT_TRUE(claim->first);
    // A second claim while the first holds the mutex is a second start.
    auto again = claim_first(instance_names(id).value(), [](SecondStart) {});
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->first);
  }
  EXPECT_EQ(hand_over(instance_names(id).value(), {{}, "C:\\"}, std::chrono::milliseconds(200)),
            HandOver::NoAnswer);
}

// The plug-in on two real starts: the second hands over, ends with status
// 0 before it runs as an application, and the first hears it on its main
// thread.
TEST(SingleInstancePlugin, SecondStartHandsOverAndEndsWithZero) {
  const std::wstring id = L"trellis-test-app-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64());
  testing::Child first({L"--app-instance", id});
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.read_line(), "first");

  const auto folder = std::filesystem::temp_directory_path();
  testing::Child second({L"--app-instance", id, L"x y"}, folder);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(), std::nullopt) << "the second start never ran as an application";
  EXPECT_EQ(second.wait(), 0u);
  std::string cwd = narrow(folder.native());
  if (cwd.size() > 3 && cwd.back() == '\\') cwd.pop_back();
  EXPECT_EQ(first.read_line(), "main " + cwd + "|" + narrow(testing::self_path().native()) +
                                   "|--app-instance|" + narrow(id) + "|x y");
}

// A start that connects and sends nothing holds the first instance up for
// a moment only: later starts are still heard, and the instance can end.
TEST(SingleInstance, StalledStartDoesNotHoldTheFirstUp) {
  const InstanceNames names = instance_names(unique_id("stalled")).value();
  std::vector<SecondStart> heard;
  {
    auto claim = claim_first(names, [&](SecondStart start) { heard.push_back(std::move(start)); });
    ASSERT_TRUE(claim.has_value()) << claim.error();
    HANDLE stalled = connect_client(names);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    EXPECT_EQ(hand_over(names, {{"a"}, "C:\\"}, std::chrono::seconds(30)), HandOver::Received);
    HANDLE stalled_at_end = connect_client(names);
    ASSERT_NE(stalled_at_end, INVALID_HANDLE_VALUE);
    claim->first.reset();
    ::CloseHandle(stalled);
    ::CloseHandle(stalled_at_end);
  }
  EXPECT_EQ(heard, (std::vector<SecondStart>{{{"a"}, "C:\\"}}));
}

// Clients that connect and leave at once are dropped one by one, also one
// that leaves before the listener waits for it (the pipe then answers
// ERROR_NO_DATA): a later start is still heard, and only the stop ends the
// listener.
TEST(SingleInstance, AbandonedStartsAreDroppedAndTheListenerGoesOn) {
  const struct {
    const char* name;
    std::string bytes;  // what each abandoning client writes before it closes
    bool before;        // one of them connects before the listener waits
    int after;          // how many connect once it has started
  } cases[] = {
      {"closes before the listener waits", "", true, 0},
      {"closes before the listener waits, and others after", "", true, 3},
      {"others close after the listener started", "", false, 3},
      {"half a size", std::string("\x05\0", 2), true, 2},
      {"bytes that do not decode", std::string("\x03\0\0\0abc", 7), true, 2},
  };
  const SecondStart real{{"a"}, "C:\\"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstanceNames names = instance_names(unique_id("abandoned")).value();
    HANDLE pipe = create_instance_pipe(names.pipe, names.user, true);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    if (c.before) abandon(connect_client(names), c.bytes);
    Loop loop(pipe);
    for (int i = 0; i < c.after; ++i) abandon(connect_client(names), c.bytes);
    const HandOver handed = hand_over(names, real, std::chrono::seconds(30));
    EXPECT_EQ(handed, HandOver::Received);
    if (handed == HandOver::Received) {
      EXPECT_TRUE(loop.await_start());
    }
    EXPECT_EQ(loop.stop(), std::vector<SecondStart>{real});
  }
}

// Only the user may open the pipe: its access list, protected from
// inheritance, has one entry, which allows the user.
TEST(SingleInstance, PipeIsOpenToTheUserAlone) {
  const InstanceNames names = instance_names(unique_id("access")).value();
  auto claim = claim_first(names, [](SecondStart) {});
  ASSERT_TRUE(claim.has_value()) << claim.error();
  HANDLE client = connect_client(names);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &access, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::CloseHandle(client);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(access, nullptr) << "no access list: everyone may open the pipe";
  ASSERT_EQ(access->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(::GetAce(access, 0, &entry));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(&allowed->SidStart, &sid));
  EXPECT_EQ(std::wstring(sid), names.user);
  ::LocalFree(sid);
  ::LocalFree(descriptor);
}

// A second start hands over only to a server that runs as its own user:
// any other server (here the same pipe, taken for another user's) gets no
// start, and the first instance hears only the start of its own user.
TEST(SingleInstance, HandsOverOnlyToAServerOfItsOwnUser) {
  const InstanceNames names = instance_names(unique_id("user")).value();
  HANDLE pipe = create_instance_pipe(names.pipe, names.user, true);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  Loop loop(pipe);

  HANDLE client = connect_client(names);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe_server_of(client, names.user), ::GetCurrentProcessId());
  for (const std::wstring other : {L"S-1-5-18", L"S-1-5-21-1-2-3-1001", L"", L"not a SID"}) {
    SCOPED_TRACE(narrow(other));
    EXPECT_EQ(pipe_server_of(client, other), std::nullopt);
  }
  ::CloseHandle(client);

  InstanceNames as_system = names;
  as_system.user = L"S-1-5-18";
  EXPECT_EQ(hand_over(as_system, {{"system"}, "C:\\"}, std::chrono::seconds(30)),
            HandOver::NoAnswer);
  EXPECT_EQ(hand_over(names, {{"own"}, "C:\\"}, std::chrono::seconds(30)), HandOver::Received);
  EXPECT_TRUE(loop.await_start());
  EXPECT_EQ(loop.stop(), (std::vector<SecondStart>{{{"own"}, "C:\\"}}));
}

// The pipe is there but nobody answers: the second start gives up once its
// patience has passed instead of waiting for ever.
TEST(SingleInstance, HandOverGivesUpWhenNobodyAnswers) {
  const InstanceNames names = instance_names(unique_id("silent")).value();
  HANDLE pipe = ::CreateNamedPipeW(names.pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hand_over(names, {{}, "C:\\"}, std::chrono::milliseconds(300)), HandOver::NoAnswer);
  ::CloseHandle(pipe);
}

}  // namespace
}  // namespace trellis::win32
