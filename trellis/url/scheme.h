// Special schemes and their default ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trellis::url_detail {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

inline constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// The entry for `scheme`, or null when the scheme is not special.
constexpr const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

}  // namespace trellis::url_detail
