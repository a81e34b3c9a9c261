/*
 * Starts the built service as a child process and checks its HTTP answers byte for byte over raw
 * sockets, along with the lines it prints. Each request asks for the connection to close, so
 * exchange reads the whole reply, and body_of splits off everything after the first blank line.
 * Environment changes drive the service's knobs: readiness, exiting at start, the bind address and
 * extra output.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/sample-service/routes.h"
#include "tools/sample-service/tests/service_process.h"

namespace norva::sample::testing {
namespace {

std::string get(int port, const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

std::string body_of(const std::string& reply) {
  auto end = reply.find("\r\n\r\n");
  // A reply without a header end yields an empty body, so a truncated reply fails the body checks
  // instead of throwing.
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The request is the client's readiness probe byte for byte.
TEST(SampleService, HealthReplyIsWhatTheClientWaitsFor) {
  RunningService service;
  Reply reply = exchange(service.port(), get(service.port(), "/api/v1/health"));
  EXPECT_TRUE(reply.closed);
  EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.1 200")) << reply.bytes;
  EXPECT_EQ(body_of(reply.bytes), R"({"status":"ok","service":"norva"})");
  // The constructor already consumed the listening line, so the next line is the logger's entry
  // for this request.
  EXPECT_EQ(service.read_line(), "GET /api/v1/health 200");
}

TEST(SampleService, HealthKnobsKeepItUnready) {
  const EnvChanges cases[] = {
      {{"NORVA_SAMPLE_NEVER_READY", "1"}},
      {{"NORVA_SAMPLE_READY_DELAY_MS", "600000"}},
  };
  for (const EnvChanges& env : cases) {
    SCOPED_TRACE(env.front().first);
    RunningService service(env);
    Reply reply = exchange(service.port(), get(service.port(), "/api/v1/health"));
    EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.1 503")) << reply.bytes;
    EXPECT_EQ(reply.bytes.find(R"("status":"ok")"), std::string::npos);
  }
}

TEST(SampleService, SizedExportStreamsThePattern) {
  RunningService service;
  // 3 * 65536 + 17 = 196625 bytes: three full 64 KiB pieces of the streamed export and a 17-byte
  // tail, which checks the pattern across piece boundaries.
  constexpr std::size_t kSize = 3 * 65536 + 17;  // several pieces and a tail
  Reply reply = exchange(service.port(),
                         get(service.port(), "/exports/big.bin?size=" + std::to_string(kSize)));
  ASSERT_TRUE(reply.bytes.starts_with("HTTP/1.1 200")) << reply.bytes.substr(0, 200);
  EXPECT_NE(reply.bytes.find("Content-Type: application/octet-stream"), std::string::npos);
  std::string body = body_of(reply.bytes);
  ASSERT_EQ(body.size(), kSize);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < kSize; ++i) mismatches += body[i] != export_byte(i);
  EXPECT_EQ(mismatches, 0u);
}

TEST(SampleService, ExportAnswers) {
  struct Case {
    std::string target;
    std::string status_line;
    std::string body;
  };
  const Case cases[] = {
      {"/exports/sample.zip", "HTTP/1.1 200", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
      {"/exports/empty.bin?size=0", "HTTP/1.1 200", ""},
      {"/exports/missing", "HTTP/1.1 404", "export not found\n"},
      {"/exports/x.bin?size=12ab", "HTTP/1.1 400", "size must be a whole number of bytes\n"},
  };
  RunningService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Reply reply = exchange(service.port(), get(service.port(), c.target));
    EXPECT_TRUE(reply.closed);
    EXPECT_TRUE(reply.bytes.starts_with(c.status_line)) << reply.bytes;
    EXPECT_EQ(body_of(reply.bytes), c.body);
  }
}

TEST(SampleService, PageOffersTheExportButton) {
  RunningService service;
  Reply reply = exchange(service.port(), get(service.port(), "/"));
  EXPECT_NE(reply.bytes.find("text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(reply.bytes.find("<title>Norva</title>"), std::string::npos);
  EXPECT_NE(reply.bytes.find("保存导出"), std::string::npos);
  EXPECT_NE(reply.bytes.find("invoke('save_export_archive'"), std::string::npos);
}

TEST(SampleService, StartWithoutServing) {
  struct Case {
    const char* name;
    EnvChanges env;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"exit knob",
       {{"NORVA_SAMPLE_EXIT_CODE", "7"}, {"NORVA_BIND", std::nullopt}},
       7,
       "norva sample service exiting at once with 7\n",
       "norva: exit requested through NORVA_SAMPLE_EXIT_CODE\n"},
      {"no address", {{"NORVA_BIND", std::nullopt}}, 2, "", "norva: NORVA_BIND is not set\n"},
      {"bad address",
       {{"NORVA_BIND", "127.0.0.1"}},
       2,
       "",
       "norva: NORVA_BIND must be HOST:PORT, got 127.0.0.1\n"},
      {"unbindable",
       {{"NORVA_BIND", "192.0.2.1:1"}},
       2,
       "",
       "norva: cannot listen on 192.0.2.1:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished finished = run_service(c.env);
    EXPECT_EQ(finished.exit_code, c.exit_code);
    EXPECT_EQ(finished.out, c.out);
    EXPECT_EQ(finished.err, c.err);
  }
}

TEST(SampleService, OutputKnobsPrintAtStart) {
  RunningService service({{"NORVA_SAMPLE_FLOOD_LINES", "3"}, {"NORVA_SAMPLE_BAD_UTF8", "1"}});
  // The flood lines follow the listening line that the constructor read. The invalid bytes arrive
  // unchanged because read_line only splits at newlines.
  EXPECT_EQ(service.read_line(), "flood line 1");
  EXPECT_EQ(service.read_line(), "flood line 2");
  EXPECT_EQ(service.read_line(), "flood line 3");
  EXPECT_EQ(service.read_line(), "bad bytes: \xFF\xFE end");
}

}  // namespace
}  // namespace norva::sample::testing
