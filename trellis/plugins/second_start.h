// What a second start of an application hands to its first instance, and
// its wire form, the same on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

struct SecondStart {
  std::vector<std::string> args;  // the command line, the program first
  std::string cwd;
  friend bool operator==(const SecondStart&, const SecondStart&) = default;
};

// Wire form: the folder and each argument, each followed by a NUL (none of
// them can hold one). decode answers nothing for malformed bytes.
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view bytes);

}  // namespace trellis
