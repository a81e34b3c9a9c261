// The native-dialog plug-in: a blocking save-file dialog and a blocking
// message box, callable from any thread but the main one (they run on the main
// thread while the caller waits), plus the page commands "message", "save"
// and "open" and the page script that replaces alert() and confirm().
#pragma once

#include "trellis/plugin.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trellis {

enum class MessageButtons { Ok, OkCancel };

// Application state added by the plug-in; looked up as app.state<Dialogs>().
// Tests may replace the two backends.
class Dialogs {
 public:
  using SaveBackend =
      std::function<std::optional<std::filesystem::path>(const std::string& proposed_name)>;
  using MessageBackend = std::function<bool(const std::string& title, const std::string& text,
                                            MessageButtons buttons)>;
  Dialogs(SaveBackend save, MessageBackend message);
  // Save-file dialog proposing `proposed_name`, asking before it replaces a
  // file; the chosen path, or nothing when cancelled. Blocks the caller.
  std::optional<std::filesystem::path> save_file(const std::string& proposed_name) const;
  // Message box with the information icon, no owner window; true for OK.
  bool message(const std::string& title, const std::string& text,
               MessageButtons buttons = MessageButtons::Ok) const;

 private:
  SaveBackend save_;
  MessageBackend message_;
};

// With no backends given, the GTK dialogs are used.
std::unique_ptr<Plugin> dialog_plugin(Dialogs::SaveBackend save = {},
                                      Dialogs::MessageBackend message = {});

}  // namespace trellis
