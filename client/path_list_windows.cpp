// Windows path lists: kept as plain logic so they are tested on every
// platform; a Windows build chooses them in platform_path_rules().
#include <cctype>

#include "client/path_list.h"

namespace norva::client {
namespace {

// Each quote flips a state in which ";" is plain text, and the quote itself never reaches an
// entry. So a;"b;c" gives "a" and "b;c", and an unmatched quote runs to the end of the list.
std::vector<std::string> split_windows(std::string_view list) {
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (const char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back() += c;
    }
  }
  return entries;
}

std::optional<std::string> join_windows(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& entry : entries) {
    // Split reads every quote as a toggle, so an entry holding one could not come back intact, and
    // the join fails.
    if (entry.find('"') != std::string::npos) return std::nullopt;
    if (&entry != &entries.front()) out += ';';
    const bool quote = entry.find(';') != std::string::npos;
    // Quoting keeps a ";" inside the entry when split reads the list back.
    out += quote ? '"' + entry + '"' : entry;
  }
  return out;
}

// Two paths are the same when prefix, rootedness and parts all match. The parts view the text
// given to parse_windows, so a WindowsPath must not outlive that text.
struct WindowsPath {
  std::string prefix;  // kind and its text; drive letters upper-cased
  bool rooted = false;
  std::vector<std::string_view> parts;
  bool operator==(const WindowsPath&) const = default;
};

bool is_drive(std::string_view s) {
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Cuts the first component off `rest`, the separator after it too.
std::string_view take_part(std::string_view& rest, bool verbatim) {
  // Verbatim paths split only at a backslash, so a "/" there stays inside a component.
  const std::size_t end = verbatim ? rest.find('\\') : rest.find_first_of("\\/");
  const std::string_view part = rest.substr(0, end);
  // Without a separator the whole rest is the part and rest becomes empty, which ends the loop in
  // parse_windows.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return part;
}

std::string drive_prefix(std::string_view kind, char letter) {
  return std::string(kind) + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// Splits off a drive, share or device prefix; answers the text after it.
std::string_view parse_prefix(std::string_view s, WindowsPath& path, bool& verbatim) {
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  // "c:\x" and "C:/x" both give prefix "disk:C" with rooted parts ["x"], while "C:x" stays
  // relative, since rest "x" starts with no separator.
  if (is_drive(s)) {
    path.prefix = drive_prefix("disk:", s[0]);
    return s.substr(2);
  }
  if (s.starts_with("\\\\?\\")) {
    verbatim = path.rooted = true;
    std::string_view rest = s.substr(4);
    if (rest.starts_with("UNC\\")) {
      rest.remove_prefix(4);
      // "\\?\UNC\srv\sh\x" gives prefix "verbatim-unc:srv\sh" and parts ["x"]. Server and share
      // keep their case, like every part.
      path.prefix = "verbatim-unc:" + std::string(take_part(rest, true));
      path.prefix += '\\' + std::string(take_part(rest, true));
    } else if (is_drive(rest)) {
      path.prefix = drive_prefix("verbatim-disk:", rest[0]);
      rest.remove_prefix(2);
      // A verbatim drive is rooted only when a backslash follows "C:".
      path.rooted = rest.starts_with('\\');
    } else {
      path.prefix = "verbatim:" + std::string(take_part(rest, true));
    }
    return rest;
  }
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    path.rooted = true;
    std::string_view rest = s.substr(2);
    // "\\.\name" is a device path. Any other pair of leading separators is read as a UNC server
    // and share.
    if (rest.size() >= 2 && rest[0] == '.' && is_sep(rest[1])) {
      rest.remove_prefix(2);
      path.prefix = "device:" + std::string(take_part(rest, false));
    } else {
      path.prefix = "unc:" + std::string(take_part(rest, false));
      path.prefix += '\\' + std::string(take_part(rest, false));
    }
    return rest;
  }
  return s;
}

WindowsPath parse_windows(std::string_view s) {
  WindowsPath path;
  bool verbatim = false;
  std::string_view rest = parse_prefix(s, path, verbatim);
  const bool relative = !path.rooted && !(rest.starts_with('\\') || rest.starts_with('/'));
  // A path without a rooting prefix is still rooted when its rest starts with a separator.
  path.rooted = path.rooted || !relative;
  bool first = true;
  while (!rest.empty()) {
    const std::string_view part = take_part(rest, verbatim);
    // Empty parts always drop. A "." stays in a verbatim path, or as the first part of a relative
    // one, so ".\bin" differs from "bin" but "a\.\b" equals "a/b".
    const bool keep_dot = verbatim || (relative && first);
    if (!part.empty() && (part != "." || keep_dot)) path.parts.push_back(part);
    first = false;
  }
  return path;
}

bool same_windows(std::string_view a, std::string_view b) {
  return parse_windows(a) == parse_windows(b);
}

}  // namespace

const PathListRules kWindowsPathRules = {split_windows, join_windows, same_windows};

}  // namespace norva::client
