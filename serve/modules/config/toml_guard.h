#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "serve/modules/config/toml_error.h"

namespace norva::config {

// How deep tables and arrays may nest, counting every part of a dotted key
// or table header; the TOML library recurses once per level.
inline constexpr std::size_t kMaxTomlDepth = 256;

// Refuses, before the TOML library sees it, a document that the library
// cannot be trusted with: nesting deeper than kMaxTomlDepth (the library
// would exhaust the stack), or a character outside ASCII where the library
// asks whether it is white space (for some characters that question has no
// defined answer in the library). Outside strings and comments no such
// character is valid TOML anyway; after a backslash in a string, or in what
// the library reads as one number or date (quotes included), neither.
// Text that the library takes as it is gives nothing. `text` is UTF-8.
std::optional<TomlError> check_toml_shape(std::string_view text);

}  // namespace norva::config
