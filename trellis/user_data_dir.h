// The user's own data folder, the base of every application's local data
// (the XDG data home here, the local application-data known folder on
// Windows). One implementation per platform.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace trellis {

// The folder; an error text when the environment names none.
std::expected<std::filesystem::path, std::string> user_data_dir();

}  // namespace trellis
