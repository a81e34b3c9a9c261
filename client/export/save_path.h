// The file-system path that a save dialog's answer stands for.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace norva::client {

// Refusal when the dialog answered a URL that maps to no path.
inline constexpr const char* kInvalidSavePath = "保存路径无效：URL is not a valid path";

// The path of a "file" URL whose host is empty or "localhost", with its
// percent-encoding decoded; nothing for any other URL, and nothing when the
// decoded path holds a NUL byte (no file can have that name). Pure.
std::optional<std::filesystem::path> path_of_file_url(std::string_view url);

}  // namespace norva::client
