// Downloading an export to a file: one HTTP GET, streamed to disk.
#pragma once

#include <expected>
#include <filesystem>

#include "client/export/export_error.h"
#include "os/file_system.h"
#include "trellis/url.h"

namespace norva::client {

// Sends one GET for `url` with a client made for this call (see http_get())
// and decides on each answer's head: 301, 302, 303, 307 and 308 with a
// Location are followed to http or https addresses, up to 10 one after the
// other; any other status outside 200..299 fails at once, its body unread.
// The body of a 2xx answer is streamed into a temporary file beside `target`
// that replaces `target` only when the whole body is on disk; a `target`
// that exists but is no regular file (a named pipe, a device) is written
// through instead. Except for such a target, on any failure nothing is left
// at `target` that was not there before and no temporary file remains; a
// failing status creates no file at all.
// The file is written through `fs`. Blocks the calling thread for the whole
// transfer; thread-safe as far as `fs` is.
std::expected<void, ExportError> download_to_file(const trellis::Url& url,
                                                  const std::filesystem::path& target,
                                                  os::FileSystem& fs = os::real_file_system());

}  // namespace norva::client
