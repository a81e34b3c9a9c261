/*
 * Serves the sample service over cpp-httplib: the embedded front page, a health route whose answer
 * depends on the settings given to add_routes, and export downloads. An export request is checked
 * in order. The name "missing" gives 404, then an unparsable size gives 400, then a plain name
 * earns a Content-Disposition header. The body is then the fixed archive, an empty body or a
 * streamed pattern. Every request is logged as one flushed line on standard output.
 */
#include "tools/sample-service/routes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tools/sample-service/page.h"

namespace norva::sample {
namespace {

constexpr std::string_view kReadyBody = R"({"status":"ok","service":"norva"})";
constexpr std::string_view kStartingBody = R"({"status":"starting","service":"norva"})";
// An empty ZIP archive (only the end-of-central-directory record), so that
// the default export opens as an archive.
constexpr char kSampleExport[22] = {'P', 'K', 5, 6};
// A sized export is served in pieces of this size, never as a whole.
constexpr std::size_t kPiece = 64 * 1024;

// Accepts only a non-empty string of decimal digits that fits size_t: "12ab" parses 12 but stops
// before the end and is refused, and a value too large fails inside from_chars.
std::optional<std::size_t> parse_size(const std::string& text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// Only names that need no quoting go into a header.
bool is_plain_file_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

void serve_health(const HealthSettings& health, httplib::Response& res) {
  // never_ready wins over the clock, so the route stays at 503 even after ready_at has passed.
  bool ready = !health.never_ready && std::chrono::steady_clock::now() >= health.ready_at;
  res.status = ready ? 200 : 503;
  res.set_content(std::string(ready ? kReadyBody : kStartingBody), "application/json");
}

void serve_sized_export(std::size_t size, httplib::Response& res) {
  res.set_content_provider(size, "application/octet-stream",
                           [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // Each call fills at most one piece starting at the offset it is
                             // given, so memory stays bounded whatever the export size; httplib
                             // calls again for the rest.
                             char piece[kPiece];
                             std::size_t count = std::min(length, kPiece);
                             for (std::size_t i = 0; i < count; ++i)
                               piece[i] = export_byte(offset + i);
                             return sink.write(piece, count);
                           });
}

void serve_export_body(std::optional<std::size_t> size, httplib::Response& res) {
  if (!size) {
    res.set_content(kSampleExport, sizeof kSampleExport, "application/octet-stream");
  } else if (*size == 0) {
    // A content provider of length 0 would leave the reply without an end.
    res.set_content("", 0, "application/octet-stream");
  } else {
    serve_sized_export(*size, res);
  }
}

void serve_export(const httplib::Request& req, httplib::Response& res) {
  // The route pattern captures one non-empty path segment, so name holds no slash.
  std::string name = req.matches[1];
  if (name == "missing") {
    res.status = 404;
    res.set_content("export not found\n", "text/plain; charset=utf-8");
    return;
  }
  std::optional<std::size_t> size;
  if (req.has_param("size")) {
    size = parse_size(req.get_param_value("size"));
    if (!size) {
      res.status = 400;
      res.set_content("size must be a whole number of bytes\n", "text/plain; charset=utf-8");
      return;
    }
  }
  // Other names get no Content-Disposition header at all, rather than a quoted or escaped one.
  if (is_plain_file_name(name)) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  serve_export_body(size, res);
}

}  // namespace

void add_routes(httplib::Server& server, HealthSettings health) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kIndexPage, "text/html; charset=utf-8");
  });
  server.Get("/api/v1/health", [health](const httplib::Request&, httplib::Response& res) {
    serve_health(health, res);
  });
  server.Get(R"(/exports/([^/]+))", serve_export);
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::string line = req.method + " " + req.path + " " + std::to_string(res.status) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace norva::sample
