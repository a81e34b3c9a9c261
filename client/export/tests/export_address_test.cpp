/*
 * Table-driven checks, each row traced by its input, of which addresses count as the local export
 * service, how HTTP statuses and export errors are worded, and which file URLs the save-path rules
 * turn into paths. Through expect_paths, both the POSIX and the Windows rule are tested on every
 * platform, each against its own rows and the shared kNeverAPath. Only the platform rule is chosen
 * by the build.
 */
#include "client/export/export_address.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "client/export/export_error.h"
#include "client/export/http_status.h"
#include "client/export/save_path.h"

namespace norva::client {
namespace {

TEST(ExportAddress, OnlyPlainHttpOnTheLoopbackHost) {
  struct Row {
    const char* url;
    bool accepted;
  };
  const Row rows[] = {
      {"http://127.0.0.1:43117/exports/x.zip?size=3#f", true},
      {"http://user:pw@localhost:1/", true},
      {"HTTP://LOCALHOST/x", true},
      {"http://127.1/", true},
      {"http://0x7f000001/", true},
      {"http://[0:0:0:0:0:0:0:1]:8080/", true},
      {"  http://127.0.0.1/  ", true},
      {"https://127.0.0.1/", false},
      {"ws://localhost/", false},
      {"http://localhost./", false},
      {"http://0.0.0.0/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://127.0.0.2/", false},
      {"http://192.168.1.10/", false},
      {"http://localhost.example/", false},
      {"file:///tmp/x", false},
      {"mailto:localhost", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    auto url = trellis::Url::parse(r.url);
    // Every row must parse, so a refusal here comes from is_local_export_address and not from the
    // parser.
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(is_local_export_address(*url), r.accepted);
  }
}

// Codes with no phrase of their own, such as 306, 420, 509 and 599, render as the code followed by
// <unknown status code>.
TEST(ExportStatus, RenderedWithTheClientsReasonPhrases) {
  struct Row {
    long code;
    const char* text;
  };
  const Row rows[] = {
      {300, "300 Multiple Choices"},
      {306, "306 <unknown status code>"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {418, "418 I'm a teapot"},
      {420, "420 <unknown status code>"},
      {422, "422 Unprocessable Entity"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {509, "509 <unknown status code>"},
      {510, "510 Not Extended"},
      {599, "599 <unknown status code>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(render_status(r.code), r.text);
  }
}

// A status error wraps its text in parentheses after HTTP. The other kinds follow their opening
// words with a colon, and each kind has its own opening words.
TEST(ExportError, MessagesOfEachKind) {
  using Kind = ExportError::Kind;
  EXPECT_EQ((ExportError{Kind::Request, kBuilderError}.message()),
            "下载导出文件失败：builder error");
  EXPECT_EQ((ExportError{Kind::Status, "404 Not Found"}.message()),
            "下载导出文件失败（HTTP 404 Not Found）");
  EXPECT_EQ((ExportError{Kind::Body, kBodyError}.message()),
            "读取导出文件失败：error decoding response body");
  EXPECT_EQ((ExportError{Kind::Write, kBackgroundTaskFailed}.message()),
            "写入导出文件失败：background task failed");
}

}  // namespace
}  // namespace norva::client

namespace norva::client {
namespace {

// An empty path means the rule must refuse the URL.
struct SavePathRow {
  const char* url;
  std::optional<std::string> path;
};

// URLs that no rule maps to a path: other hosts, other schemes, no URL.
const SavePathRow kNeverAPath[] = {
    {"file://server/share/a.zip", std::nullopt},  {"file://server/C:/a.zip", std::nullopt},
    {"file://127.0.0.1/tmp/a.zip", std::nullopt}, {"sftp://server/home/a.zip", std::nullopt},
    {"smb://server/share/a.zip", std::nullopt},   {"/tmp/a.zip", std::nullopt},
    {"C:\\Users\\a.zip", std::nullopt},
};

// Taking the rule as a function pointer lets one loop run either platform's rule over any table.
void expect_paths(std::optional<std::string> (*rule)(std::string_view),
                  std::span<const SavePathRow> rows) {
  for (const SavePathRow& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(rule(r.url), r.path);
  }
}

// A percent sign is decoded once (%25 gives %), and a byte that is no UTF-8 (%FF) is kept raw. Of
// these rows, only the encoded NUL is refused.
TEST(SavePath, PosixRuleTakesTheDecodedPath) {
  const SavePathRow rows[] = {
      {"file:///tmp/a.zip", "/tmp/a.zip"},
      {"file://localhost/tmp/a%20b.zip", "/tmp/a b.zip"},
      {"FILE://LOCALHOST/tmp/%E5%AF%BC%E5%87%BA.zip", "/tmp/导出.zip"},
      {"file:///tmp/50%25.zip", "/tmp/50%.zip"},
      {"file:///tmp/%FF.zip", "/tmp/\xFF.zip"},
      {"file:///tmp/", "/tmp/"},
      {"file:///tmp/a%00b.zip", std::nullopt},
  };
  expect_paths(posix_path_of_file_url, rows);
  expect_paths(posix_path_of_file_url, kNeverAPath);
}

// A drive written C| comes out as C:, and an encoded backslash (%5C) becomes a separator like any
// slash. The drive must be a single ASCII letter. An encoded surrogate (%ED%A0%80) is refused
// because it is no UTF-8.
TEST(SavePath, WindowsRuleNeedsADriveAndWritesBackslashes) {
  const SavePathRow rows[] = {
      {"file:///C:/Users/a.zip", "C:\\Users\\a.zip"},
      {"file://localhost/c:/Users/a%20b.zip", "c:\\Users\\a b.zip"},
      {"FILE://LOCALHOST/D:/%E5%AF%BC%E5%87%BA.zip", "D:\\导出.zip"},
      {"file:///C|/50%25.zip", "C:\\50%.zip"},
      {"file:///C:/a%5Cb.zip", "C:\\a\\b.zip"},
      {"file:///C:/Users/", "C:\\Users\\"},
      {"file:///C:", "C:\\"},
      {"file:///C:/", "C:\\"},
      {"file:///tmp/a.zip", std::nullopt},
      {"file:///C/a.zip", std::nullopt},
      {"file:///1:/a.zip", std::nullopt},
      {"file:///CD:/a.zip", std::nullopt},
      {"file:///C:/a%00b.zip", std::nullopt},
      {"file:///C:/%FF.zip", std::nullopt},
      {"file:///C:/%ED%A0%80.zip", std::nullopt},
  };
  expect_paths(windows_path_of_file_url, rows);
  expect_paths(windows_path_of_file_url, kNeverAPath);
}

// The platform's rule, as a path of its own kind.
TEST(SavePath, PlatformPathComesFromItsOwnRule) {
#ifdef _WIN32
  EXPECT_EQ(path_of_file_url("file:///C:/%E5%AF%BC%E5%87%BA.zip"),
            std::filesystem::path(L"C:\\\u5bfc\u51fa.zip"));
  EXPECT_EQ(path_of_file_url("file:///tmp/a.zip"), std::nullopt);
#else
  // On POSIX the raw byte survives into the path, and a drive-like prefix is just part of an
  // ordinary absolute path.
  EXPECT_EQ(path_of_file_url("file:///tmp/%FF.zip"), std::filesystem::path("/tmp/\xFF.zip"));
  EXPECT_EQ(path_of_file_url("file:///C:/a.zip"), std::filesystem::path("/C:/a.zip"));
#endif
  // A named host is refused on every platform.
  EXPECT_EQ(path_of_file_url("file://server/share/a.zip"), std::nullopt);
}

}  // namespace
}  // namespace norva::client
