#include "client/export/download.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

#include "client/export/http_status.h"
#include "client/export/replacing_file.h"
#include "trellis/process.h"

namespace norva::client {

namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

bool is_success(long code) { return code >= 200 && code <= 299; }

long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// What the callbacks learn while the transfer runs.
struct Transfer {
  CURL* curl;
  const std::filesystem::path& target;
  std::optional<ReplacingFile> file;
  long refused_status = 0;  // a failing status seen before any byte was kept
  int write_errno = 0;
  bool head_ok = false;  // the head of a 2xx answer is complete

  // Returns false to stop the transfer.
  bool take_body(std::string_view bytes) {
    if (!file) {
      if (long code = response_code(curl); !is_success(code)) {
        refused_status = code;  // decided before any file exists
        return false;
      }
      auto created = ReplacingFile::create(target);
      if (!created) return write_errno = created.error(), false;
      file.emplace(std::move(*created));
    }
    auto written = file->write(bytes);
    if (!written) return write_errno = written.error(), false;
    return true;
  }
};

size_t on_body(char* data, size_t, size_t n, void* user) {
  return static_cast<Transfer*>(user)->take_body({data, n}) ? n : 0;
}

size_t on_header(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, n);
  if ((line == "\r\n" || line == "\n") && is_success(response_code(t->curl))) t->head_ok = true;
  return n;
}

// A URL as the parser writes it, for error texts; curl's own text otherwise.
std::string written_url(const char* text) {
  if (text == nullptr) return {};
  auto url = trellis::Url::parse(text);
  return url ? url->href() : std::string(text);
}

std::string info_url(CURL* curl, CURLINFO what) {
  char* text = nullptr;
  curl_easy_getinfo(curl, what, &text);
  return written_url(text);
}

bool configure(CURL* curl, const trellis::Url& url, Transfer& t) {
  auto ok = [](CURLcode rc) { return rc == CURLE_OK; };
  return ok(curl_easy_setopt(curl, CURLOPT_URL, url.href().c_str())) &&
         ok(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https")) &&
         ok(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) &&
         ok(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L)) &&
         ok(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L)) &&
         ok(curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L)) &&
         ok(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*")) &&
         ok(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)) &&
         ok(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024)) &&
         ok(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body)) &&
         ok(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t)) &&
         ok(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header)) &&
         ok(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t));
}

ExportError transfer_error(CURL* curl, CURLcode rc, const Transfer& t) {
  using Kind = ExportError::Kind;
  if (t.write_errno != 0) return {Kind::Write, trellis::os_error_text(t.write_errno)};
  if (t.refused_status != 0) return {Kind::Status, render_status(t.refused_status)};
  if (t.head_ok) return {Kind::Body, kBodyError};
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (rc == CURLE_TOO_MANY_REDIRECTS) {
    return {Kind::Request, redirect_error(info_url(curl, CURLINFO_REDIRECT_URL))};
  }
  if (redirects > 0 && (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT)) {
    return {Kind::Request, redirect_error(info_url(curl, CURLINFO_EFFECTIVE_URL))};
  }
  return {Kind::Request, sending_error(info_url(curl, CURLINFO_EFFECTIVE_URL))};
}

}  // namespace

std::expected<void, ExportError> download_to_file(const trellis::Url& url,
                                                  const std::filesystem::path& target) {
  using Kind = ExportError::Kind;
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  Transfer t{curl.get(), target};
  if (!curl || !configure(curl.get(), url, t))
    return std::unexpected(ExportError{Kind::Request, kBuilderError});
  if (CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
    return std::unexpected(transfer_error(curl.get(), rc, t));
  }
  if (long code = response_code(curl.get()); !is_success(code)) {
    return std::unexpected(ExportError{Kind::Status, render_status(code)});
  }
  if (!t.file) {  // an empty body: the file is still written, empty
    auto created = ReplacingFile::create(target);
    if (!created)
      return std::unexpected(ExportError{Kind::Write, trellis::os_error_text(created.error())});
    t.file.emplace(std::move(*created));
  }
  if (auto done = t.file->commit(); !done) {
    return std::unexpected(ExportError{Kind::Write, trellis::os_error_text(done.error())});
  }
  return {};
}

}  // namespace norva::client
