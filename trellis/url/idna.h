// The system's IDNA conversion: libidn2 on Linux, IdnToAscii on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellis::url_detail {

// ToASCII of a lower-case UTF-8 domain (non-transitional processing, input
// normalised to NFC), or nothing when the system's converter refuses it.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace trellis::url_detail
