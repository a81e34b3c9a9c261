// The file-system path that a save dialog's answer stands for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norva::client {

// Refusal when the dialog answered a URL that maps to no path.
inline constexpr const char* kInvalidSavePath = "保存路径无效：URL is not a valid path";

// The path, as the platform writes it, of a "file" URL whose host is empty or
// "localhost", with its percent-encoding decoded; nothing for any other URL
// and for a URL whose path names no file there (see the two rules below).
// Pure.
std::optional<std::filesystem::path> path_of_file_url(std::string_view url);

// The POSIX rule: the URL's decoded path as it is, "file:///tmp/a%20b" giving
// "/tmp/a b"; nothing when it holds a NUL byte (no file can have that name).
std::optional<std::string> posix_path_of_file_url(std::string_view url);

// The Windows rule, in UTF-8: the path must begin with a drive letter and a
// colon, "file:///C:/Users/a%20b" giving "C:\Users\a b" and "file:///C:" the
// drive's root "C:\"; nothing for a path without a drive, and when the decoded
// path holds a NUL or is no UTF-8 (Windows names are Unicode text).
std::optional<std::string> windows_path_of_file_url(std::string_view url);

}  // namespace norva::client
