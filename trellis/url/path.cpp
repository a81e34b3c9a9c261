// Path states and the serialiser of the URL parser.
#include "trellis/url/encode.h"
#include "trellis/url/parser.h"

namespace trellis {

using namespace url_detail;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
  auto l = lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

void UrlParser::path_start(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (!begin_query_or_fragment(c) && c != kEof) {
    state_ = State::Path;
    if (c != '/') --p_;
  }
}

void UrlParser::path(int c) {
  if (!ends_authority(c)) {
    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    return;
  }
  if (is_double_dot(buffer_)) {
    shorten_path();
    if (!is_slash(c)) path_.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!is_slash(c)) path_.emplace_back();
  } else {
    if (url_.scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    path_.push_back(buffer_);
  }
  buffer_.clear();
  begin_query_or_fragment(c);
}

void UrlParser::shorten_path() {
  if (url_.scheme_ == "file" && path_.size() == 1 && is_windows_drive_letter(path_[0], true)) {
    return;
  }
  if (!path_.empty()) path_.pop_back();
}

void UrlParser::opaque_path(int c) {
  if (!begin_query_or_fragment(c) && c != kEof) {
    append_encoded(url_.path_, static_cast<unsigned char>(c), EncodeSet::C0Control);
  }
}

bool UrlParser::begin_query_or_fragment(int c) {
  if (c == '?') {
    url_.query_ = "";
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment_ = "";
    state_ = State::Fragment;
  } else {
    return false;
  }
  return true;
}

std::string UrlParser::serialize() const {
  std::string out = url_.scheme_ + ":";
  if (url_.host_) {
    out += "//";
    if (!url_.username_.empty() || !url_.password_.empty()) {
      out += url_.username_;
      if (!url_.password_.empty()) out += ":" + url_.password_;
      out += "@";
    }
    out += *url_.host_;
    if (url_.port_) out += ":" + std::to_string(*url_.port_);
  } else if (!opaque_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";  // keeps a path starting with "//" from reading as a host
  }
  out += url_.path_;
  if (url_.query_) out += "?" + *url_.query_;
  if (url_.fragment_) out += "#" + *url_.fragment_;
  return out;
}

}  // namespace trellis
