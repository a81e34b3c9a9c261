// Trellis's log facade: records that the shell and its plug-ins offer about
// themselves. No logger is attached, so every record is dropped.
#pragma once

#include <string_view>

namespace trellis {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Offers one record under `target` (e.g. "trellis::image"); never fails.
void log_facade(LogLevel level, std::string_view target, std::string_view message);

}  // namespace trellis
