// The URL Standard's basic URL parser for absolute URLs (no base URL and no
// state override, which is all this shell ever parses).
#include "trellis/url/parser.h"

#include <cstdint>
#include <limits>

#include "trellis/url/encode.h"

namespace trellis {

using namespace url_detail;

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::string clean_input(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return to_valid_utf8(out);
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(kTooLong);
  return UrlParser(clean_input(input)).run();
}

std::expected<Url, std::string> UrlParser::run() {
  for (p_ = 0;; ++p_) {
    if (auto r = step(at(p_)); !r) return std::unexpected(r.error());
    if (p_ >= std::ssize(in_)) break;
  }
  if (!opaque_) {
    for (const auto& segment : path_) url_.path_ += "/" + segment;
  }
  url_.href_ = serialize();
  return std::move(url_);
}

UrlParser::Step UrlParser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (c == kEof || !is_ascii_alpha(static_cast<char>(c))) return std::unexpected(kNoBase);
      buffer_.push_back(ascii_lower(static_cast<char>(c)));
      state_ = State::Scheme;
      return {};
    case State::Scheme:
      return scheme(c);
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(p_ + 1) == '/') {
        ++p_;
      } else {
        --p_;
      }
      return {};
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') state_ = State::Authority, --p_;
      return {};
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path, --p_;
      }
      return {};
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
    case State::FileSlash:
      url_.host_ = "";
      if (c == '/' || c == '\\') {
        state_ = state_ == State::File ? State::FileSlash : State::FileHost;
      } else {
        state_ = State::Path, --p_;
      }
      return {};
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      path_start(c);
      return {};
    case State::Path:
      path(c);
      return {};
    case State::OpaquePath:
      opaque_path(c);
      return {};
    case State::Query:
      if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c != kEof) {
        append_encoded(*url_.query_, static_cast<unsigned char>(c),
                       special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      return {};
    case State::Fragment:
      if (c != kEof)
        append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
      return {};
  }
  return {};
}

}  // namespace trellis
