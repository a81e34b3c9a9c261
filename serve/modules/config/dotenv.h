#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "serve/modules/config/environment.h"

namespace norva::config {

struct DotenvEntry {
  std::string name;
  std::string value;

  friend bool operator==(const DotenvEntry&, const DotenvEntry&) = default;
};

// One line of a ".env" file: `NAME=VALUE`, optionally after `export `.
// Values may be bare (a " #" starts a comment, trailing blanks dropped),
// 'single-quoted' (taken literally) or "double-quoted" (\n \t \r \\ \" \$
// escapes). Nothing for blank lines, comments and malformed lines.
std::optional<DotenvEntry> parse_dotenv_line(std::string_view line);

// The ".env" regular file in `start` or its nearest ancestor that has one.
// Nothing when none is found or a folder cannot be examined.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Finds ".env" from the current folder and sets every variable it defines
// that `env` does not already hold with a valid UTF-8 value. Malformed lines
// are skipped; a missing or unreadable file changes nothing. Never fails.
void load_dotenv(Environment& env);

}  // namespace norva::config
