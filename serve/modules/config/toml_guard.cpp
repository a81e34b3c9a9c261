#include "serve/modules/config/toml_guard.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "serve/modules/config/text.h"

namespace norva::config {
namespace {

// toml++ 3.3 decides whether a character above ASCII is white space through
// a 64-way bitmask over U+00A0..U+FEFF; for three of its slices the answer
// falls through to __builtin_unreachable. These are the characters of those
// slices that it does not name itself.
constexpr bool whitespace_test_undefined(char32_t c) {
  if (c < 0xA0 || c > 0xFEFF) return false;
  const std::uint32_t slice = (c - 0xA0) / 0x3FA;
  if (((1ULL << slice) & 0x7FFFFFFFFFFFF75EULL) != 0) return false;
  if (c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
  return slice != 5 && slice != 7;
}

// What ends a value for the library; outside ASCII it asks the white-space
// test, which the reading of a scalar must never reach.
constexpr bool ends_value(char32_t c) {
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' ||
         c == '#';
}

// What the library passes over, one character after another, where a
// line-ending backslash has left it looking for the text to go on.
constexpr bool library_skips(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0 || c == 0x1680 ||
         c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         (c >= 0x205F && c <= 0x2060) || c == 0x3000 || c == 0xFEFF;
}

// Walks the document the way the TOML grammar splits it (bare text, comments,
// the four string forms) and keeps the nesting of tables and arrays that keys
// and brackets open. Stops at the first refusal.
class ShapeCheck {
 public:
  explicit ShapeCheck(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // the library skips a byte-order mark
  }

  std::optional<TomlError> run() {
    while (!error_ && !at_end()) bare();
    return std::move(error_);
  }

 private:
  enum class Expect { Key, Value };
  struct Frame {
    bool array;         // else an inline table
    std::size_t depth;  // of the container itself
  };

  char32_t current() const {
    const auto c = decode_utf8(text_, pos_);
    return c ? c->code_point : static_cast<unsigned char>(text_[pos_]);
  }
  bool at_end() const { return pos_ >= text_.size(); }
  bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  void advance() {
    const auto c = decode_utf8(text_, pos_);
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    pos_ += c ? c->length : 1;
  }
  void advance(std::size_t count) {
    for (std::size_t i = 0; i < count && !at_end(); ++i) advance();
  }
  void refuse(std::string message) {
    error_ = TomlError{std::move(message), SourcePosition{line_, column_}, {}};
  }
  std::string shown() const {
    const auto c = decode_utf8(text_, pos_);
    return std::string(text_.substr(pos_, c ? c->length : 1));
  }
  void refuse_outside_ascii() {
    refuse(fmt::format(
        "characters outside ASCII are allowed only in strings and comments, saw '{}'", shown()));
  }
  void reach(std::size_t depth) {
    if (depth > kMaxTomlDepth)
      refuse(fmt::format("exceeded maximum nesting depth of {}", kMaxTomlDepth));
  }

  void bare();
  void scalar();
  void key_or_value(char32_t c);
  void header();
  void skip_comment() {
    while (!at_end() && current() != '\n') advance();
  }
  void single_line_string(char32_t quote);
  void multi_line_string(char32_t quote);
  void after_backslash();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1, column_ = 1;
  std::optional<TomlError> error_;

  std::vector<Frame> open_;
  Expect expect_ = Expect::Key;
  bool statement_start_ = true;  // nothing but blanks yet on this top-level line
  std::size_t table_depth_ = 0;  // of the table the last header opened
  std::size_t key_depth_ = 0;    // of the key being read
  std::size_t value_depth_ = 0;  // of the value being read
};

void ShapeCheck::bare() {
  const char32_t c = current();
  if (c >= 0x80) return refuse_outside_ascii();
  if (c == '#') return skip_comment();
  if (expect_ == Expect::Value && ((c >= '0' && c <= '9') || c == '+' || c == '-')) {
    return scalar();
  }
  if (c == '"' || c == '\'') {
    statement_start_ = false;
    const std::string triple(3, static_cast<char>(c));
    if (looking_at(triple)) {
      advance(3);
      return multi_line_string(c);
    }
    advance();
    return single_line_string(c);
  }
  if (c == '\n' && open_.empty()) {
    statement_start_ = true;
    expect_ = Expect::Key;
    key_depth_ = table_depth_ + 1;
  }
  if (c == '[' && statement_start_ && open_.empty()) return header();
  if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key_or_value(c);
  advance();
}

// A value that begins with a digit or a sign is read ahead by the library,
// which asks of each character whether it ends the value, up to the first
// that does. A quote on the way starts no string there, so a character
// outside ASCII after it would still meet the white-space test.
void ShapeCheck::scalar() {
  while (!at_end() && !ends_value(current())) {
    if (current() >= 0x80) return refuse_outside_ascii();
    advance();
  }
}

void ShapeCheck::key_or_value(char32_t c) {
  if (statement_start_) {
    statement_start_ = false;
    key_depth_ = table_depth_ + 1;
  }
  if ((c == ']' || c == '}') && !open_.empty()) {
    open_.pop_back();
    expect_ = Expect::Value;  // a comma or the container's end follows
  } else if (c == ',' && !open_.empty()) {
    const Frame& frame = open_.back();
    expect_ = frame.array ? Expect::Value : Expect::Key;
    value_depth_ = key_depth_ = frame.depth + 1;
  } else if (expect_ == Expect::Key) {
    if (c == '.') reach(++key_depth_);
    if (c == '=') {
      expect_ = Expect::Value;
      value_depth_ = key_depth_;
    }
  } else if (c == '[' || c == '{') {
    reach(value_depth_);
    open_.push_back({c == '[', value_depth_});
    expect_ = c == '[' ? Expect::Value : Expect::Key;
    value_depth_ = key_depth_ = value_depth_ + 1;
  }
}

// "[a.b]" opens a table at depth 2; "[[a.b]]" an array whose elements sit
// one deeper.
void ShapeCheck::header() {
  statement_start_ = false;
  const bool array = looking_at("[[");
  advance(array ? 2 : 1);
  std::size_t depth = 1;
  while (!error_ && !at_end() && current() != ']' && current() != '\n') {
    const char32_t c = current();
    if (c == '"' || c == '\'' || c >= 0x80) {
      bare();
      continue;
    }
    if (c == '.') reach(++depth);
    advance();
  }
  if (error_) return;
  table_depth_ = depth + (array ? 1 : 0);
  reach(table_depth_);
  expect_ = Expect::Key;
  advance(array && looking_at("]]") ? 2 : 1);
}

void ShapeCheck::single_line_string(char32_t quote) {
  while (!at_end() && current() != '\n') {
    const char32_t c = current();
    advance();
    if (c == quote) return;
    if (c == '\\' && quote == '"' && !at_end() && current() != '\n') advance();
  }
}

void ShapeCheck::multi_line_string(char32_t quote) {
  const char q = static_cast<char>(quote);
  while (!error_ && !at_end()) {
    if (current() == quote) {
      std::size_t run = 0;
      while (pos_ + run < text_.size() && text_[pos_ + run] == q) ++run;
      advance(run > 5 ? 5 : run);  // up to two quotes belong to the text
      if (run >= 3) return;
      continue;
    }
    if (current() == '\\' && quote == '"') {
      advance();
      after_backslash();
      continue;
    }
    advance();
  }
}

// The library asks whether what follows a backslash (and blanks after it) is
// white space; after a line-ending backslash it asks the same of the first
// character that continues the text.
void ShapeCheck::after_backslash() {
  std::size_t blanks = 0;
  while (!at_end() && (current() == ' ' || current() == '\t')) advance(), ++blanks;
  if (at_end()) return;
  const char32_t c = current();
  if (c >= 0x80) {
    return refuse(blanks > 0 ? std::string("line-ending backslashes must be the last "
                                           "non-whitespace character on the line")
                             : fmt::format("unknown escape sequence '\\{}'", shown()));
  }
  if (c != '\n' && c != '\r') {
    if (blanks == 0) advance();  // the escaped character: a quote here ends nothing
    return;
  }
  while (!at_end() && library_skips(current())) advance();
  if (!at_end() && whitespace_test_undefined(current()))
    refuse(fmt::format("the character '{}' cannot follow a line-ending backslash", shown()));
}

}  // namespace

std::optional<TomlError> check_toml_shape(std::string_view text) { return ShapeCheck(text).run(); }

}  // namespace norva::config
