/*
 * Accepts log records and discards them, ignoring every argument.
 */
#include "trellis/acl/log.h"

namespace trellis {

void log_facade(LogLevel, std::string_view, std::string_view) {}

}  // namespace trellis
