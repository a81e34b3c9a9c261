/*
 * Tests the single-instance pieces: the wire format of a second start, the abstract socket name
 * built from application id, user, session and display, the scope taken from environment sources,
 * and the search for one session's instances in a socket table. The SingleInstance tests start the
 * test binary itself as helper children through Instance, a LineChild that runs "--helper"
 * actions. They read each child's standard output line by line to follow a first start, each
 * hand-over, a listener that never answers and a first instance owned by another user.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "trellis/plugins/instance_socket.h"
#include "trellis/plugins/tests/helper.h"
#include "trellis/plugins/tests/line_child.h"
#include "trellis/process.h"

namespace trellis {
namespace {

TEST(SecondStartWire, RoundTripsWhateverArgumentsHold) {
  const SecondStart cases[] = {
      {{}, "/"},
      {{"/usr/bin/app"}, "/home/u"},
      {{"app", "", "two words", "\xff\xfe", "\xe4\xb8\xad"}, "/tmp/\xe6\x96\x87"},
      {{"app"}, ""},
  };
  for (const SecondStart& start : cases) {
    SCOPED_TRACE(start.cwd);
    // Each case must survive an encode and decode round trip, including no arguments, empty
    // arguments, bytes that are not UTF-8 and an empty folder.
    EXPECT_EQ(decode_second_start(encode_second_start(start)), start);
  }
  EXPECT_EQ(decode_second_start(""), std::nullopt);
  // A folder and an argument joined by one NUL, with nothing after, must decode to nothing.
  EXPECT_EQ(decode_second_start(std::string("/cwd\0arg", 8)), std::nullopt) << "cut short";
}

TEST(InstanceSocketName, IsAbstractPerUserSessionAndDisplay) {
  const InstanceScope scope{"3", ":0"};
  std::string name = instance_socket_name("com.example.app", 1000, scope);
  // The leading NUL makes the name abstract. The 43 bytes are that NUL plus 42 characters of text.
  EXPECT_EQ(name, std::string("\0trellis-instance/com.example.app/1000/3/:0", 43));
  const std::pair<const char*, std::string> others[] = {
      {"another user", instance_socket_name("com.example.app", 1001, scope)},
      {"another session", instance_socket_name("com.example.app", 1000, {"4", ":0"})},
      {"another display", instance_socket_name("com.example.app", 1000, {"3", ":1"})},
      {"no display", instance_socket_name("com.example.app", 1000, {"3", std::nullopt})},
      {"no session", instance_socket_name("com.example.app", 1000, {"", ":0"})},
  };
  // Changing or leaving out any one of user, session or display must give a different name.
  for (const auto& [why, other] : others) {
    SCOPED_TRACE(why);
    EXPECT_NE(other, name);
  }
  // Long or odd parts are hashed, and the name still fits a socket address.
  std::string long_id(200, 'x');
  const InstanceScope odd{std::string(100, 's'), "/tmp/launch-a b/org.x:0"};
  std::string hashed = instance_socket_name(long_id, 1000, odd);
  // The whole name, including its leading NUL, must fit in sun_path.
  EXPECT_LE(hashed.size(), sizeof(sockaddr_un::sun_path));
  EXPECT_EQ(hashed.find(' '), std::string::npos);
  EXPECT_NE(hashed, instance_socket_name(long_id + "y", 1000, odd));
  // Hashed names must still tell ids and displays apart.
  EXPECT_NE(hashed, instance_socket_name(long_id, 1000, {odd.session, ":0"}));
}

TEST(InstanceScope, TakesTheSessionAndTheDisplayFromTheEnvironment) {
  struct Case {
    const char* why;
    ScopeSources sources;
    InstanceScope scope;
  };
  // The sources are, in order, a session id, a kernel session number, a Wayland display and an X
  // display. A session id beats the kernel number, which otherwise becomes "audit-N". A Wayland
  // display beats the X one and gains a "wayland-" prefix. Empty values count as absent.
  const Case cases[] = {
      {"nothing known", {}, {"", std::nullopt}},
      {"X display and session", {"c2", "7", std::nullopt, ":1"}, {"c2", ":1"}},
      {"kernel session only", {std::nullopt, "7", std::nullopt, ":1"}, {"audit-7", ":1"}},
      {"kernel session unset", {std::nullopt, "4294967295", std::nullopt, ":1"}, {"", ":1"}},
      {"empty values", {"", "", "", ""}, {"", std::nullopt}},
      {"wayland first", {"2", std::nullopt, "wayland-0", ":1"}, {"2", "wayland-wayland-0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(instance_scope(c.sources), c.scope);
  }
}

TEST(InstanceScope, FindsTheInstancesOfOneSessionOnEveryDisplay) {
  auto shown = [](const InstanceScope& scope, uid_t uid, const char* id = "com.example.app") {
    std::string name = instance_socket_name(id, uid, scope);
    // Builds a row in the layout of /proc/net/unix, where an abstract path is shown with "@" in
    // place of its leading NUL.
    return "0000000000000000: 00000002 00000000 00010000 0001 01 4711 @" + name.substr(1) + "\n";
  };
  // Besides the header, the table holds an unnamed socket, the same session-3 name on display :0
  // twice, rows that differ in session, user or id, and a path that is not abstract.
  const std::string table =
      "Num       RefCount Protocol Flags    Type St Inode Path\n"
      "0000000000000000: 00000002 00000000 00000000 0001 03  5167\n" +
      shown({"3", ":1"}, 1000) + shown({"3", ":0"}, 1000) + shown({"3", ":0"}, 1000) +
      shown({"4", ":2"}, 1000) + shown({"3", ":5"}, 1001) + shown({"3", ":6"}, 1000, "com.other") +
      "0000000000000000: 00000002 00000000 00010000 0001 01 4712 /run/user/1000/bus\n";
  // Only user 1000's session-3 names for this id count, each listed once, with :0 before :1 even
  // though :1 comes first in the table.
  EXPECT_EQ(session_instance_names(table, "com.example.app", 1000, "3"),
            (std::vector<std::string>{instance_socket_name("com.example.app", 1000, {"3", ":0"}),
                                      instance_socket_name("com.example.app", 1000, {"3", ":1"})}));
  EXPECT_TRUE(session_instance_names(table, "com.example.app", 1000, "9").empty());
}

// The test binary playing one start of an application that keeps a single instance.
struct Instance : testing::LineChild {
  explicit Instance(std::vector<std::string> actions)
      : LineChild(testing::self_path(), testing::helper_args(std::move(actions))) {}
};

// Without the leading NUL of an abstract name, which no argument can carry.
std::string unique_name() {
  // The pid and the test name keep concurrent runs and separate tests on separate socket names.
  return "trellis-test." + std::to_string(::getpid()) + "." +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
std::string abstract(const std::string& name) { return std::string(1, '\0') + name; }

TEST(SingleInstance, SecondStartsHandOverAndTheNameDiesWithTheFirst) {
  std::string name = unique_name();
  auto first = std::make_unique<Instance>(std::vector<std::string>{"instance:" + name});
  ASSERT_EQ(first->line(), "first");
  for (const char* arg : {"one", "two words"}) {
    SCOPED_TRACE(arg);
    // "chdir:/" runs before the hand-over, so the folder passed on is "/" whatever the test's own
    // folder is.
    Instance second({"chdir:/", "instance:" + name, arg});
    EXPECT_EQ(second.line(), "handed");
    EXPECT_EQ(second.process().wait(), (ExitStatus{0, std::nullopt}));
    // What reaches the first instance is the second's whole action list, joined by "|".
    EXPECT_EQ(first->line(), "got /|chdir:/|instance:" + name + "|" + arg);
  }
  first->process().kill(SIGKILL);  // a crash leaves no lock behind
  first.reset();
  // The name can be claimed again straight after the kill, since an abstract socket vanishes with
  // its last descriptor.
  Instance next({"instance:" + name});
  EXPECT_EQ(next.line(), "first");
}

TEST(SingleInstance, SecondStartEndsWhenTheFirstDoesNotAnswer) {
  std::string name = abstract(unique_name());
  // A plain socket bound to the abstract name plays a first instance that accepts connections but
  // never replies.
  int mute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  // The copy includes the leading NUL. The address length counts exactly the name's bytes, because
  // abstract names carry no terminating NUL.
  name.copy(address.sun_path, name.size());
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address),
                   offsetof(sockaddr_un, sun_path) + name.size()),
            0);
  ASSERT_EQ(::listen(mute, 4), 0);  // takes connections, never reads them
  Instance second({"instance:" + name.substr(1)});
  // The second gives up after hand_over's one-second limit and still ends with 0.
  EXPECT_EQ(second.line(), "not handed");
  EXPECT_EQ(second.process().wait(), (ExitStatus{0, std::nullopt}));
  ::close(mute);
}

TEST(SingleInstance, ArgumentsAreNotHandedToAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  std::string name = unique_name();
  // setuid runs before the name is claimed, so the listener belongs to another user.
  Instance squatter({"setuid:65534", "instance:" + name});
  ASSERT_EQ(squatter.line(), "first");
  EXPECT_EQ(hand_over(abstract(name), {{"secret"}, "/"}, std::chrono::seconds(1)),
            HandOver::Stranger);
  squatter.process().kill(SIGKILL);
  // After the kill the output ends, so an empty line shows that no "got" line was ever written.
  EXPECT_EQ(squatter.line(), "") << "the squatter heard nothing";
}

}  // namespace
}  // namespace trellis
