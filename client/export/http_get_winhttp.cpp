// The HTTP GET on WinHTTP. Everything WinHTTP-specific of the export lives here.
#include <windows.h>
#include <winhttp.h>

#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "client/export/http_get.h"
#include "trellis/url.h"

namespace norva::client {

namespace {

// The body is handed over in pieces of at most this size.
constexpr DWORD kReceiveBuffer = 512 * 1024;

struct CloseHandle {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, CloseHandle>;

// The URLs here are the URL parser's serialisations, hence ASCII; anything
// else is passed through code unit by code unit and then fails as a URL.
std::wstring wide(std::string_view text) { return {text.begin(), text.end()}; }

// Header values come back as UTF-16 of the bytes as sent; the bytes are
// taken back where each fits one, as the other clients see them.
std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out += static_cast<char>(c < 0x100 ? c : '?');
  return out;
}

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
  return ::WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool has_scheme(std::string_view reference) {
  std::size_t colon = reference.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(reference[0])) return false;
  for (char c : reference.substr(1, colon - 1)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// `reference` resolved against `base`, the serialisation of an http or https
// URL (so with an authority and a path that begins with "/"); empty when the
// result is no URL. The parser removes the dot segments that joining leaves.
std::string resolve(const std::string& base, std::string reference) {
  std::string_view whole(base);
  whole = whole.substr(0, whole.find('#'));
  std::string_view without_query = whole.substr(0, whole.find('?'));
  std::size_t authority_end = without_query.find('/', without_query.find("//") + 2);
  std::string joined;
  if (has_scheme(reference)) {
    joined = reference;
  } else if (reference.starts_with("//")) {
    joined = std::string(base.substr(0, base.find(':') + 1)) + reference;
  } else if (reference.starts_with('/')) {
    joined = std::string(without_query.substr(0, authority_end)) + reference;
  } else if (reference.starts_with('?')) {
    joined = std::string(without_query) + reference;
  } else if (reference.starts_with('#') || reference.empty()) {
    joined = std::string(whole) + reference;
  } else {
    joined = std::string(without_query.substr(0, without_query.rfind('/') + 1)) + reference;
  }
  auto url = trellis::Url::parse(joined);
  return url ? url->href() : std::string();
}

// Bytes the head announced, when it announced a length and no transfer coding.
std::optional<unsigned long long> announced_length(HINTERNET request) {
  if (header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
  auto length = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length) return std::nullopt;
  std::string digits = narrow(*length);
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Hands the body to `receiver` until its end or until the receiver ends the
// exchange; false when it broke off. WinHTTP may end a body quietly when the
// connection closes early, so an announced length that was not reached
// counts as broken too.
bool read_body(HINTERNET request, HttpReceiver& receiver) {
  const auto expected = announced_length(request);
  unsigned long long received = 0;
  std::vector<char> buffer;
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) return false;
    if (available == 0) break;
    buffer.resize(std::min(available, kReceiveBuffer));
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return false;
    }
    if (read == 0) break;
    received += read;
    if (!receiver.on_body({buffer.data(), read})) return true;
  }
  return !expected || received >= *expected;
}

}  // namespace

std::expected<void, HttpGetFailure> http_get(const std::string& url, HttpReceiver& receiver) {
  // No user agent: the request carries only the headers WinHTTP cannot leave out.
  Handle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  // 0: no limit on resolving, connecting, sending or receiving; the head has
  // a limit of its own.
  if (!session || !::WinHttpSetTimeouts(session.get(), 0, 0, 0, 0) ||
      !set_option(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, INFINITE)) {
    return std::unexpected(HttpGetFailure::Setup);
  }

  // An address that is no http or https URL reaches no server.
  auto parsed = trellis::Url::parse(url);
  if (!parsed || !parsed->host() || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return std::unexpected(HttpGetFailure::Send);
  }
  const bool secure = parsed->scheme() == "https";
  Handle connection(::WinHttpConnect(session.get(), wide(*parsed->host()).c_str(),
                                     parsed->port_or_known_default(), 0));
  if (!connection) return std::unexpected(HttpGetFailure::Send);
  std::string target = parsed->path();
  if (parsed->query()) target += "?" + *parsed->query();
  const wchar_t* accept_any[] = {L"*/*", nullptr};
  // The target is sent as the parser wrote it, its escapes included.
  Handle request(::WinHttpOpenRequest(
      connection.get(), L"GET", wide(target).c_str(), nullptr, WINHTTP_NO_REFERER, accept_any,
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
          (secure ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) return std::unexpected(HttpGetFailure::Send);
  // Redirects are the caller's to follow; nothing is decoded or remembered,
  // and the connection ends with the exchange: WinHTTP would otherwise keep
  // it for a later call (Wine even beyond the session's end).
  if (!set_option(request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                  WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                      WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE)) {
    return std::unexpected(HttpGetFailure::Setup);
  }

  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::unexpected(HttpGetFailure::Send);
  }
  DWORD status = 0, size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(HttpGetFailure::Send);
  }
  HttpHead head{static_cast<long>(status), std::nullopt};
  if (auto location = header(request.get(), WINHTTP_QUERY_LOCATION)) {
    head.location = resolve(url, narrow(*location));
  }
  if (!receiver.on_head(head)) return {};
  if (!read_body(request.get(), receiver)) return std::unexpected(HttpGetFailure::Body);
  return {};
}

}  // namespace norva::client
