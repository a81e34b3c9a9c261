#include "client/utf8_lossy.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/path_text.h"

namespace norva::client {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t length;                  // whole sequence, lead byte included
  unsigned char second_lo, second_hi;  // the second byte's range narrows per lead
};

// Nothing (length 0) for a byte that can never start a sequence.
constexpr LeadRule lead_rule(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Bytes of the valid sequence at the start of `s`, or of its maximal invalid
// subpart as a negative count.
std::ptrdiff_t scan_sequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  const LeadRule rule = lead_rule(b0);
  if (rule.length == 0) return -1;
  std::size_t i = 1;
  for (; i < rule.length && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const bool ok =
        i == 1 ? (b >= rule.second_lo && b <= rule.second_hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -static_cast<std::ptrdiff_t>(i);
  }
  if (i < rule.length) return -static_cast<std::ptrdiff_t>(i);  // cut off by the end
  return static_cast<std::ptrdiff_t>(i);
}

// Bytes of the pure-ASCII run at the start of `s`, eight at a time: output
// lines are mostly ASCII, and such a run needs no per-byte decision.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::ptrdiff_t n = scan_sequence(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

std::string into_utf8_lossy(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  return decode_utf8_lossy(bytes);
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    bytes.remove_prefix(ascii_prefix(bytes));
    if (bytes.empty()) break;
    const std::ptrdiff_t n = scan_sequence(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string display_path(const std::filesystem::path& path) {
  return into_utf8_lossy(os::path_to_utf8(path));
}

}  // namespace norva::client
