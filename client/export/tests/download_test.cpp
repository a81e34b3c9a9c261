#include "client/export/download.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "client/export/replacing_file.h"
#include "client/export/tests/export_server.h"
#include "os/testing/failing_file_system.h"
#include "trellis/testing/wait_until.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;
using testing::ExportServer;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port that is bound but not listening, so connecting is refused.
// (A released port would not do: the system may hand it out as the client's
// own source port, and the connection then reaches itself.)
// (The test server has set up the sockets of Windows.)
struct DeafPort {
#ifdef _WIN32
  using Socket = SOCKET;
  using Length = int;
  static void close(Socket s) { ::closesocket(s); }
  static Socket open() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#else
  using Socket = int;
  using Length = socklen_t;
  static void close(Socket s) { ::close(s); }
  static Socket open() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif
  DeafPort() : fd(open()) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~DeafPort() { close(fd); }
  Socket fd;
  int port = 0;
};

// A fresh folder holding one existing file, "export.zip", with "old".
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 random(std::random_device{}());
    do {
      dir_ = fs::path(::testing::TempDir()) / ("export-" + std::to_string(random()));
    } while (!fs::create_directory(dir_));
    target_ = dir_ / "export.zip";
    std::ofstream(target_) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::expected<void, ExportError> download(const std::string& path, const fs::path& to) {
    auto url = trellis::Url::parse(server_.url(path));
    return download_to_file(*url, to, files_);
  }
  std::expected<void, ExportError> download(const std::string& path) {
    return download(path, target_);
  }

  // The folder holds exactly the target, with `content`.
  void expect_only_target(const std::string& content) {
    EXPECT_EQ(read_file(target_), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }

  ExportServer server_;
  os::testing::FailingFileSystem files_;
  fs::path dir_, target_;
};

TEST_F(DownloadTest, AnswersByStatusAndKeepsTheOldFileOnFailure) {
  const auto port = std::to_string(server_.port());
  struct Row {
    std::string path;
    std::string error;  // empty: success
    std::string content;
  };
  const Row rows[] = {
      {"/bytes?size=100000", "", ExportServer::pattern(100000)},
      {"/status/299", "", "refused"},
      {"/empty", "", ""},
      {"/redirect", "", ExportServer::pattern(5)},
      {"/redirect/301", "", ExportServer::pattern(5)},
      {"/redirect/303", "", ExportServer::pattern(5)},
      {"/redirect/307", "", ExportServer::pattern(5)},
      {"/redirect/308", "", ExportServer::pattern(5)},
      {"/chain/10", "", ExportServer::pattern(5)},
      {"/status/300", "下载导出文件失败（HTTP 300 Multiple Choices）", "old"},
      // Other 3xx answers are final even with a Location.
      {"/redirect/300", "下载导出文件失败（HTTP 300 Multiple Choices）", "old"},
      {"/redirect/304", "下载导出文件失败（HTTP 304 Not Modified）", "old"},
      {"/redirect/305", "下载导出文件失败（HTTP 305 Use Proxy）", "old"},
      {"/redirect/306", "下载导出文件失败（HTTP 306 <unknown status code>）", "old"},
      {"/status/404", "下载导出文件失败（HTTP 404 Not Found）", "old"},
      {"/bare-status/404", "下载导出文件失败（HTTP 404 Not Found）", "old"},
      {"/status/599", "下载导出文件失败（HTTP 599 <unknown status code>）", "old"},
      {"/loop",
       "下载导出文件失败：error following redirect for url (http://127.0.0.1:" + port + "/loop)",
       "old"},
      // The failed request is the last one made, not the one it pointed to.
      {"/chain/11",
       "下载导出文件失败：error following redirect for url (http://127.0.0.1:" + port + "/chain/1)",
       "old"},
      {"/to-ftp",
       "下载导出文件失败：error following redirect for url (http://127.0.0.1:" + port + "/to-ftp)",
       "old"},
      {"/broken", "读取导出文件失败：error decoding response body", "old"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::ofstream(target_) << "old";
    auto done = download(r.path);
    EXPECT_EQ(done ? "" : done.error().message(), r.error);
    expect_only_target(r.content);
  }
}

// Without an announced length only the missing last chunk shows the break.
TEST_F(DownloadTest, ABodyBrokenOffBetweenChunksFails) {
  auto done = download("/broken-chunked");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "读取导出文件失败：error decoding response body");
  expect_only_target("old");
}

TEST_F(DownloadTest, AFailingStatusIsAnsweredWithoutWaitingForTheBody) {
  auto pending = std::async(std::launch::async, [this] { return download("/stall/404"); });
  auto answered = pending.wait_for(std::chrono::seconds(30));
  server_.release();  // lets a download that waits for the body end, so the test cannot hang
  ASSERT_EQ(answered, std::future_status::ready) << "still waiting for the body";
  auto done = pending.get();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "下载导出文件失败（HTTP 404 Not Found）");
  expect_only_target("old");
}

// Large enough to be written in many pieces and written back while it
// arrives, and not a whole number of pieces.
TEST_F(DownloadTest, ALargeExportArrivesWhole) {
  constexpr std::size_t kSize = 20 * 1024 * 1024 + 3;
  auto done = download("/bytes?size=" + std::to_string(kSize));
  ASSERT_TRUE(done.has_value()) << done.error().message();
  std::string saved = read_file(target_);
  EXPECT_EQ(saved.size(), kSize);
  EXPECT_TRUE(saved == ExportServer::pattern(kSize)) << "the saved bytes differ";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(DownloadTest, NothingListening) {
  DeafPort deaf;
  int port = deaf.port;
  auto closed = trellis::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/x?y");
  auto done = download_to_file(*closed, target_);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(),
            "下载导出文件失败：error sending request for url (http://127.0.0.1:" +
                std::to_string(port) + "/x?y)");
  expect_only_target("old");
}

TEST_F(DownloadTest, WriteFailuresGiveTheSystemsText) {
  auto missing_folder = download("/bytes?size=10", dir_ / "no-such-folder" / "x.zip");
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().message(),
            "写入导出文件失败：No such file or directory (os error 2)");

  fs::create_directory(dir_ / "taken");
  auto onto_folder = download("/bytes?size=10", dir_ / "taken");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_EQ(onto_folder.error().message(), "写入导出文件失败：Is a directory (os error 21)");
  fs::remove(dir_ / "taken");
  expect_only_target("old");
}

#ifndef _WIN32  // Windows has no file-size limit of a process
// A write that fails mid-body, as on a full disk: the file-size limit makes
// the temporary file's writes fail after the first bytes. Run in a child
// process so the limit stays there.
TEST_F(DownloadTest, WriteFailingMidBodyLeavesNoTrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto fail_mid_body = [this] {
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    auto done = download("/bytes?size=500000");
    bool ok = !done && done.error().message() == "写入导出文件失败：File too large (os error 27)" &&
              read_file(target_) == "old" &&
              std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) == 1;
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(fail_mid_body(), ::testing::ExitedWithCode(0), "");
}
#endif

// The folder refuses the new file, the disk fills up, the flush or the rename
// fails: the error names the system's text, the old file stays untouched and
// no temporary file is left behind.
TEST_F(DownloadTest, AFailingFileSystemLeavesTheOldFile) {
  using os::testing::Call;
  struct Case {
    Call call;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {Call::Open, EACCES, "写入导出文件失败：Permission denied (os error 13)"},
      {Call::Write, ENOSPC, "写入导出文件失败：No space left on device (os error 28)"},
      {Call::Fsync, EIO, "写入导出文件失败：Input/output error (os error 5)"},
      {Call::Rename, EROFS, "写入导出文件失败：Read-only file system (os error 30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    files_.fail(c.call, c.error);
    auto done = download("/bytes?size=100000");
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), c.message);
    expect_only_target("old");
  }
}

#ifndef _WIN32  // there the only flush is the final one
// A flush made while the body still arrives fails, as a disk failing a
// write-back would. The system reports that to the one flush only, so the
// final flush may well succeed: the save must still fail.
TEST_F(DownloadTest, AFlushFailingWhileWritingFailsTheSave) {
  using os::testing::Call;
  files_.fail(Call::Fsync, EIO);
  {
    auto file = ReplacingFile::create(target_, files_);
    ASSERT_TRUE(file.has_value());
    const std::string piece(1024 * 1024, 'x');
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(file->write(piece).has_value());
    ASSERT_TRUE(trellis::testing::wait_until([&] { return files_.calls(Call::Fsync) >= 1; }))
        << "no flush while writing";
    auto done = file->commit();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), EIO);
  }  // the temporary file goes with the object
  expect_only_target("old");
}
#endif

TEST_F(DownloadTest, SendsOnlyTheDefaultHeaders) {
  ASSERT_TRUE(download("/empty").has_value());
  auto headers = server_.last_headers();
  EXPECT_NE(headers.find("accept: */*\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("user-agent"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("accept-encoding"), std::string::npos) << headers;
}

// No connection outlives its exchange, so none is taken up again by the
// next request: a redirect's and the next call's.
TEST_F(DownloadTest, EveryRequestHasAConnectionOfItsOwn) {
  ASSERT_TRUE(download("/redirect").has_value());
  ASSERT_TRUE(download("/empty").has_value());
  // The server records a request once its answer is out, which may be after
  // the client has read it.
  trellis::testing::wait_until([&] { return server_.client_ports().size() >= 3; });
  auto ports = server_.client_ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_NE(ports[1], ports[2]);
}

TEST_F(DownloadTest, KeepsTheReplacedFilesPermissions) {
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(download("/bytes?size=3").has_value());
  EXPECT_EQ(fs::status(target_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DownloadTest, WritesThroughASymbolicLink) {
  fs::create_symlink("export.zip", dir_ / "link.zip");
  ASSERT_TRUE(download("/bytes?size=4", dir_ / "link.zip").has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.zip"));
  EXPECT_EQ(read_file(target_), ExportServer::pattern(4));
}

#ifndef _WIN32  // Windows has no named pipes in the file system
// A named pipe stays a pipe: the bytes go to its reader. (The reader is open
// before the download, so opening the pipe for writing does not wait.)
TEST_F(DownloadTest, WritesThroughATargetThatIsNoRegularFile) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto done = download("/bytes?size=1000", pipe);
  std::string received(2000, '\0');
  ssize_t n = ::read(reader, received.data(), received.size());
  ::close(reader);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  EXPECT_TRUE(fs::is_fifo(pipe));
  received.resize(n > 0 ? n : 0);
  EXPECT_EQ(received, ExportServer::pattern(1000));
}
#endif

TEST_F(DownloadTest, ParallelDownloadsEachGetTheirOwnFile) {
  std::expected<void, ExportError> a, b;
  std::thread ta([&] { a = download("/bytes?size=300000", dir_ / "a.zip"); });
  std::thread tb([&] { b = download("/bytes?size=200000", dir_ / "b.zip"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(read_file(dir_ / "a.zip"), ExportServer::pattern(300000));
  EXPECT_EQ(read_file(dir_ / "b.zip"), ExportServer::pattern(200000));
}

}  // namespace
}  // namespace norva::client
