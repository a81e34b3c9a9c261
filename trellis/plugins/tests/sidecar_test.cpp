#include "trellis/plugins/sidecar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "os/process_stat.h"
#include "trellis/plugins/tests/helper.h"
#include "trellis/plugins/tests/refused_stop.h"
#include "trellis/plugins/tests/thread_start.h"
#include "trellis/testing/wait_until.h"

namespace trellis {
namespace {

using Event = SidecarEvent;

// The test binary stands in for a sidecar; a wrapper script fixes its
// actions, since a sidecar is started without arguments.
class SidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("trellis-sidecar-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  SidecarCommand command(const std::vector<std::string>& actions) {
    std::filesystem::path script = folder_ / "sidecar";
    std::ofstream out(script);
    out << "#!/bin/sh\nexec '" << testing::self_path() << "' --helper";
    for (const std::string& a : actions) out << " '" << a << "'";
    out << "\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return SidecarCommand(script);
  }

  std::filesystem::path folder_;
};

std::vector<Event> drain(SidecarReceiver& events) {
  std::vector<Event> all;
  while (auto event = events.recv_blocking()) all.push_back(std::move(*event));
  return all;
}

// Renders events for comparison, e.g. "out:a\n" or "Terminated { code: 3, signal: none }".
std::string show(const Event& event) {
  struct {
    std::string operator()(const Event::Stdout& e) { return "out:" + e.line; }
    std::string operator()(const Event::Stderr& e) { return "err:" + e.line; }
    std::string operator()(const Event::Error& e) { return "error:" + e.text; }
    std::string operator()(const Event::Terminated& e) { return render_termination(e); }
  } visitor;
  return std::visit(visitor, event.value);
}

std::vector<std::string> shown(const std::vector<Event>& events, const char* prefix = "") {
  std::vector<std::string> out;
  for (const Event& e : events) {
    std::string text = show(e);
    if (text.starts_with(prefix)) out.push_back(text);
  }
  return out;
}

TEST(RenderTermination, NamesTheRecordAndShowsAbsentAndSignedValues) {
  const struct {
    Event::Terminated record;
    const char* text;
  } cases[] = {
      {{3, std::nullopt}, "Terminated { code: 3, signal: none }"},
      {{std::nullopt, 9}, "Terminated { code: none, signal: 9 }"},
      {{-1, std::nullopt}, "Terminated { code: -1, signal: none }"},
      {{std::nullopt, std::nullopt}, "Terminated { code: none, signal: none }"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_termination(c.record), c.text);
}

TEST(SidecarPath, IsTheNameInTheExecutablesFolder) {
  EXPECT_EQ(sidecar_path_beside("/opt/app/client", "norva"), "/opt/app/norva");
  EXPECT_EQ(sidecar_path_beside("client", "norva"),
            std::unexpected("current executable path has no parent"));
  EXPECT_EQ(sidecar_path_beside("/", "norva"),
            std::unexpected("current executable path has no parent"));
  auto beside_us = sidecar_path("norva");
  ASSERT_TRUE(beside_us.has_value());
  EXPECT_EQ(*beside_us, std::filesystem::path(testing::self_path()).parent_path() / "norva");
}

TEST_F(SidecarTest, ReportsMissingProgramWithTheSystemsText) {
  auto spawned = SidecarCommand(folder_ / "missing").spawn();
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error(), "No such file or directory (os error 2)");
}

// The pause puts the CR and the LF after it in reads of their own, also in
// a build that runs many times slower (the thread sanitizer's).
TEST_F(SidecarTest, StreamsBothOutputsThenTheTermination) {
  auto spawned = command({"out:one\\n", "err:warn\\r\\n", "out:\\xff\\xfe raw\\r", "sleep:500",
                          "out:\\ntwo", "err:last", "exit:3"})
                     .spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  std::vector<Event> events = drain(spawned->first);
  EXPECT_EQ(shown(events, "out:"),
            (std::vector<std::string>{"out:one\n", "out:\xff\xfe raw\r", "out:two"}));
  EXPECT_EQ(shown(events, "err:"), (std::vector<std::string>{"err:warn\r\n", "err:last"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(show(events.back()), "Terminated { code: 3, signal: none }");
  EXPECT_EQ(events.size(), 6u);
}

TEST_F(SidecarTest, SetsVariablesOverTheInheritedEnvironmentAndPassesNoDescriptor) {
  ::setenv("TRELLIS_SIDECAR_KEPT", "kept", 1);
  auto spawned = command({"env:TRELLIS_SIDECAR_KEPT", "env:NORVA_BIND", "fds"})
                     .env("NORVA_BIND", "first")
                     .env("NORVA_BIND", "127.0.0.1:4321")
                     .spawn();
  ::unsetenv("TRELLIS_SIDECAR_KEPT");
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  EXPECT_EQ(shown(drain(spawned->first), "out:"),
            (std::vector<std::string>{"out:kept\n", "out:127.0.0.1:4321\n", "out:none\n"}));
}

// Signals for our terminal's foreground group (Ctrl-C) must not reach the
// sidecar: it leads a group of its own.
TEST_F(SidecarTest, LeadsAProcessGroupOfItsOwn) {
  auto spawned = command({"out:ready\\n", "hang"}).spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  auto& [events, child] = *spawned;
  ASSERT_EQ(show(*events.recv_blocking()), "out:ready\n");
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  EXPECT_NE(::getpgid(child.pid()), ::getpgid(0));
  EXPECT_TRUE(child.kill().has_value());
}

// The hand-over holds one event: a consumer that takes its time slows the
// sidecar down, and nothing is lost or reordered.
TEST_F(SidecarTest, SlowConsumerLosesNothing) {
  constexpr int kLines = 3000;  // far more than the pipe holds
  auto spawned = command({"lines:" + std::to_string(kLines), "err:done\\n"}).spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  std::vector<Event> events;
  while (auto event = spawned->first.recv_blocking()) {
    // The consumer's slowness is the point: the pipe fills meanwhile.
    if (events.size() % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    events.push_back(std::move(*event));
  }
  std::vector<std::string> out = shown(events, "out:");
  ASSERT_EQ(out.size(), static_cast<size_t>(kLines));
  for (int k = 1; k <= kLines; ++k) ASSERT_EQ(out[k - 1], "out:line " + std::to_string(k) + "\n");
  EXPECT_EQ(shown(events, "err:"), std::vector<std::string>{"err:done\n"});
  EXPECT_EQ(show(events.back()), "Terminated { code: 0, signal: none }");
}

TEST_F(SidecarTest, KillEndsTheProcessBeforeItReturns) {
  struct Case {
    const char* name;
    std::vector<std::string> actions;
    int signal;
    bool stops = false;  // it has stopped itself before the stop comes
  };
  const Case cases[] = {
      {"obeys SIGTERM", {"out:ready\\n", "hang"}, SIGTERM},
      {"ignores SIGTERM", {"ignore-term", "out:ready\\n", "hang"}, SIGKILL},
      {"stopped, ignoring SIGTERM",
       {"ignore-term", "out:ready\\n", "raise:" + std::to_string(SIGSTOP)},
       SIGKILL,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = command(c.actions).spawn();
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    auto& [events, child] = *spawned;
    ASSERT_EQ(show(*events.recv_blocking()), "out:ready\n");
    if (c.stops) {
      ASSERT_TRUE(testing::wait_until([&] {
        const auto stat = os::read_process_stat(child.pid());
        return stat && stat->state == 'T';
      }));
    }
    EXPECT_TRUE(child.kill(std::chrono::milliseconds(300)).has_value());
    EXPECT_TRUE(testing::has_ended(child.pid()));
    EXPECT_EQ(show(drain(events).back()), render_termination({std::nullopt, c.signal}));
    // A second stop finds nothing to do, and returns.
    EXPECT_TRUE(child.kill().has_value());
  }
}

// Runs `child.kill(0)` on a thread of its own and waits for it; a stop that
// has not returned after a generous while fails the test, and the process is
// then ended from here, so that it does.
std::expected<void, std::string> kill_or_fail(const SidecarChild& child) {
  auto stop =
      std::async(std::launch::async, [&child] { return child.kill(std::chrono::milliseconds(0)); });
  if (stop.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the stop did not return";
    ::kill(child.pid(), SIGKILL);
  }
  return stop.get();
}

// When the system refuses the forced end, a process that may be on its way
// out is given its time to end; one that is not ours to end is not waited
// for. Either way the stop returns.
TEST_F(SidecarTest, KillWithRefusedStepsReturnsOnceTheProcessEndsOrWithTheRefusal) {
  using testing::RefusedStop;
  using testing::StopAnswer;
  const struct {
    const char* name;
    StopAnswer ask, force;
    const char* error;  // none: the stop succeeds once the process has ended
  } cases[] = {
      {"forced end refused, ending", StopAnswer::Done, StopAnswer::RefusedEnding, nullptr},
      {"request and forced end refused, ending", StopAnswer::RefusedEnding, StopAnswer::Refused,
       nullptr},
      {"forced end refused, not ending in time", StopAnswer::Done, StopAnswer::Refused,
       RefusedStop::kRefusedText},
      {"forced end refused, not ours", StopAnswer::Done, StopAnswer::NotOurs,
       RefusedStop::kNotOursText},
      {"request and forced end refused, not ours", StopAnswer::NotOurs, StopAnswer::NotOurs,
       RefusedStop::kNotOursText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = command({"out:ready\\n", "hang"}).spawn();
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    auto& [events, child] = *spawned;
    ASSERT_EQ(show(*events.recv_blocking()), "out:ready\n");
    std::expected<void, std::string> stopped;
    {
      RefusedStop refusing(c.ask, c.force);
      stopped = kill_or_fail(child);
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(stopped.has_value()) << stopped.error();
      EXPECT_TRUE(testing::has_ended(child.pid()));
    } else {
      EXPECT_EQ(stopped, std::unexpected(std::string(c.error)));
      EXPECT_FALSE(testing::has_ended(child.pid()));
      EXPECT_TRUE(child.kill(std::chrono::milliseconds(0)).has_value());  // by the system's steps
    }
    EXPECT_TRUE(std::holds_alternative<Event::Terminated>(drain(events).back().value));
  }
}

// Drops the thread's own right to signal other users' processes (as root,
// CAP_KILL; a thread's capabilities are its own) for the rest of its life.
bool give_up_killing_others() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_KILL)].effective &= ~CAP_TO_MASK(CAP_KILL);
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A sidecar that became another user's is not ours to end: the system's
// refusal comes back at once, and the process runs on.
TEST_F(SidecarTest, KillOfAnotherUsersProcessReturnsTheRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  auto spawned = command({"setuid:65534", "out:ready\\n", "hang"}).spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  auto& [events, child] = *spawned;
  // Another user's process no longer dies with us: it is ended here in any case.
  const struct Ender {
    int pid;
    ~Ender() { ::kill(pid, SIGKILL); }
  } ender{child.pid()};
  ASSERT_EQ(show(*events.recv_blocking()), "out:ready\n");
  std::expected<void, std::string> stopped;
  std::thread unprivileged([&] {
    ASSERT_TRUE(give_up_killing_others());
    stopped = kill_or_fail(child);
  });
  unprivileged.join();
  EXPECT_EQ(stopped, std::unexpected(std::string("Operation not permitted (os error 1)")));
  EXPECT_FALSE(testing::has_ended(child.pid()));
  EXPECT_TRUE(child.kill(std::chrono::milliseconds(0)).has_value());  // from here it may
  EXPECT_TRUE(std::holds_alternative<Event::Terminated>(drain(events).back().value));
}

TEST(SidecarRefusal, OnlyAProcessThatMayEndByItselfIsWaitedFor) {
  EXPECT_EQ(sidecar_os::refusal(EPERM).text, "Operation not permitted (os error 1)");
  EXPECT_EQ(sidecar_os::refusal(EPERM).ends_within, std::chrono::milliseconds(0));
  EXPECT_GT(sidecar_os::refusal(ESRCH).ends_within, std::chrono::milliseconds(0));
}

TEST_F(SidecarTest, TerminationCarriesTheSignal) {
  auto spawned = command({"raise:" + std::to_string(SIGKILL)}).spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  EXPECT_EQ(show(drain(spawned->first).back()), "Terminated { code: none, signal: 9 }");
}

// Nobody takes the events any more: the output is still drained, so the
// sidecar neither stalls on a full pipe nor dies writing to a closed one.
TEST_F(SidecarTest, OutputIsDrainedOnceTheStreamIsDropped) {
  auto finished = folder_ / "finished";
  auto spawned = command({"lines:100000", "touch:" + finished.string()}).spawn();
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  SidecarChild child = spawned->second;
  { SidecarReceiver dropped = std::move(spawned->first); }
  testing::wait_until([&] { return testing::has_ended(child.pid()); });
  EXPECT_TRUE(std::filesystem::exists(finished)) << "it wrote all its output";
}

TEST_F(SidecarTest, DroppingTheHandleAndStreamLeavesTheProcessRunning) {
  int pid;
  {
    auto spawned = command({"out:line\\n", "hang"}).spawn();
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    pid = spawned->second.pid();
    ASSERT_EQ(show(*spawned->first.recv_blocking()), "out:line\n");
  }
  // Nothing tells of a kill that should not come: give it a moment to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(testing::has_ended(pid));
  ::kill(pid, SIGKILL);  // the stream's waiter still reaps it
}

// A sidecar whose threads cannot all start is not left running, and its
// start says why.
TEST_F(SidecarTest, FailedThreadStartEndsTheProgramAndReportsIt) {
  const struct {
    const char* name;
    int failing;
  } cases[] = {{"waiter", 0}, {"stdout reader", 1}, {"stderr reader", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto marker = folder_ / ("ran-on-" + std::to_string(c.failing));
    auto output = std::make_shared<testing::RecordingOutput>();
    {
      testing::FailingThreadStart failing(c.failing);
      auto child = command({"sleep:300", "touch:" + marker.string()}).spawn(output);
      ASSERT_FALSE(child.has_value());
      EXPECT_EQ(child.error(), testing::FailingThreadStart::error_text());
    }
    if (c.failing > 0) {
      // The waiter did start: it reports the end of a stopped program.
      auto end = output->await_end();
      ASSERT_TRUE(end.has_value());
      EXPECT_TRUE(end->signal.has_value()) << render_termination(*end);
    } else {
      // Nothing reports the end of a program without its waiter: give one
      // that ran on the time to touch the marker. A loaded machine may hide
      // the fault, never fail a sound start.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran on";
  }
}

}  // namespace
}  // namespace trellis
