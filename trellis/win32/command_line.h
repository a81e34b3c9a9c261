// Windows command lines: one text that the started program splits again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trellis::win32 {

// One argument written so that the C runtime's splitter (and
// CommandLineToArgvW) gives it back unchanged: quoted when it is empty or
// holds a blank, tab or quote; backslashes doubled only before a quote.
std::wstring quote_argument(std::wstring_view argument);

// The program and its arguments, each quoted, separated by blanks.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// An environment block (NAME=value entries, each ended by NUL, then NUL) of
// `base` with `overrides` set over it; names compare without case, as the
// system does, and a later override wins.
std::wstring environment_block(const std::vector<std::wstring>& base,
                               const std::vector<std::pair<std::wstring, std::wstring>>& overrides);

}  // namespace trellis::win32
