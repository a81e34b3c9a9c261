#include "client/export/export_address.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(is_local_export_address(*url), r.accepted);
  }
}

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

TEST(SavePath, OnlyLocalFileUrlsMapToAPath) {
  struct Row {
    const char* url;
    std::optional<std::filesystem::path> path;
  };
  const Row rows[] = {
      {"file:///tmp/a.zip", "/tmp/a.zip"},
      {"file://localhost/tmp/a%20b.zip", "/tmp/a b.zip"},
      {"FILE://LOCALHOST/tmp/%E5%AF%BC%E5%87%BA.zip", "/tmp/导出.zip"},
      {"file:///tmp/50%25.zip", "/tmp/50%.zip"},
      {"file:///tmp/", "/tmp/"},
      {"file://server/share/a.zip", std::nullopt},
      {"file://127.0.0.1/tmp/a.zip", std::nullopt},
      {"file:///tmp/a%00b.zip", std::nullopt},
      {"sftp://server/home/a.zip", std::nullopt},
      {"smb://server/share/a.zip", std::nullopt},
      {"/tmp/a.zip", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(path_of_file_url(r.url), r.path);
  }
}

}  // namespace
}  // namespace norva::client
