// Status codes as the export command writes them in its failure text.
#pragma once

#include <string>
#include <string_view>

namespace norva::client {

// The reason phrase for `code`, or empty when there is none in the table.
std::string_view reason_phrase(long code);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string render_status(long code);

}  // namespace norva::client
