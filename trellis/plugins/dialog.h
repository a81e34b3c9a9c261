// The native-dialog plug-in: a save-file dialog, an open-file dialog and a
// message box, without an owner window and each answering on its own (from
// the main loop on GTK, from a thread of the dialog's own on Windows), plus
// the page commands "message", "save" and "open" and the page script that
// replaces alert() and confirm(). Waiting for a person holds no thread of
// the application: tasks await the answer, page commands are answered when
// it comes.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "trellis/plugin.h"

namespace trellis {

class AppHandle;

enum class MessageButtons { Ok, OkCancel };

// The URL of a location that the desktop reaches outside the file system (a
// remote share, say), as a file dialog answers it.
struct FileUrl {
  std::string href;
  bool operator==(const FileUrl&) const = default;
};

// A file that a save dialog answers: its path, or the URL of a location that
// has none. Callers decide what to do with a URL.
using ChosenFile = std::variant<std::filesystem::path, FileUrl>;

// Application state added by the plug-in; looked up as app.state<Dialogs>().
// Tests may replace the backends.
class Dialogs {
 public:
  using SaveBackend = std::function<std::optional<ChosenFile>(const std::string& proposed_name)>;
  using OpenBackend = std::function<std::optional<std::filesystem::path>()>;
  using MessageBackend = std::function<bool(const std::string& title, const std::string& text,
                                            MessageButtons buttons)>;
  // Dialogs that answer later: each calls its reply once, on any thread.
  template <class R>
  using Reply = std::function<void(R)>;
  struct Later {
    std::function<void(const std::string& proposed_name, Reply<std::optional<ChosenFile>>)> save;
    std::function<void(const std::string& title, const std::string& text, MessageButtons,
                       Reply<bool>)>
        message;
    std::function<void(Reply<std::optional<std::filesystem::path>>)> open;
  };
  // A dialog missing from `later` is its blocking backend, answering at once.
  Dialogs(SaveBackend save, MessageBackend message, OpenBackend open = {}, Later later = {});

  // The same dialogs, answered later through `reply`; they return at once.
  void ask_save_file(const std::string& proposed_name,
                     Reply<std::optional<ChosenFile>> reply) const;
  void ask_open_file(Reply<std::optional<std::filesystem::path>> reply) const;
  void ask_message(const std::string& title, const std::string& text, MessageButtons buttons,
                   Reply<bool> reply) const;
  // For tasks of the async runtime: the task waits for the answer without
  // holding a worker.
  asio::awaitable<std::optional<ChosenFile>> await_save_file(std::string proposed_name) const;
  asio::awaitable<bool> await_message(std::string title, std::string text,
                                      MessageButtons buttons = MessageButtons::Ok) const;

  // Blocking forms, for callers that may hold their thread (tests):
  // Save-file dialog proposing `proposed_name`, asking before it replaces a
  // file; the chosen file, or nothing when cancelled. Blocks the caller.
  std::optional<ChosenFile> save_file(const std::string& proposed_name) const;
  // Open-file dialog; the chosen file, or nothing when cancelled.
  std::optional<std::filesystem::path> open_file() const;
  // Message box with the information icon, no owner window; true for OK
  // (false for Cancel or when the box is closed otherwise).
  bool message(const std::string& title, const std::string& text,
               MessageButtons buttons = MessageButtons::Ok) const;

 private:
  SaveBackend save_;
  MessageBackend message_;
  OpenBackend open_;
  Later later_;
};

// Makes the dialogs once the application exists; the platform's own
// (trellis::native_dialogs) in programs.
using NativeDialogs = Dialogs (*)(const AppHandle& app, Dialogs::SaveBackend save,
                                  Dialogs::MessageBackend message, Dialogs::OpenBackend open);

// The plug-in with the dialogs that `native` makes.
std::unique_ptr<Plugin> dialog_plugin(NativeDialogs native);

// The plug-in with fixed backends (tests); a backend not given answers as a
// cancelled dialog does.
std::unique_ptr<Plugin> dialog_plugin(Dialogs::SaveBackend save, Dialogs::MessageBackend message,
                                      Dialogs::OpenBackend open = {});

}  // namespace trellis
