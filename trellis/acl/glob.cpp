/*
 * Compiles a label pattern once into a flat list of tokens and matches whole labels against it
 * without recursion. compile scans the text and turns each wildcard, escape or bracketed set into
 * one Token, with read_set consuming a set by advancing the shared position. matches walks tokens
 * and label together, asks Token::accepts about single characters, and on a mismatch retries from
 * the last "*".
 */
#include "trellis/acl/glob.h"

#include <algorithm>

namespace trellis {

bool Glob::Token::accepts(unsigned char c) const {
  switch (kind) {
    case Kind::Literal:
      return c == literal;
    case Kind::AnyOne:
      return true;
    case Kind::AnyRun:
      return true;
    case Kind::Set: {
      const bool in =
          std::ranges::any_of(ranges, [c](const Range& r) { return r.low <= c && c <= r.high; });
      return in != negated;
    }
  }
  return false;
}

namespace {

// Reads one "[...]" set starting after the "["; `pos` ends after the "]".
template <class Token, class Range>
std::expected<Token, std::string> read_set(std::string_view p, std::size_t& pos) {
  Token token{Token::Kind::Set};
  if (pos < p.size() && (p[pos] == '!' || p[pos] == '^')) token.negated = true, ++pos;
  bool first = true;
  // The first member after "[" (or after "!" or "^") may be "]", so "[]a]" holds "]" and "a"; a
  // "-" just before "]" is a plain member, not a range.
  while (pos < p.size() && (p[pos] != ']' || first)) {
    first = false;
    unsigned char low = p[pos++];
    unsigned char high = low;
    if (pos + 1 < p.size() && p[pos] == '-' && p[pos + 1] != ']') {
      high = p[pos + 1];
      pos += 2;
      if (high < low) return std::unexpected("reversed range in character set");
    }
    token.ranges.push_back(Range{low, high});
  }
  if (pos >= p.size()) return std::unexpected("unclosed character set");
  ++pos;
  return token;
}

}  // namespace

std::expected<Glob, std::string> Glob::compile(std::string_view p) {
  Glob glob;
  glob.pattern_ = std::string(p);
  for (std::size_t pos = 0; pos < p.size();) {
    const char c = p[pos++];
    if (c == '*') {
      // Runs of "*" collapse into one AnyRun token, but pattern_ keeps the text as written, and
      // operator== compares that text.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::AnyRun)
        glob.tokens_.push_back(Token{Token::Kind::AnyRun});
    } else if (c == '?') {
      glob.tokens_.push_back(Token{Token::Kind::AnyOne});
    } else if (c == '[') {
      auto set = read_set<Token, Range>(p, pos);
      if (!set) return std::unexpected(set.error() + " in pattern \"" + glob.pattern_ + "\"");
      glob.tokens_.push_back(std::move(*set));
    } else if (c == '\\') {
      if (pos >= p.size())
        return std::unexpected("trailing \\ in pattern \"" + glob.pattern_ + "\"");
      glob.tokens_.push_back(Token{Token::Kind::Literal, static_cast<unsigned char>(p[pos++])});
    } else {
      glob.tokens_.push_back(Token{Token::Kind::Literal, static_cast<unsigned char>(c)});
    }
  }
  return glob;
}

Glob Glob::literal(std::string_view text) {
  Glob glob;
  for (const char c : text) {
    // Escaping means pattern_ compiles back to the same literal tokens.
    if (c == '*' || c == '?' || c == '[' || c == '\\') glob.pattern_.push_back('\\');
    glob.pattern_.push_back(c);
    glob.tokens_.push_back(Token{Token::Kind::Literal, static_cast<unsigned char>(c)});
  }
  return glob;
}

// Iterative matching with one back-track point per "*": linear in practice and
// never exponential, whatever the pattern.
bool Glob::matches(std::string_view label) const {
  std::size_t t = 0, s = 0;
  std::size_t star_t = tokens_.size(), star_s = 0;
  while (s < label.size()) {
    const auto c = static_cast<unsigned char>(label[s]);
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_t = t++;
      star_s = s;
    } else if (t < tokens_.size() && tokens_[t].accepts(c)) {
      ++t, ++s;
    } else if (star_t != tokens_.size()) {
      t = star_t + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace trellis
