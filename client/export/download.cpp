/*
 * Downloads one export, following its redirects. Each round makes a fresh ExportReceiver, runs
 * http_get with it and then decides from the head the receiver kept. The receiver opens a
 * ReplacingFile only for a 2xx head and streams the body into it. download_to_file commits that
 * file at the end and maps each failure to an ExportError kind and text.
 */
#include "client/export/download.h"

#include <optional>
#include <string_view>

#include "client/export/http_get.h"
#include "client/export/http_status.h"
#include "client/export/replacing_file.h"
#include "os/error_text.h"

namespace norva::client {

namespace {

// Redirects followed one after the other before the download fails.
constexpr int kMaxRedirects = 10;

bool is_success(long code) { return code >= 200 && code <= 299; }

// Only these are redirects; other 3xx answers (300, 304, ...) are final.
bool is_redirect(const HttpHead& head) {
  switch (head.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      // Without a Location the redirect cannot be followed, so it is not treated as one and later
      // fails as a non-2xx status.
      return head.location.has_value();
    default:
      return false;
  }
}

// Where a redirect leads, when that is an http or https address.
std::optional<trellis::Url> redirect_target(const HttpHead& head) {
  auto url = trellis::Url::parse(*head.location);
  // Only http and https targets are followed; any other scheme ends in the redirect error.
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return *url;
}

// Takes one answer: decides on its head, and writes the body of a 2xx answer
// into a file that replaces the target.
class ExportReceiver : public HttpReceiver {
 public:
  ExportReceiver(const std::filesystem::path& target, os::FileSystem& fs)
      : target_(target), fs_(fs) {}

  bool on_head(const HttpHead& head) override {
    head_ = head;
    if (!is_success(head.status)) return false;  // neither a redirect nor a failure needs its body
    auto created = ReplacingFile::create(target_, fs_);
    // Returning false ends the exchange before any body byte; download_to_file reports the kept
    // errno as a write error.
    if (!created) return write_errno_ = created.error(), false;
    file_.emplace(std::move(*created));
    return true;
  }

  bool on_body(std::string_view bytes) override {
    // file_ is set here: on_body only follows a head that on_head accepted, and it accepts only
    // after a successful create.
    auto written = file_->write(bytes);
    if (!written) return write_errno_ = written.error(), false;
    return true;
  }

  const HttpHead& head() const { return head_; }
  int write_errno() const { return write_errno_; }
  std::optional<ReplacingFile>& file() { return file_; }

 private:
  const std::filesystem::path& target_;
  os::FileSystem& fs_;
  HttpHead head_;
  std::optional<ReplacingFile> file_;
  int write_errno_ = 0;
};

ExportError exchange_error(HttpGetFailure failure, const std::string& url) {
  using Kind = ExportError::Kind;
  switch (failure) {
    case HttpGetFailure::Setup:
      return {Kind::Request, kBuilderError};
    case HttpGetFailure::Send:
      return {Kind::Request, sending_error(url)};
    case HttpGetFailure::Body:
      return {Kind::Body, kBodyError};
  }
  return {Kind::Request, sending_error(url)};
}

ExportError write_error(int error) { return {ExportError::Kind::Write, os::os_error_text(error)}; }

}  // namespace

std::expected<void, ExportError> download_to_file(const trellis::Url& url,
                                                  const std::filesystem::path& target,
                                                  os::FileSystem& fs) {
  std::string requested = url.href();
  for (int redirects = 0;; ++redirects) {
    // The receiver is new each round, so a redirect's head or error never carries over to the next
    // request.
    ExportReceiver receiver(target, fs);
    if (auto got = http_get(requested, receiver); !got) {
      return std::unexpected(exchange_error(got.error(), requested));
    }
    if (receiver.write_errno() != 0) return std::unexpected(write_error(receiver.write_errno()));
    const HttpHead& head = receiver.head();
    if (is_redirect(head)) {
      auto next = redirect_target(head);
      // redirects counts those already followed, so with a limit of 10 the eleventh redirect in a
      // row (redirects == 10) fails instead.
      if (!next || redirects == kMaxRedirects) {
        return std::unexpected(ExportError{ExportError::Kind::Request, redirect_error(requested)});
      }
      requested = next->href();
      continue;
    }
    if (!is_success(head.status)) {
      return std::unexpected(ExportError{ExportError::Kind::Status, render_status(head.status)});
    }
    // Only a 2xx head gets here, so the file exists. An early return leaves it uncommitted, and
    // its destructor removes the temporary file.
    if (auto done = receiver.file()->commit(); !done) {
      return std::unexpected(write_error(done.error()));
    }
    return {};
  }
}

}  // namespace norva::client
