// Which addresses the export command will download from.
#pragma once

#include "trellis/url.h"

namespace norva::client {

// Refusal shown when an address fails the test below.
inline constexpr const char* kNotLocalExport = "只允许保存本地服务导出的文件。";

// True only for a plain "http" URL whose written host is exactly
// "127.0.0.1", "localhost" or "[::1]"; port, user information, path, query
// and fragment do not matter. Pure.
bool is_local_export_address(const trellis::Url& url);

}  // namespace norva::client
