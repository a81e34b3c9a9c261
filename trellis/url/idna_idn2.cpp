/*
 * Converts through libidn2 with non-transitional processing and NFC input, copies the result and
 * frees libidn2's buffer; any other status gives nothing.
 */
#include <idn2.h>

#include "trellis/url/idna.h"

namespace trellis::url_detail {

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  char* out = nullptr;
  const std::string input(domain);
  int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return std::nullopt;
  std::string result(out);
  idn2_free(out);
  return result;
}

}  // namespace trellis::url_detail
