#include <fmt/format.h>

#include <utility>

#include "trellis/url/encode.h"
#include "trellis/url/ip.h"

namespace trellis::url_detail {

namespace {

int hex_digit(char c) { return is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10; }

// Reads the dotted quad that ends an IPv6 address into two pieces.
bool parse_embedded_ipv4(std::string_view in, std::size_t& p, Ipv6Pieces& address,
                         std::size_t& piece) {
  int numbers_seen = 0;
  while (p < in.size()) {
    if (numbers_seen > 0) {
      if (in[p] != '.' || numbers_seen >= 4) return false;
      ++p;
    }
    if (p >= in.size() || !is_ascii_digit(in[p])) return false;
    int value = -1;
    for (; p < in.size() && is_ascii_digit(in[p]); ++p) {
      if (value == 0) return false;  // no leading zeros
      value = (value < 0 ? 0 : value * 10) + (in[p] - '0');
      if (value > 255) return false;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

}  // namespace

std::optional<Ipv6Pieces> parse_ipv6(std::string_view in) {
  Ipv6Pieces address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  if (!in.empty() && in[0] == ':') {
    if (in.size() < 2 || in[1] != ':') return std::nullopt;
    p = 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    for (; length < 4 && p < in.size() && is_ascii_hex_digit(in[p]); ++p, ++length) {
      value = value * 16 + hex_digit(in[p]);
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      if (!parse_embedded_ipv4(in, p, address, piece)) return std::nullopt;
      break;
    }
    if (p < in.size() && in[p] == ':') {
      if (++p == in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Pieces& address) {
  // The first longest run of at least two zero pieces is compressed.
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) best_start = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace trellis::url_detail
