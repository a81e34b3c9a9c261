// One HTTP GET through the platform's HTTP client: a single request, its head
// handed over before any body byte is read, so the caller decides on the head.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norva::client {

// The final head of an answer (informational 1xx heads are never handed over).
struct HttpHead {
  long status = 0;
  // The "Location" header when the answer has one, resolved against the
  // request's URL; empty when it cannot be resolved.
  std::optional<std::string> location;
};

// Takes the answer as it arrives, on the thread that called http_get().
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // Called once, when the head is complete. False ends the exchange there:
  // no byte of the body is waited for.
  virtual bool on_head(const HttpHead& head) = 0;
  // Called with each piece of the body, in order, after an accepted head.
  // False ends the exchange without reading further.
  virtual bool on_body(std::string_view bytes) = 0;
};

enum class HttpGetFailure {
  Setup,  // the client could not be set up
  Send,   // no head arrived: not connected, not sent, or no readable answer
  Body,   // the body broke off after an accepted head
};

// Sends one GET for `url` (an absolute http or https URL) with a client made
// for this call: only the client's default "Accept: */*" header, no content
// coding asked for, no redirect followed, no proxy, and no time limit of any
// kind, connecting included. Succeeds once the body has been read to its end
// or the receiver ended the exchange. Blocks the calling thread; thread-safe.
std::expected<void, HttpGetFailure> http_get(const std::string& url, HttpReceiver& receiver);

}  // namespace norva::client
