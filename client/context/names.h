// Names that several parts of the client must agree on, written once.
#pragma once

#include <string_view>

namespace norva::context {

// The application's identifier: it names the application's local data
// folder and its single instance, and on Windows the taskbar's group.
inline constexpr std::string_view kIdentifier = "com.norva.desktop";

// The client's only window; the capability speaks of it by this label too.
inline constexpr std::string_view kMainWindow = "main";

// The page command that saves an export.
inline constexpr std::string_view kSaveExportArchive = "save_export_archive";

// The local service's program, shipped beside the client.
inline constexpr std::string_view kServiceName = "norva";

}  // namespace norva::context
