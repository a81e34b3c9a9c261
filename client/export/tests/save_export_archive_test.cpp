// The command as a page calls it, on the shell's test backend with a scripted
// save dialog and a local export server.
#include "client/export/save_export_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "client/export/export_address.h"
#include "client/export/save_path.h"
#include "client/export/tests/export_server.h"
#include "os/path_text.h"
#include "trellis/app.h"
#include "trellis/plugins/dialog.h"
#include "trellis/testing/test_backend.h"

namespace norva::client {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ExportServer;

// Both the window built in SetUp and every invoke use this address, so each call comes from the
// window registered as "main".
constexpr const char* kLocalPage = "trellis://localhost/index.html";

// A path's text as the command answers it.
std::string shown(const fs::path& path) { return os::path_to_utf8(path); }

// Reads the whole file in binary mode, so its bytes compare exactly with the pattern.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

trellis::AppContext export_context() {
  trellis::AppContext context;
  context.settings.identifier = "org.example.export-test";
  context.package.name = "ExportTest";
  context.authority = trellis::PermissionAuthority({}, trellis::GrantTable{});
  return context;
}

class SaveExportArchiveTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory under the gtest temp dir. create_directory returns false when
  // the name already exists, so the loop draws new random names until one is created.
  void SetUp() override {
    std::mt19937_64 random(std::random_device{}());
    do {
      dir_ =
          std::filesystem::path(::testing::TempDir()) / ("export-cmd-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    // The scripted save dialog records each proposed file name under mutex_ and then asks answer_.
    // Tests replace answer_ to choose a path, a URL or a cancel. It may run on a thread other than
    // the test's, hence the lock.
    auto save = [this](const std::string& name) {
      {
        std::lock_guard lock(mutex_);
        proposed_.push_back(name);
      }
      return answer_(name);
    };
    // Only save_export_archive is handled. The command runs as a task spawned on the app's
    // runtime, so the handler returns at once and the answer reaches the page later through the
    // backend.
    auto built = trellis::Builder()
                     .backend(backend_)
                     .manage(trellis::Dialogs(save, [](auto&&...) { return true; }))
                     .invoke_handler([](trellis::CommandCall call) {
                       if (call.command() != "save_export_archive") return false;
                       auto app = call.app();
                       app.runtime().spawn(save_export_archive(std::move(call)));
                       return true;
                     })
                     .build(export_context());
    ASSERT_TRUE(built) << built.error();
    app_.emplace(std::move(*built));
    // Opens the "main" window on kLocalPage; the invoke in call() targets this window and page.
    ASSERT_TRUE(trellis::WebviewWindowBuilder(app_->handle(), "main", kLocalPage).build());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits up to 30 seconds for the page's answer. A missing answer fails the test and becomes a
  // failed answer reading "no answer", so later checks still have a value to compare.
  trellis::testing::PageAnswer call(json args) {
    auto answer = backend_->invoke("main", kLocalPage, "save_export_archive", std::move(args))
                      ->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer) << "no answer";
    return answer.value_or(trellis::testing::PageAnswer{false, "no answer"});
  }
  std::vector<std::string> proposed() {
    std::lock_guard lock(mutex_);
    return proposed_;
  }

  ExportServer server_;
  fs::path dir_;
  std::mutex mutex_;
  // By default every dialog chooses export.zip in the test directory, whatever name was proposed.
  std::vector<std::string> proposed_;
  std::function<std::optional<trellis::ChosenFile>(const std::string&)> answer_ =
      [this](const std::string&) {
        return std::optional<trellis::ChosenFile>(dir_ / "export.zip");
      };
  std::shared_ptr<trellis::testing::TestBackend> backend_ =
      std::make_shared<trellis::testing::TestBackend>(std::chrono::seconds(60));
  // Optional so that it can be built in SetUp. Being declared last, it is destroyed first, before
  // backend_ and server_.
  std::optional<trellis::App> app_;
};

TEST_F(SaveExportArchiveTest, RefusesBeforeTheDialogOpens) {
  const std::string ok = server_.url("/bytes?size=3");
  struct Row {
    json args;
    std::string error;
  };
  const Row rows[] = {
      {json::object(),
       "invalid args `url` for command `save_export_archive`: command save_export_archive missing "
       "required key url"},
      {{{"url", ok}},
       "invalid args `fileName` for command `save_export_archive`: command save_export_archive "
       "missing required key fileName"},
      {{{"url", ok}, {"fileName", 5}},
       "invalid args `fileName` for command `save_export_archive`: invalid type: integer `5`, "
       "expected a string"},
      {{{"url", ""}, {"fileName", "a"}}, "下载地址无效：relative URL without a base"},
      {{{"url", "/exports/a.zip"}, {"fileName", "a"}}, "下载地址无效：relative URL without a base"},
      {{{"url", "http://127.0.0.1:65536/x"}, {"fileName", "a"}},
       "下载地址无效：invalid port number"},
      {{{"url", "https://127.0.0.1/x"}, {"fileName", "a"}}, kNotLocalExport},
      {{{"url", "http://localhost./x"}, {"fileName", "a"}}, kNotLocalExport},
      {{{"url", "http://0.0.0.0/x"}, {"fileName", "a"}}, kNotLocalExport},
      {{{"url", "http://[::ffff:127.0.0.1]/x"}, {"fileName", "a"}}, kNotLocalExport},
      {{{"url", "http://192.168.1.10/x"}, {"fileName", "a"}}, kNotLocalExport},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args.dump());
    auto answer = call(r.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, r.error);
  }
  EXPECT_TRUE(proposed().empty());
  EXPECT_EQ(server_.requests(), 0);
}

TEST_F(SaveExportArchiveTest, CancelAnswersNullAndSendsNothing) {
  // A dialog that answers nothing is a cancel: the command answers ok with null, the file name is
  // still proposed, and no request or file is made.
  answer_ = [](const std::string&) { return std::optional<trellis::ChosenFile>(); };
  auto answer = call({{"url", server_.url("/bytes?size=3")}, {"fileName", "a.zip"}});
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(proposed(), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(server_.requests(), 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SaveExportArchiveTest, SavesAndAnswersThePath) {
  // Surrounding spaces and an upper-case scheme and host are accepted, and 70000 bytes take
  // several reads. The empty fileName is still passed to the dialog.
  std::string url = "  HTTP://LOCALHOST:" + std::to_string(server_.port()) + "/bytes?size=70000 ";
  auto answer = call({{"url", url}, {"fileName", ""}});
  EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (dir_ / "export.zip").string());
  EXPECT_EQ(proposed(), std::vector<std::string>{""});
  EXPECT_EQ(read_file(dir_ / "export.zip"), ExportServer::pattern(70000));
}

TEST_F(SaveExportArchiveTest, FailuresKeepTheChosenFile) {
  // An existing export.zip holding "old" must survive both a refused status and a body cut off at
  // 10 of 1000 bytes.
  std::ofstream(dir_ / "export.zip") << "old";
  auto refused = call({{"url", server_.url("/status/404")}, {"fileName", "a.zip"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "下载导出文件失败（HTTP 404 Not Found）");
  auto broken = call({{"url", server_.url("/broken")}, {"fileName", "a.zip"}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value, "读取导出文件失败：error decoding response body");
  EXPECT_EQ(read_file(dir_ / "export.zip"), "old");
  // A single directory entry shows that no partial or temporary file is left beside export.zip.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A dialog can answer a location outside the file system by its URL; only a
// local "file" URL names a path to save to.
TEST_F(SaveExportArchiveTest, ADialogAnswerGivenAsUrlMustNameALocalFile) {
  struct Row {
    std::string answered;
    bool ok;
    std::string value;
  };
  // Every refused row expects this one message and no request to the server.
  const std::string refused = kInvalidSavePath;
  // Folders named 张三 and 导出, as a URL writes them.
  const fs::path chinese = dir_ / fs::path(u8"张三") / fs::path(u8"导出");
  fs::create_directories(chinese);
  // The percent-encoded UTF-8 of the two folder names; the command must decode it to reach the
  // folders created above.
  const std::string chinese_url = "/%E5%BC%A0%E4%B8%89/%E5%AF%BC%E5%87%BA/x.zip";
#ifdef _WIN32
  // "C:/users/...", as a URL writes the folder.
  std::string dir = os::path_to_utf8(dir_);
  std::ranges::replace(dir, '\\', '/');
  // Accepted rows use an empty host or localhost, with %20 and percent-encoded UTF-8 decoded.
  // Refused rows name another host, drop the drive letter, or use a scheme other than file.
  const Row rows[] = {
      {"file:///" + dir + "/with%20space.zip", true, shown(dir_ / "with space.zip")},
      {"file://localhost/" + dir + "/%E5%AF%BC%E5%87%BA.zip", true,
       shown(dir_ / L"\u5bfc\u51fa.zip")},
      {"file:///" + dir + chinese_url, true, shown(chinese / "x.zip")},
      {"file://server/" + dir + "/x.zip", false, refused},
      {"file://" + dir.substr(2) + "/x.zip", false, refused},  // no drive
      {"sftp://server/" + dir + "/x.zip", false, refused},
  };
#else
  const std::string local = "file://localhost" + dir_.string() + "/with%20space.zip";
  // Accepted rows use localhost or an empty host. Refused rows use the sftp scheme or a file URL
  // naming another host.
  const Row rows[] = {
      {local, true, shown(dir_ / "with space.zip")},
      {"file://" + dir_.string() + chinese_url, true, shown(chinese / "x.zip")},
      {"sftp://server" + dir_.string() + "/x.zip", false, refused},
      {"file://server" + dir_.string() + "/x.zip", false, refused},
  };
#endif
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answered);
    // Captures r by reference; the lambda is used only by this iteration's call, before r changes.
    answer_ = [&](const std::string&) {
      return std::optional<trellis::ChosenFile>(trellis::FileUrl{r.answered});
    };
    int requests = server_.requests();
    auto answer = call({{"url", server_.url("/bytes?size=3")}, {"fileName", "a.zip"}});
    EXPECT_EQ(answer.ok, r.ok);
    EXPECT_EQ(answer.value, r.value);
    // A refused answer stops before the download, so the server count rises only for accepted
    // rows.
    EXPECT_EQ(server_.requests() - requests, r.ok ? 1 : 0);
  }
  EXPECT_EQ(read_file(dir_ / "with space.zip"), ExportServer::pattern(3));
  EXPECT_EQ(read_file(chinese / "x.zip"), ExportServer::pattern(3));
}

// A name whose bytes are not valid UTF-8 is still saved under that exact name. The answered text
// replaces the bad unit with U+FFFD, encoded as EF BF BD.
TEST_F(SaveExportArchiveTest, PathThatIsNoUtf8IsAnsweredWithReplacement) {
#ifdef _WIN32
  // A lone surrogate: Windows takes it in a name, but it is no Unicode text.
  const fs::path name = L"\xD800.zip";
  const std::string answered = shown(dir_) + "\\\xEF\xBF\xBD.zip";
#else
  // 0xFF never occurs in UTF-8, so this name cannot be shown as text unchanged.
  const fs::path name = "\xFF.zip";
  const std::string answered = shown(dir_) + "/\xEF\xBF\xBD.zip";
#endif
  answer_ = [&](const std::string&) { return std::optional<trellis::ChosenFile>(dir_ / name); };
  auto answer = call({{"url", server_.url("/bytes?size=3")}, {"fileName", "a.zip"}});
  EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, answered);
  EXPECT_EQ(read_file(dir_ / name), ExportServer::pattern(3));
}

TEST_F(SaveExportArchiveTest, TwoCallsAtOnceEachGetTheirOwnAnswer) {
  // Each dialog stays open until the other one has opened too, so both calls
  // must be in their dialogs at the same time.
  std::mutex m;
  std::condition_variable cv;
  int open = 0;
  bool together = false;
  // Each dialog counts itself open, wakes the other, and waits up to 10 seconds for open == 2.
  // together becomes true if either waiter saw both dialogs open; the "|| together" keeps a later
  // timeout in the other waiter from clearing it.
  answer_ = [&](const std::string& name) {
    std::unique_lock lock(m);
    ++open;
    cv.notify_all();
    together = cv.wait_for(lock, std::chrono::seconds(10), [&] { return open == 2; }) || together;
    // Each call saves under its own proposed name, a.zip or b.zip.
    return std::optional<trellis::ChosenFile>(dir_ / name);
  };
  // Both invokes are sent before waiting on either, so the two commands run at once.
  auto first =
      backend_->invoke("main", kLocalPage, "save_export_archive",
                       json{{"url", server_.url("/bytes?size=50000")}, {"fileName", "a.zip"}});
  auto second = backend_->invoke("main", kLocalPage, "save_export_archive",
                                 json{{"url", server_.url("/status/500")}, {"fileName", "b.zip"}});
  auto a = first->wait(std::chrono::seconds(30));
  auto b = second->wait(std::chrono::seconds(30));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(together);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, (dir_ / "a.zip").string());
  EXPECT_FALSE(b->ok);
  EXPECT_EQ(b->value, "下载导出文件失败（HTTP 500 Internal Server Error）");
  EXPECT_EQ(read_file(dir_ / "a.zip"), ExportServer::pattern(50000));
  // The failing 500 call leaves no b.zip, while the other call's 50000 bytes arrive whole.
  EXPECT_FALSE(fs::exists(dir_ / "b.zip"));
}

}  // namespace
}  // namespace norva::client
