#include "client/client_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>

#include "client/breakable_mutex.h"
#include "client/tests/test_support.h"
#include "os/path_text.h"
#include "os/testing/fake_environment.h"

namespace norva::client {
namespace {

using norva::client::test_support::read_file;
using norva::client::test_support::read_lines;
using norva::client::test_support::ScopedEnv;
using norva::client::test_support::TempDir;
using norva::client::test_support::write_file;
using ::testing::ElementsAreArray;

using Env = std::map<std::string, std::string>;
using Clock = std::chrono::system_clock;

os::testing::FakeEnvironment lookup(Env env) {
  return os::testing::FakeEnvironment(std::move(env));
}

// A clock that moves one second on by each read and counts the reads.
struct SteppingClock {
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  ClientLogger::Clock fn() const {
    return [reads = reads] {
      return Clock::time_point{} + std::chrono::hours(24 * 400) + std::chrono::seconds(++*reads);
    };
  }
};

ClientLogger open_in(const std::filesystem::path& dir, ClientLogger::Clock clock = {}) {
  return ClientLogger::init_with(dir, lookup({}), std::move(clock));
}

// The records after the logger's own first one, each without its stamp.
std::vector<std::string> records_after_init(const std::filesystem::path& file) {
  std::vector<std::string> out;
  auto lines = read_lines(file);
  for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].substr(24));
  return out;
}

TEST(ClientLogTest, EachLineOfAMessageBecomesOneRecord) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"one line", "hello", {"hello"}},
      {"LF end", "hello\n", {"hello"}},
      {"CR LF end", "hello\r\n", {"hello"}},
      {"lone CR end", "hello\r", {"hello"}},
      {"lone CR inside", "a\rb", {"a", "b"}},
      {"CR LF inside", "a\r\nb", {"a", "b"}},
      {"two LF inside", "a\n\nb", {"a", "", "b"}},
      {"two LF at the end", "a\n\n", {"a", ""}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty line first", "\na", {"", "a"}},
      {"only LF", "\n", {""}},
      {"only CR LF", "\r\n", {""}},
      {"only CR", "\r", {""}},
      {"empty message", "", {}},
      {"blanks kept", "  x  ", {"  x  "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    open_in(dir.path()).log(LogLevel::Info, "client", c.message);
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back("info  client " + line);
    EXPECT_THAT(records_after_init(dir / "client.log"), ElementsAreArray(expected));
    EXPECT_EQ(read_file(dir / "client.log").find('\r'), std::string::npos);
  }
}

TEST(ClientLogTest, LevelIsPaddedToFiveAndSourceFollowsUnchanged) {
  const std::vector<std::pair<LogLevel, std::string>> cases = {
      {LogLevel::Info, "info  sidecar.stdout x"},
      {LogLevel::Warn, "warn  sidecar.stdout x"},
      {LogLevel::Error, "error sidecar.stdout x"},
  };
  for (const auto& [level, record] : cases) {
    SCOPED_TRACE(record);
    TempDir dir;
    open_in(dir.path()).log(level, "sidecar.stdout", "x");
    EXPECT_THAT(records_after_init(dir / "client.log"), ElementsAreArray({record}));
  }
}

TEST(ClientLogTest, StampIsLocalTimeWithMillisecondsCutNotRounded) {
  ScopedEnv tz("TZ", "<+03>-3");
  ::tzset();
  TempDir dir;
  // 2026-03-04 05:06:07.0899 UTC
  const auto at =
      Clock::time_point{} + std::chrono::seconds(1772600767) + std::chrono::microseconds(89900);
  open_in(dir.path(), [at] { return at; }).log(LogLevel::Info, "client", "x");
  auto lines = read_lines(dir / "client.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "2026-03-04 08:06:07.089 info  client x");
}

TEST(ClientLogTest, RecordsOfOneCallShareOneStamp) {
  TempDir dir;
  SteppingClock clock;
  auto logger = open_in(dir.path(), clock.fn());
  logger.log(LogLevel::Info, "client", "a\nb\nc");
  logger.log(LogLevel::Info, "client", "d");
  auto lines = read_lines(dir / "client.log");
  ASSERT_EQ(lines.size(), 5u);
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  EXPECT_TRUE(std::regex_match(lines[1].substr(0, 23), stamp)) << lines[1];
  EXPECT_EQ(lines[1].substr(0, 23), lines[2].substr(0, 23));
  EXPECT_EQ(lines[1].substr(0, 23), lines[3].substr(0, 23));
  EXPECT_NE(lines[3].substr(0, 23), lines[4].substr(0, 23));
  EXPECT_EQ(*clock.reads, 3);  // init's record, then one per call
}

TEST(ClientLogTest, FallbackFolderFollowsTheFirstVariableThatExists) {
  struct Case {
    const char* name;
    Env env;
    std::filesystem::path dir;
  };
  const std::vector<Case> cases = {
      {"workdir first",
       {{"NORVA_WORKDIR", "/w"}, {"USERPROFILE", "/u"}, {"HOME", "/h"}},
       "/w/logs"},
      {"empty workdir still counts", {{"NORVA_WORKDIR", ""}, {"USERPROFILE", "/u"}}, "logs"},
      {"profile before home", {{"USERPROFILE", "/u"}, {"HOME", "/h"}}, "/u/norva/logs"},
      {"home", {{"HOME", "/h"}}, "/h/norva/logs"},
      {"empty profile", {{"USERPROFILE", ""}, {"HOME", "/h"}}, "norva/logs"},
      {"values taken raw", {{"HOME", " ~/x/"}}, " ~/x/norva/logs"},
      {"nothing set", {}, "logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fallback_log_dir(lookup(c.env)), c.dir);
  }
}

// The variables are UTF-8 text; the folder they name must be made with its
// own characters, and shown with them.
TEST(ClientLogTest, FallbackFolderKeepsNonAsciiNames) {
  struct Case {
    const char* variable;
    std::u8string value, log_dir;  // below the test's folder
  };
  const std::vector<Case> cases = {
      {"NORVA_WORKDIR", u8"张三/工作", u8"张三/工作/logs"},
      {"USERPROFILE", u8"张三", u8"张三/norva/logs"},
      {"HOME", u8"李四", u8"李四/norva/logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    TempDir dir;
    const auto under = [&](std::u8string_view below) {
      return dir / std::filesystem::path(below).make_preferred();
    };
    const std::filesystem::path log_dir = under(c.log_dir);
    auto logger = ClientLogger::init_with(std::unexpected(std::string("bad file")),
                                          lookup({{c.variable, os::path_to_utf8(under(c.value))}}));
    EXPECT_EQ(logger.log_dir(), log_dir);
    const auto lines = read_lines(log_dir / "client.log");
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.empty() ? "" : lines.back().substr(24),
              "info  client client logger initialized at " + os::path_to_utf8(log_dir));
  }
}

TEST(ClientLogTest, ConfigurationFolderWinsOverTheFallbackVariables) {
  TempDir dir;
  auto logger = ClientLogger::init_with(dir / "logs", lookup({{"NORVA_WORKDIR", "/nowhere"}}));
  EXPECT_EQ(logger.log_dir(), dir / "logs");
  EXPECT_THAT(records_after_init(dir / "logs" / "client.log"), ::testing::IsEmpty());
  auto lines = read_lines(dir / "logs" / "client.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(23),
            " info  client client logger initialized at " + (dir / "logs").string());
}

TEST(ClientLogTest, ConfigurationFailureIsLoggedLineByLineInTheFallbackFolder) {
  TempDir dir;
  auto logger = ClientLogger::init_with(std::unexpected(std::string("bad file\n  at line 2")),
                                        lookup({{"NORVA_WORKDIR", dir.path().string()}}));
  EXPECT_EQ(logger.log_dir(), dir / "logs");
  auto lines = read_lines(dir / "logs" / "client.log");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(24), "error config failed to read serve logging config: bad file");
  EXPECT_EQ(lines[1].substr(24), "error config   at line 2");
  EXPECT_EQ(lines[2].substr(24),
            "info  client client logger initialized at " + (dir / "logs").string());
}

TEST(ClientLogTest, ExistingLogIsAppendedTo) {
  TempDir dir;
  write_file(dir / "client.log", "earlier run\n");
  open_in(dir.path()).log(LogLevel::Warn, "client", "again");
  auto lines = read_lines(dir / "client.log");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_EQ(lines[2].substr(24), "warn  client again");
}

// Takes what the process writes to its standard error meanwhile, byte for
// byte: the test framework's own capture reads it back as text, which on
// Windows would hide a CR. The file stands in for standard error in text
// mode, as the C runtime gives it to a program.
class StderrBytes {
 public:
  explicit StderrBytes(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
#ifdef _WIN32
    const int fd =
        ::_wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrBytes() { restore(); }
  StderrBytes(const StderrBytes&) = delete;
  StderrBytes& operator=(const StderrBytes&) = delete;
  std::string take() {
    restore();
    return read_file(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

// The line ends in one LF on every system, as the relay's lines on the same
// stream do.
TEST(ClientLogTest, UnopenableLogLeavesOneStandardErrorLineAndNoClockRead) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> prepare;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"client.log is a folder",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "client.log");
         return d.path();
       },
#ifdef _WIN32
       "Access denied. (os error 5)"},
#else
       "Is a directory (os error 21)"},
#endif
      {"folder under a file",
       [](const TempDir& d) {
         write_file(d / "file", "");
         return d / "file" / "logs";
       },
#ifdef _WIN32
       // The C library's error, which has no number of the system's.
       "Not a directory"},
#else
       "Not a directory (os error 20)"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto log_dir = c.prepare(dir);
    SteppingClock clock;
    StderrBytes stderr_bytes(dir / "stderr");
    auto logger = open_in(log_dir, clock.fn());
    logger.log(LogLevel::Error, "client", "lost");
    EXPECT_EQ(stderr_bytes.take(),
              "failed to open client.log in " + log_dir.string() + ": " + c.error + "\n");
    EXPECT_EQ(*clock.reads, 0);
  }
}

int open_descriptors_to(const std::filesystem::path& target) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == target) ++count;
  }
  return count;
}

TEST(ClientLogTest, FailedWriteClosesTheLogForGoodWithoutTellingAnyone) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "client.log");
  const int before = open_descriptors_to("/dev/full");
  SteppingClock clock;
  ::testing::internal::CaptureStderr();
  auto logger = open_in(dir.path(), clock.fn());  // its own record already fails
  logger.log(LogLevel::Info, "client", "dropped");
  logger.log(LogLevel::Info, "client", "dropped too");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(*clock.reads, 1);  // the failing call only
  EXPECT_EQ(open_descriptors_to("/dev/full"), before);
}

TEST(ClientLogTest, RecordsOfConcurrentCallsNeverInterleave) {
  TempDir dir;
  auto logger = open_in(dir.path());
  constexpr int kThreads = 8, kCalls = 200, kLines = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([logger, t] {
      for (int c = 0; c < kCalls; ++c) {
        std::string message;
        for (int l = 0; l < kLines; ++l) message += fmt::format("t{} c{} l{}\n", t, c, l);
        logger.log(LogLevel::Info, "client", message);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto records = records_after_init(dir / "client.log");
  ASSERT_EQ(records.size(), std::size_t{kThreads * kCalls * kLines});
  for (std::size_t i = 0; i < records.size(); i += kLines) {
    const std::string call = records[i].substr(0, records[i].rfind(' '));
    for (int l = 0; l < kLines; ++l) {
      ASSERT_EQ(records[i + l], fmt::format("{} l{}", call, l)) << "record " << i + l;
    }
  }
}

TEST(BreakableMutexTest, OnlyAHolderUnwindingByExceptionBreaksTheLock) {
  BreakableMutex mutex;
  { auto guard = mutex.lock(); }
  EXPECT_FALSE(mutex.lock().broken());
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.lock().broken());
  EXPECT_TRUE(mutex.lock().broken());  // never cleared
}

TEST(BreakableMutexTest, LockTakenDuringAnUnrelatedUnwindDoesNotBreak) {
  struct TakesLockWhileDestroyed {
    BreakableMutex& mutex;
    ~TakesLockWhileDestroyed() { auto guard = mutex.lock(); }
  };
  BreakableMutex mutex;
  try {
    TakesLockWhileDestroyed holder{mutex};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.lock().broken());
}

}  // namespace
}  // namespace norva::client

namespace norva::client {
namespace {

// init() reads the real configuration: a good one names the folder, a bad one
// leaves its message in the log kept in the fallback folder.
TEST(ClientLogInitTest, TakesTheFolderFromTheServiceConfiguration) {
  struct Case {
    const char* name;
    std::optional<std::string> log_level;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"configuration loads", std::nullopt, {}},
      {"configuration fails",
       "bogus",
       {"error config failed to read serve logging config: log level must be error, warn, info, "
        "debug or trace, got bogus"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // no ".env" to be found here
    ScopedEnv workdir("NORVA_WORKDIR", (dir / "work").string());
    ScopedEnv level("NORVA_LOG_LEVEL", c.log_level);
    ScopedEnv file("NORVA_CONFIG_FILE", std::nullopt);
    ScopedEnv config("NORVA_CONFIG", std::nullopt);
    auto logger = ClientLogger::init();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(logger.log_dir(), dir / "work" / "logs");
    auto records = c.records;
    records.push_back("info  client client logger initialized at " +
                      (dir / "work" / "logs").string());
    std::vector<std::string> actual;
    for (const auto& line : read_lines(dir / "work" / "logs" / "client.log")) {
      actual.push_back(line.substr(24));
    }
    EXPECT_THAT(actual, ElementsAreArray(records));
  }
}

}  // namespace
}  // namespace norva::client
