#pragma once

#include <filesystem>
#include <string_view>

namespace norva::config {

// Fixed when the program is built (generated into the build tree).

// The built-in "norva.prod.toml" text, byte for byte, with the maker's
// endpoints of this build.
std::string_view embedded_config_text();

// The maker's content-delivery base URL: the default of `cdn_base_url`.
std::string_view default_cdn_base_url();

// This module's source folder, where the first configuration candidate is
// looked up ("../../assert/config/norva.prod.toml" below it).
std::filesystem::path module_source_dir();

}  // namespace norva::config
