// Downloading an export to a file: one HTTP GET, streamed to disk.
#pragma once

#include <expected>
#include <filesystem>

#include "client/export/export_error.h"
#include "trellis/url.h"

namespace norva::client {

// Sends one GET for `url` with a client made for this call (only the default
// "Accept: */*" header, no content coding, no time limits, up to 10
// redirects to http or https addresses, no proxy) and, once a status from
// 200 to 299 has arrived, streams the body into a temporary file beside
// `target` that replaces `target` only when the whole body is on disk.
// On any failure nothing is left at `target` that was not there before and
// no temporary file remains; a failing status creates no file at all.
// Blocks the calling thread for the whole transfer; thread-safe.
std::expected<void, ExportError> download_to_file(const trellis::Url& url,
                                                  const std::filesystem::path& target);

}  // namespace norva::client
