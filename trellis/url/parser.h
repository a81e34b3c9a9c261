// The URL parser's state machine, shared by its two source files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/url.h"
#include "trellis/url/scheme.h"

namespace trellis {

namespace url_detail {

inline constexpr const char* kNoBase = "relative URL without a base";
inline constexpr const char* kEmptyHost = "empty host";
inline constexpr const char* kInvalidPort = "invalid port number";
inline constexpr const char* kTooLong = "URLs more than 4 GB are not supported";
inline constexpr int kEof = -1;

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Two code points: an ASCII letter, then ":" or "|" (":" only when `normalized`).
inline bool is_windows_drive_letter(std::string_view s, bool normalized = false) {
  return s.size() == 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) &&
         (s[1] == ':' || (!normalized && s[1] == '|'));
}

}  // namespace url_detail

class UrlParser {
 public:
  explicit UrlParser(std::string input) : in_(std::move(input)) {}
  std::expected<Url, std::string> run();

 private:
  using Step = std::expected<void, std::string>;
  int at(std::ptrdiff_t i) const {
    return i < std::ssize(in_) ? static_cast<unsigned char>(in_[i]) : url_detail::kEof;
  }
  bool special() const { return special_ != nullptr; }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_authority(int c) const {
    return c == url_detail::kEof || c == '?' || c == '#' || is_slash(c);
  }
  Step step(int c);
  Step scheme(int c);
  Step authority(int c);
  Step host(int c);
  Step port(int c);
  Step file_host(int c);
  void path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void shorten_path();
  // On "?" or "#": starts an empty query or fragment and answers true.
  bool begin_query_or_fragment(int c);
  void set_scheme_state();
  std::string serialize() const;

  std::string in_;
  std::ptrdiff_t p_ = 0;
  url_detail::State state_ = url_detail::State::SchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
  const url_detail::SpecialScheme* special_ = nullptr;
  Url url_;
  std::vector<std::string> path_;
  bool opaque_ = false;
};

}  // namespace trellis
