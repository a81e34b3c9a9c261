// The HTTP GET on libcurl. Everything libcurl-specific of the export lives here.
#include <cctype>
#include <climits>
#include <memory>

#include "client/export/curl_api.h"
#include "client/export/http_get.h"

namespace norva::client {

namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(CurlApi::easy_cleanup)>;
using CurlUrlPtr = std::unique_ptr<CURLU, decltype(CurlApi::url_cleanup)>;

// libcurl always limits connecting (to 300 s when not told otherwise, and 0
// means that default); the largest value it takes is 292 million years.
constexpr long kNoConnectLimit = LONG_MAX;

// libcurl hands the body over in pieces of at most this size; its largest.
constexpr long kReceiveBuffer = 512L * 1024;

long response_code(const CurlApi& api, CURL* curl) {
  long code = 0;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// `reference` resolved against `base`; empty when either cannot be read.
std::string resolve(const CurlApi& api, const std::string& base, const std::string& reference) {
  CurlUrlPtr url(api.url(), api.url_cleanup);
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  char* text = nullptr;
  if (!url || api.url_set(url.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
      api.url_set(url.get(), CURLUPART_URL, reference.c_str(), flags) != CURLUE_OK ||
      api.url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    return {};
  }
  std::string resolved(text);
  api.free(text);
  return resolved;
}

// One request as libcurl runs it, and what the callbacks learn.
struct Exchange {
  const CurlApi& api;
  CURL* curl;
  const std::string& url;
  HttpReceiver& receiver;
  std::optional<std::string> location;
  bool head_delivered = false;
  bool stopped = false;  // the receiver ended the exchange

  bool take_header_line(std::string_view line) {
    if (head_delivered) return true;                          // trailers after the body
    if (starts_with_nocase(line, "http/")) location.reset();  // a new head begins
    if (starts_with_nocase(line, "location:") && !location) {
      location = std::string(trimmed(line.substr(9)));
    }
    if (trimmed(line).empty()) return head_complete();
    return true;
  }

  bool head_complete() {
    long status = response_code(api, curl);
    if (status < 200) return true;  // an interim answer; the real head follows
    head_delivered = true;
    HttpHead head{status, location ? std::optional(resolve(api, url, *location)) : std::nullopt};
    if (!receiver.on_head(head)) stopped = true;
    return !stopped;
  }

  bool take_body(std::string_view bytes) {
    if (!receiver.on_body(bytes)) stopped = true;
    return !stopped;
  }
};

size_t on_header(char* data, size_t, size_t n, void* exchange) {
  return static_cast<Exchange*>(exchange)->take_header_line({data, n}) ? n : 0;
}

size_t on_body(char* data, size_t, size_t n, void* exchange) {
  return static_cast<Exchange*>(exchange)->take_body({data, n}) ? n : 0;
}

bool configure(CURL* curl, Exchange& x) {
  auto ok = [](CURLcode rc) { return rc == CURLE_OK; };
  return ok(x.api.easy_setopt(curl, CURLOPT_URL, x.url.c_str())) &&
         ok(x.api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https")) &&
         ok(x.api.easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_NOPROXY, "*")) &&
         ok(x.api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectLimit)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_HEADERDATA, &x)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body)) &&
         ok(x.api.easy_setopt(curl, CURLOPT_WRITEDATA, &x));
}

}  // namespace

std::expected<void, HttpGetFailure> http_get(const std::string& url, HttpReceiver& receiver) {
  const CurlApi* api = curl_api();
  if (api == nullptr) return std::unexpected(HttpGetFailure::Setup);
  CurlPtr curl(api->easy_init(), api->easy_cleanup);
  Exchange x{*api, curl.get(), url, receiver};
  if (!curl || !configure(curl.get(), x)) return std::unexpected(HttpGetFailure::Setup);
  CURLcode rc = api->easy_perform(curl.get());
  if (x.stopped || (rc == CURLE_OK && x.head_delivered)) return {};
  return std::unexpected(x.head_delivered ? HttpGetFailure::Body : HttpGetFailure::Send);
}

}  // namespace norva::client
