// Label patterns: matched against a whole window or webview label, case-
// sensitively, with the wildcards "*" (any run of characters), "?" (one
// character) and "[...]" (one character of a set; "[!...]" or "[^...]"
// negates, "a-z" is a range, a "]" right after the opening bracket is
// literal). "\" takes the next character literally.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

class Glob {
 public:
  // Compiles once; the error names what is wrong (an unclosed "[", a
  // reversed range, a trailing "\").
  static std::expected<Glob, std::string> compile(std::string_view pattern);
  // A pattern that matches exactly `text`, wildcard characters included.
  static Glob literal(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& pattern() const { return pattern_; }
  friend bool operator==(const Glob& a, const Glob& b) { return a.pattern_ == b.pattern_; }

 private:
  struct Range {
    unsigned char low, high;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
    bool accepts(unsigned char c) const;
  };

  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace trellis
