/*
 * Converts configuration text into values: log levels, reasoning modes, booleans, home-relative
 * paths and CORS origin lists, plus the level and mode names. parse_log_level matches against
 * to_string, so those names are the only words it takes. split_cors_origins calls next_cors_origin
 * on one view until it reports nothing, each call consuming a piece.
 */
#include "serve/modules/config/values.h"

#include <array>
#include <utility>

#include "os/path_text.h"
#include "serve/modules/config/text.h"

namespace norva::config {

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "error";
    case LogLevel::warn:
      return "warn";
    case LogLevel::info:
      return "info";
    case LogLevel::debug:
      return "debug";
    case LogLevel::trace:
      return "trace";
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer.
  return "info";
}

std::string_view to_string(AgentReasoningMode mode) {
  switch (mode) {
    case AgentReasoningMode::high:
      return "high";
    case AgentReasoningMode::medium:
      return "medium";
    case AgentReasoningMode::low:
      return "low";
  }
  return "medium";
}

std::optional<std::string> trim_non_empty(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*text);
  // Whitespace-only text such as "  " gives no text, the same as none; " a " gives "a".
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::filesystem::path expand_home(const std::filesystem::path& path,
                                  const std::filesystem::path& home) {
  // Markers are matched on the UTF-8 text and need a forward slash: "~/logs" gives home joined
  // with "logs", while "~user" or "~\logs" is returned as given.
  const std::string text = os::path_to_utf8(path);
  if (text == "~" || text == "$HOME" || text == "${HOME}") return home;
  for (std::string_view prefix : {"$HOME/", "${HOME}/", "~/"}) {
    if (text.starts_with(prefix)) return home / os::path_from_utf8(text.substr(prefix.size()));
  }
  return path;
}

std::expected<LogLevel, ConfigError> parse_log_level(std::string_view text) {
  static constexpr std::array kLevels{LogLevel::error, LogLevel::warn, LogLevel::info,
                                      LogLevel::debug, LogLevel::trace};
  const std::string folded = fold_ascii_case(text);
  for (LogLevel level : kLevels) {
    // So "WARN" gives warn, but " warn" fails.
    if (folded == to_string(level)) return level;
  }
  return std::unexpected<ConfigError>(ConfigError::InvalidLogLevel{std::string(text)});
}

std::expected<bool, ConfigError> parse_bool_setting(std::string_view name, std::string_view text) {
  const std::string folded = fold_ascii_case(text);
  if (folded == "1" || folded == "true" || folded == "yes") return true;
  if (folded == "0" || folded == "false" || folded == "no") return false;
  return std::unexpected<ConfigError>(
      ConfigError::InvalidBool{std::string(name), std::string(text)});
}

std::expected<AgentReasoningMode, ConfigError> parse_reasoning_mode(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, AgentReasoningMode>, 5> kWords{{
      {"high", AgentReasoningMode::high},
      {"medium", AgentReasoningMode::medium},
      {"low", AgentReasoningMode::low},
      {"all-medium", AgentReasoningMode::high},
      {"partial-medium", AgentReasoningMode::medium},
  }};
  // With the trim and fold, " All-Medium " matches all-medium and gives high.
  const std::string folded = fold_ascii_case(trim_white_space(text));
  for (const auto& [word, mode] : kWords) {
    if (folded == word) return mode;
  }
  return std::unexpected<ConfigError>(ConfigError::InvalidReasoningMode{std::string(text)});
}

std::optional<std::string> next_cors_origin(std::string_view& rest) {
  // Traced on "a, ,b,": returns a, then skips the blank piece and returns b. The next call takes
  // the empty piece after the last comma, sets rest to null and returns nothing.
  while (rest.data() != nullptr) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    // A null view marks "used up", so a trailing comma still yields its
    // (empty) last piece and the loop ends after it.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::string_view trimmed = trim_white_space(piece);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::vector<std::string> split_cors_origins(std::string_view text) {
  std::vector<std::string> origins;
  // A null view becomes an empty non-null one, since next_cors_origin reads null as already used
  // up; the result is no origins either way.
  std::string_view rest = text.data() == nullptr ? std::string_view("") : text;
  while (auto origin = next_cors_origin(rest)) origins.push_back(std::move(*origin));
  return origins;
}

}  // namespace norva::config
