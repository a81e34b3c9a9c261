// Scheme, authority, host and port states of the URL parser.
#include <string>
#include <utility>

#include "trellis/url/encode.h"
#include "trellis/url/host.h"
#include "trellis/url/parser.h"

namespace trellis {

using namespace url_detail;

// Collects scheme characters in lower case, so "HTTP:" gives "http"; any other character before
// the ':', the end of input included, fails as a relative URL without a base.
UrlParser::Step UrlParser::scheme(int c) {
  if (c != kEof &&
      (is_ascii_alpha(char(c)) || is_ascii_digit(char(c)) || c == '+' || c == '-' || c == '.')) {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    return {};
  }
  if (c != ':') return std::unexpected(kNoBase);
  url_.scheme_ = std::exchange(buffer_, {});
  special_ = find_special_scheme(url_.scheme_);
  set_scheme_state();
  return {};
}

// Chooses the state after the scheme: "file" has its own states, other special schemes expect
// slashes, a '/' right after the colon is skipped and leads to an authority or path, and anything
// else, such as "mailto:x", gives an opaque path.
void UrlParser::set_scheme_state() {
  if (url_.scheme_ == "file") {
    state_ = State::File;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    opaque_ = true;
    state_ = State::OpaquePath;
  }
}

// Buffers until '@' or the end of the authority; at each '@' the buffer is split at its first ':'
// into username and password, both percent-encoded with the userinfo set.
UrlParser::Step UrlParser::authority(int c) {
  if (c == '@') {
    // An earlier '@' stays part of the userinfo: "a@b@h" makes the username "a%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                     static_cast<unsigned char>(b), EncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen_ && buffer_.empty()) return std::unexpected(kEmptyHost);
    // Rewinds over the buffered text and the ending character so that the host state reads them
    // again.
    p_ -= std::ssize(buffer_) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

// A ':' inside brackets belongs to an IPv6 address, not to a port. An empty host fails for special
// schemes or before a port; otherwise the host is parsed, and the ending character is read again
// by PathStart.
UrlParser::Step UrlParser::host(int c) {
  bool port_follows = c == ':' && !inside_brackets_;
  if (!port_follows && !ends_authority(c)) {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  if (buffer_.empty() && (port_follows || special())) return std::unexpected(kEmptyHost);
  auto parsed = parse_host(buffer_, special());
  if (!parsed) return std::unexpected(parsed.error());
  url_.host_ = std::move(*parsed);
  buffer_.clear();
  if (port_follows) {
    state_ = State::Port;
  } else {
    state_ = State::PathStart;
    --p_;
  }
  return {};
}

// A lone buffered '0' is dropped before the next digit, so "0080" keeps "80"; the five-digit cap
// keeps stoi from overflowing. A port equal to the default, such as 80 for http, is not stored,
// and empty port text leaves none.
UrlParser::Step UrlParser::port(int c) {
  if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
    // Leading zeros are allowed; cap the text so it cannot overflow.
    if (buffer_ == "0") buffer_.clear();
    buffer_.push_back(static_cast<char>(c));
    if (buffer_.size() > 5) return std::unexpected(kInvalidPort);
    return {};
  }
  if (!ends_authority(c)) return std::unexpected(kInvalidPort);
  if (!buffer_.empty()) {
    int value = std::stoi(buffer_);
    if (value > 65535) return std::unexpected(kInvalidPort);
    if (!special() || special_->default_port != value) {
      url_.port_ = static_cast<std::uint16_t>(value);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  --p_;
  return {};
}

// A Windows drive letter such as "C:" in host position stays in the buffer as the first path
// segment; a host of "localhost" becomes the empty host.
UrlParser::Step UrlParser::file_host(int c) {
  if (!ends_authority(c)) {
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  --p_;
  if (is_windows_drive_letter(buffer_)) {
    state_ = State::Path;  // the buffer becomes the first path segment
    return {};
  }
  if (!buffer_.empty()) {
    auto parsed = parse_host(buffer_, true);
    if (!parsed) return std::unexpected(parsed.error());
    url_.host_ = *parsed == "localhost" ? "" : std::move(*parsed);
    buffer_.clear();
  }
  state_ = State::PathStart;
  return {};
}

}  // namespace trellis
