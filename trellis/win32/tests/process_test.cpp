#include <gtest/gtest.h>

#include <thread>

#include "trellis/plugins/sidecar.h"
#include "trellis/plugins/tests/refused_stop.h"
#include "trellis/plugins/tests/thread_start.h"
#include "trellis/win32/command_line.h"
#include "trellis/win32/tests/child.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {
namespace {

using testing::self_path;

std::vector<std::string> drain(SidecarReceiver& events) {
  std::vector<std::string> all;
  while (auto event = events.recv_blocking()) {
    struct {
      std::string operator()(const SidecarEvent::Stdout& e) { return "out:" + e.line; }
      std::string operator()(const SidecarEvent::Stderr& e) { return "err:" + e.line; }
      std::string operator()(const SidecarEvent::Error& e) { return "error:" + e.text; }
      std::string operator()(const SidecarEvent::Terminated& e) { return render_termination(e); }
    } show;
    all.push_back(std::visit(show, event->value));
  }
  return all;
}

TEST(CommandLine, QuotesOnlyWhatTheSplitterWouldChange) {
  const struct {
    std::wstring in, out;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"C:\\Program Files\\x\\", L"\"C:\\Program Files\\x\\\\\""},
      {L"a\\b", L"a\\b"},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"tab\there", L"\"tab\there\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.in));
    EXPECT_EQ(quote_argument(c.in), c.out);
  }
}

TEST(EnvironmentBlock, OverridesReplaceWithoutRegardToCase) {
  const std::wstring block =
      environment_block({L"=C:=C:\\x", L"Path=C:\\a", L"HOME=h"},
                        {{L"PATH", L"C:\\b"}, {L"NORVA_BIND", L"127.0.0.1:1"}});
  using namespace std::string_literals;
  EXPECT_EQ(block, L"=C:=C:\\x\0PATH=C:\\b\0HOME=h\0NORVA_BIND=127.0.0.1:1\0\0"s);
  EXPECT_EQ(environment_block({}, {}), L"\0\0"s);
}

// The sidecar runs with no console window, gets the variables set on its
// command, and its lines arrive cut and in order, then its exit code.
TEST(Sidecar, NoConsoleEnvironmentAndLinesThenExitCode) {
  auto spawned = SidecarCommand(self_path())
                     .env("TRELLIS_CHILD", "lines")
                     .env("NORVA_BIND", "127.0.0.1:4321")
                     .spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  std::vector<std::string> events = drain(spawned->first);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Terminated { code: 7, signal: none }");
  events.pop_back();
  std::vector<std::string> out, err;
  for (const auto& e : events) (e.starts_with("err:") ? err : out).push_back(e);
  EXPECT_EQ(out, (std::vector<std::string>{"out:console:none\n", "out:bind:127.0.0.1:4321\n",
                                           "out:a\n", "out:b\r\n", "out:no end"}));
  EXPECT_EQ(err, std::vector<std::string>{"err:e\n"});
}

// Whether the process with this id has ended; the caller keeps the id taken.
bool has_ended(int pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

TEST(Sidecar, KillEndsItWithExitCodeOne) {
  auto spawned = SidecarCommand(self_path()).env("TRELLIS_CHILD", "hang").spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  EXPECT_TRUE(spawned->second.kill().has_value());
  EXPECT_TRUE(has_ended(spawned->second.pid()));
  EXPECT_EQ(drain(spawned->first),
            std::vector<std::string>{"Terminated { code: 1, signal: none }"});
  // Once it has ended, a second stop does nothing.
  EXPECT_TRUE(spawned->second.kill().has_value());
}

// A process that is exiting refuses a second TerminateProcess (access
// denied) until it has ended, and the refusal reads as any other: the stop
// gives every refused process a few seconds to end, then returns the refusal.
TEST(Sidecar, KillWithRefusedStepsReturnsOnceTheProcessEndsOrWithTheRefusal) {
  using trellis::testing::RefusedStop;
  using trellis::testing::StopAnswer;
  const struct {
    const char* name;
    StopAnswer ask, force;
    const char* error;  // none: the stop succeeds once the process has ended
  } cases[] = {
      {"second terminate refused, ending", StopAnswer::Done, StopAnswer::RefusedEnding, nullptr},
      {"both terminates refused, ending", StopAnswer::RefusedEnding, StopAnswer::Refused, nullptr},
      {"second terminate refused, not ending in time", StopAnswer::Done, StopAnswer::Refused,
       RefusedStop::kRefusedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = SidecarCommand(self_path()).env("TRELLIS_CHILD", "hang").spawn();
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    std::expected<void, std::string> stopped;
    {
      RefusedStop refusing(c.ask, c.force);
      stopped = spawned->second.kill(std::chrono::milliseconds(0));
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(stopped.has_value()) << stopped.error();
    } else {
      EXPECT_EQ(stopped, std::unexpected(std::string(c.error)));
      EXPECT_FALSE(has_ended(spawned->second.pid()));
      EXPECT_TRUE(spawned->second.kill(std::chrono::milliseconds(0)).has_value());
    }
    EXPECT_TRUE(has_ended(spawned->second.pid()));
    EXPECT_EQ(drain(spawned->first),
              std::vector<std::string>{"Terminated { code: 1, signal: none }"});
  }
  // Access denied is also how an exiting process refuses: it gets its time.
  EXPECT_GT(sidecar_os::refusal(ERROR_ACCESS_DENIED).ends_within, std::chrono::milliseconds(0));
}

TEST(Sidecar, MissingProgramGivesTheSystemsText) {
  auto spawned = SidecarCommand(self_path().parent_path() / "missing.exe").spawn();
  ASSERT_FALSE(spawned.has_value());
  EXPECT_TRUE(spawned.error().ends_with("(os error 2)")) << spawned.error();
}

// Ends a process at the end of the test, unless it has ended by then.
struct ProcessGuard {
  HANDLE handle;
  ~ProcessGuard() {
    if (handle == nullptr) return;
    ::TerminateProcess(handle, 9);
    ::CloseHandle(handle);
  }
};

// A client that dies without stopping its sidecar takes it along: the job
// the sidecar runs in closes with the client's last handle. What the sidecar
// started itself is not held by that job and runs on.
TEST(Sidecar, EndsWhenItsClientIsKilledButWhatItStartedRunsOn) {
  const std::wstring release_name =
      L"Local\\trellis-release-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
  ASSERT_NE(release, nullptr);
  testing::Child client({L"--client", release_name});
  ASSERT_TRUE(client.started());
  const auto service_line = client.read_line();
  const auto started_line = client.read_line();
  ASSERT_TRUE(service_line.has_value() && started_line.has_value());
  const auto open = [](const std::string& pid) {
    return ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         static_cast<DWORD>(std::stoul(pid)));
  };
  ProcessGuard service{open(*service_line)}, started{open(*started_line)};
  ASSERT_NE(service.handle, nullptr);
  ASSERT_NE(started.handle, nullptr);
  ASSERT_EQ(::WaitForSingleObject(service.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::TerminateProcess(client.process(), 9);
  // The deadlines only bound a failure; the end comes as soon as the system
  // has closed the client's handles.
  EXPECT_EQ(::WaitForSingleObject(service.handle, 120'000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Released only after the sidecar has gone, it ends with its own code: one
  // the job had ended would not.
  ::SetEvent(release);
  ASSERT_EQ(::WaitForSingleObject(started.handle, 120'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ::GetExitCodeProcess(started.handle, &code);
  EXPECT_EQ(code, static_cast<DWORD>(testing::kReleasedExitCode));
  ::CloseHandle(release);
}

// A sidecar whose threads cannot all start is not left running, and its
// start says why.
TEST(Sidecar, FailedThreadStartEndsTheProgramAndReportsIt) {
  const struct {
    const char* name;
    int failing;
  } cases[] = {{"waiter", 0}, {"stdout reader", 1}, {"stderr reader", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marker = std::filesystem::temp_directory_path() /
                        ("trellis-ran-on-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         std::to_string(c.failing));
    std::filesystem::remove(marker);
    auto output = std::make_shared<trellis::testing::RecordingOutput>();
    {
      trellis::testing::FailingThreadStart failing(c.failing);
      auto child = SidecarCommand(self_path())
                       .env("TRELLIS_CHILD", "late-touch")
                       .env("TRELLIS_TOUCH", narrow(marker.native()))
                       .spawn(output);
      ASSERT_FALSE(child.has_value());
      EXPECT_EQ(child.error(), trellis::testing::FailingThreadStart::error_text());
    }
    if (c.failing > 0) {
      // The waiter did start: it reports the end of a stopped program.
      auto end = output->await_end();
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(render_termination(*end), "Terminated { code: 1, signal: none }");
    } else {
      // Nothing reports the end of a program without its waiter: give one
      // that ran on the time to touch the marker. A loaded machine may hide
      // the fault, never fail a sound start.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran on";
    std::filesystem::remove(marker);
  }
}

TEST(SidecarPath, ExecutableSuffixBesideTheProgram) {
  auto path = sidecar_path_beside(L"C:\\app\\client.exe", "norva");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->native(), L"C:\\app\\norva.exe");
  EXPECT_EQ(sidecar_path_beside(L"client.exe", "norva").error(),
            "current executable path has no parent");
  EXPECT_EQ(sidecar_path("norva")->parent_path(), self_path().parent_path());
}

}  // namespace
}  // namespace trellis::win32
