// Turning raw bytes (a child's output, a path on a file system that allows
// any bytes) into text that is valid UTF-8 for the log and the terminal.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norva::client {

// Copies `bytes`, replacing each maximal invalid subpart with one U+FFFD (the
// substitution the Unicode Standard recommends). Valid input comes back as it is.
std::string decode_utf8_lossy(std::string_view bytes);

// The same, taking `bytes` over: valid input is handed back without a copy,
// so a long line costs its own size once.
std::string into_utf8_lossy(std::string bytes);

// Whether `bytes` is valid UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

// A path's text as shown to people: its UTF-8 text, or on POSIX its bytes
// decoded as above.
std::string display_path(const std::filesystem::path& path);

}  // namespace norva::client
