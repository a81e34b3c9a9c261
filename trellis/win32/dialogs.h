// The system's dialogs: a message box and the save-file and open-file
// dialogs. Each blocks the calling thread, which runs the dialog's own message
// loop meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "trellis/plugins/dialog.h"

namespace trellis::win32 {

// MessageBoxW with the information icon and no owner; true for OK.
bool message_box(const std::string& title, const std::string& text, MessageButtons buttons);

// IFileSaveDialog proposing `proposed_name`, asking before it replaces a
// file; the chosen path, or nothing when cancelled or when the dialog cannot
// be shown (`error`, when given, then receives the system's text).
std::optional<std::filesystem::path> save_file_dialog(const std::string& proposed_name,
                                                      std::string* error = nullptr);

// IFileOpenDialog for one existing file; its path, or nothing when cancelled
// or when the dialog cannot be shown (`error`, when given, then receives the
// system's text).
std::optional<std::filesystem::path> open_file_dialog(std::string* error = nullptr);

}  // namespace trellis::win32
