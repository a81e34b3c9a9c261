// The one conversion between text and paths. The rest of the code holds text
// as UTF-8; a std::filesystem::path made from a std::string would instead be
// read in the C library's narrow encoding on Windows (mingw-w64 takes each
// byte as one character), so every place where text becomes a path, or a
// path becomes text, goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace os {

// UTF-8 text as a path. POSIX: the bytes as they are. Windows: UTF-16, with
// U+FFFD for bytes that are no UTF-8.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as text. POSIX: the bytes as they are (which need not be UTF-8).
// Windows: UTF-8, with U+FFFD for a lone surrogate. Never throws, unlike
// path::string().
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace os
