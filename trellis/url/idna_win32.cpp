/*
 * Converts a UTF-8 domain to ASCII on Windows by widening it, treating other scripts' full stops
 * as '.', and converting each label on its own. An ASCII label passes unchanged, except that an
 * "xn--" label must decode and encode back to itself. Other labels are mapped by the system piece
 * by piece between deviation characters, and the result is Punycode-encoded here. Any failing step
 * makes the whole domain give nothing.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trellis/url/idna.h"

// IdnToAscii maps labels the IDNA2003 way, which turns the four deviation
// characters (ß, final sigma, ZWJ, ZWNJ) into others; the URL Standard keeps
// them. So the system maps the text between deviation characters, and the
// Punycode step is done here.
namespace trellis::url_detail {

namespace {

// Punycode's fixed parameters, shared by the encoder, the decoder and adapt().
constexpr char32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr char32_t kInitialBias = 72, kInitialN = 128;

bool is_deviation(wchar_t c) { return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D; }

// Invalid UTF-8 gives nothing, because MB_ERR_INVALID_CHARS makes the size query fail.
std::optional<std::wstring> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
  return wide;
}

// Calls the system function twice, first for the size and then to fill the buffer. Empty input, as
// between two adjacent deviation characters, returns empty text without a call.
std::optional<std::wstring> call(decltype(&::IdnToAscii) fn, const std::wstring& in) {
  if (in.empty()) return std::wstring();
  const DWORD flags = IDN_ALLOW_UNASSIGNED;
  const int size = fn(flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  if (fn(flags, in.data(), static_cast<int>(in.size()), out.data(), size) <= 0) return std::nullopt;
  return out;
}

// The system's mapping (case folding, NFKC, removals) of text with no dot.
std::optional<std::wstring> map_segment(const std::wstring& segment) {
  auto ascii = call(::IdnToAscii, segment);
  if (!ascii) return std::nullopt;
  return call(::IdnToUnicode, *ascii);
}

// Joins a high surrogate with the unit after it: D83D DE00 gives 0x1F600; other units pass as they
// are.
std::u32string code_points(std::wstring_view wide) {
  std::u32string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// The first delta is divided by 700 and later ones by 2, then the delta grows by its share per
// code point; each division by 35 while the delta exceeds 455 adds 36 to the result.
char32_t adapt(char32_t delta, std::size_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / static_cast<char32_t>(points);
  char32_t k = 0;
  for (; delta > ((kBase - kTmin) * kTmax) / 2; k += kBase) delta /= kBase - kTmin;
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char digit(char32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Writes the ASCII code points first, then a '-' if there were any, then one variable-length
// number per other code point in increasing order. For "ü" alone the delta is (0xFC - 128) * 1 =
// 124, which is written with thresholds 1, 1, 26 as "tda", so the label becomes "xn--tda".
std::optional<std::string> punycode_encode(const std::u32string& input) {
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  const std::size_t basic = out.size();
  std::size_t handled = basic;
  if (basic > 0) out.push_back('-');
  char32_t n = kInitialN, bias = kInitialBias;
  std::uint64_t delta = 0;
  while (handled < input.size()) {
    char32_t m = 0x10FFFF;
    for (char32_t c : input)
      if (c >= n) m = std::min(m, c);
    delta += static_cast<std::uint64_t>(m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (char32_t k = kBase;; k += kBase) {
        const char32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(static_cast<char32_t>(q)));
      bias = adapt(static_cast<char32_t>(delta), handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  if (delta > 0xFFFFFFFF) return std::nullopt;
  return out;
}

std::optional<char32_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return std::nullopt;
}

// Takes the text before the last '-' as it is, then reads each number into i, advances n by i /
// (length + 1) and inserts n at i % (length + 1); "tda" gives i = 124, so n = 252 and "ü" goes in
// at position 0.
std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  const std::size_t dash = input.rfind('-');
  std::size_t pos = 0;
  if (dash != std::string_view::npos) {
    out.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(dash));
    pos = dash + 1;
  }
  char32_t n = kInitialN, bias = kInitialBias;
  std::uint64_t i = 0;
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (char32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      auto d = digit_value(input[pos++]);
      if (!d) return std::nullopt;
      i += *d * w;
      const char32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (*d < t) break;
      w *= kBase - t;
      if (i > 0x10FFFF * 64 || w > 0xFFFFFFFF) return std::nullopt;
    }
    bias = adapt(static_cast<char32_t>(i - old_i), out.size() + 1, old_i == 0);
    n += static_cast<char32_t>(i / (out.size() + 1));
    i %= out.size() + 1;
    // A result above U+10FFFF or in the surrogate range fails.
    if (n > 0x10FFFF || (n >= 0xD800 && n < 0xE000)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), n);
    ++i;
  }
  return out;
}

// An "xn--" label passes when it decodes to text that is not plain ASCII and
// that encodes back to the same label.
bool valid_ace_label(std::string_view label) {
  auto decoded = punycode_decode(label.substr(4));
  // "xn--" alone decodes to nothing and fails; "xn--abc-" decodes to plain "abc" and fails too.
  if (!decoded || decoded->empty()) return false;
  if (std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; }))
    return false;
  auto again = punycode_encode(*decoded);
  // The decoder accepts upper-case letters but the encoder writes lower case, so only the
  // encoder's own spelling passes.
  return again && *again == label.substr(4);
}

std::optional<std::string> label_to_ascii(const std::wstring& label) {
  if (std::all_of(label.begin(), label.end(), [](wchar_t c) { return c < 0x80; })) {
    std::string ascii(label.begin(), label.end());
    if (ascii.starts_with("xn--") && !valid_ace_label(ascii)) return std::nullopt;
    return ascii;
  }
  // Each deviation character ends the piece before it, and that piece is mapped alone; the
  // character itself is appended unmapped, so a ß stays ß.
  std::wstring mapped, segment;
  for (wchar_t c : label) {
    if (!is_deviation(c)) {
      segment.push_back(c);
      continue;
    }
    auto part = map_segment(segment);
    if (!part) return std::nullopt;
    mapped += *part;
    mapped.push_back(c);
    segment.clear();
  }
  auto part = map_segment(segment);
  if (!part) return std::nullopt;
  mapped += *part;
  const std::u32string points = code_points(mapped);
  // When mapping leaves only ASCII, the label is returned without a prefix; each unit is then
  // below 0x80, so a unit-by-unit copy is exact.
  if (std::all_of(points.begin(), points.end(), [](char32_t c) { return c < 0x80; }))
    return std::string(mapped.begin(), mapped.end());
  auto encoded = punycode_encode(points);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  auto wide = widen(domain);
  if (!wide || wide->empty()) return std::nullopt;
  // Full stops of other scripts separate labels too.
  for (wchar_t& c : *wide)
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = L'.';
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = wide->find(L'.', start);
    // With no further dot, `dot - start` wraps and substr keeps the rest; an empty label, as after
    // a trailing dot, passes through as empty text.
    auto label = label_to_ascii(wide->substr(start, dot - start));
    if (!label) return std::nullopt;
    result += *label;
    if (dot == std::wstring::npos) break;
    result.push_back('.');
    start = dot + 1;
  }
  return result;
}

}  // namespace trellis::url_detail
