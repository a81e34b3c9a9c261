/*
 * Turns lines of a .env file into name/value pairs and loads them into an Environment. load_dotenv
 * asks env for the current folder, and find_dotenv climbs from there to the nearest folder holding
 * a regular .env file. Each line then goes through parse_dotenv_line, which strips an optional
 * export prefix, reads the name and hands the text after = to parse_value. parse_value picks a
 * reader from the value's first character, and a reader's empty result makes the line skipped.
 */
#include "serve/modules/config/dotenv.h"

#include <fstream>
#include <sstream>

#include "serve/modules/config/text.h"

namespace norva::config {
namespace {

// Names start with a letter or underscore, so 1A=x is malformed.
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// After a closing quote only blanks and a comment may follow.
bool only_comment_left(std::string_view rest) {
  rest = skip_blanks(rest);
  return rest.empty() || rest.front() == '#';
}

std::optional<std::string> unescape(char c) {
  switch (c) {
    case 'n':
      return "\n";
    case 't':
      return "\t";
    case 'r':
      return "\r";
    case '\\':
      return "\\";
    case '"':
      return "\"";
    case '$':
      return "$";
    default:
      return std::nullopt;
  }
}

// Reading starts after the opening quote at index 0, so "a\tb" # note yields a, a tab and b. A
// backslash as the last character, an escape unescape does not list, a missing closing quote, or
// anything but a comment after the quote all give nothing.
std::optional<std::string> double_quoted(std::string_view s) {
  std::string value;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"')
      return only_comment_left(s.substr(i + 1)) ? std::optional(value) : std::nullopt;
    if (s[i] != '\\') {
      value += s[i];
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    auto escaped = unescape(s[i]);
    if (!escaped) return std::nullopt;
    value += *escaped;
  }
  return std::nullopt;  // unterminated
}

// There are no escapes, so the first quote after the opening one closes the value; 'it''s' fails
// because 's' is left after it.
std::optional<std::string> single_quoted(std::string_view s) {
  const std::size_t close = s.find('\'', 1);
  if (close == std::string_view::npos || !only_comment_left(s.substr(close + 1))) {
    return std::nullopt;
  }
  return std::string(s.substr(1, close - 1));
}

std::optional<std::string> bare(std::string_view s) {
  std::size_t end = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A # starts a comment only at the start or after a blank: A=x#y keeps x#y, A=x #y gives x,
    // and A=#y gives an empty value.
    if (s[i] == '#' && (i == 0 || is_blank(s[i - 1]))) {
      end = i;
      break;
    }
  }
  std::string_view value = s.substr(0, end);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  // A quote inside a bare value makes the line malformed instead of being kept literally.
  if (value.find_first_of("\"'") != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> parse_value(std::string_view s) {
  if (s.starts_with('"')) return double_quoted(s);
  if (s.starts_with('\'')) return single_quoted(s);
  return bare(s);
}

}  // namespace

std::optional<DotenvEntry> parse_dotenv_line(std::string_view line) {
  // load_dotenv reads in binary mode, so a line from a CRLF file still ends in a carriage return
  // here.
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = skip_blanks(line);
  // A NUL could not reach the environment intact: the line counts as malformed.
  if (line.empty() || line.front() == '#' || !is_valid_utf8(line) ||
      line.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The prefix counts only when a blank follows it, so export=1 sets a variable named export and
  // exportA=1 one named exportA.
  if (line.starts_with("export") && line.size() > 6 && is_blank(line[6])) {
    line = skip_blanks(line.substr(6));
  }
  std::size_t name_end = 0;
  if (line.empty() || !is_name_start(line.front())) return std::nullopt;
  while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
  const std::string_view name = line.substr(0, name_end);
  std::string_view rest = skip_blanks(line.substr(name_end));
  if (!rest.starts_with('=')) return std::nullopt;
  auto value = parse_value(skip_blanks(rest.substr(1)));
  if (!value) return std::nullopt;
  return DotenvEntry{std::string(name), std::move(*value)};
}

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::filesystem::path folder = start;
  while (true) {
    std::error_code error;
    const std::filesystem::path candidate = folder / ".env";
    const auto status = std::filesystem::status(candidate, error);
    // A missing .env only moves the search up a folder; any other error ends the search with
    // nothing.
    if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
    if (std::filesystem::is_regular_file(status)) return candidate;
    // A path with nothing below its root, such as /, is the last folder examined.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

void load_dotenv(Environment& env) {
  const auto current = env.current_dir();
  if (!current) return;
  const auto file = find_dotenv(*current);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    const auto entry = parse_dotenv_line(line);
    if (!entry) continue;
    // Names already holding valid UTF-8 are left alone; if env reads back what set stores, a name
    // repeated in the file keeps its first value.
    if (unicode_var(env, entry->name)) continue;
    env.set(entry->name, entry->value);
  }
}

}  // namespace norva::config
