// The platform's dialogs for the dialog plug-in: the message box and the
// save-file and open-file dialogs run on the main thread, whose modal loop
// keeps every window alive meanwhile.
#include "trellis/app.h"
#include "trellis/platform.h"
#include "trellis/win32/dialogs.h"

namespace trellis {

namespace {

std::optional<ChosenFile> ask_save(const std::string& proposed) {
  if (auto path = win32::save_file_dialog(proposed)) return ChosenFile(std::move(*path));
  return std::nullopt;
}

}  // namespace

Dialogs native_dialogs(const AppHandle& app, Dialogs::SaveBackend save,
                       Dialogs::MessageBackend message, Dialogs::OpenBackend open) {
  Dialogs::Later later;
  if (!save) {
    later.save = [app](const std::string& proposed,
                       Dialogs::Reply<std::optional<ChosenFile>> reply) {
      app.run_on_main([proposed, reply] { reply(ask_save(proposed)); });
    };
    // Nothing once the loop has ended before the dialog could show.
    save = [app](const std::string& proposed) {
      std::optional<ChosenFile> chosen;
      app.run_on_main_sync([&] { chosen = ask_save(proposed); });
      return chosen;
    };
  }
  if (!message) {
    later.message = [app](const std::string& title, const std::string& text, MessageButtons buttons,
                          Dialogs::Reply<bool> reply) {
      app.run_on_main([=] { reply(win32::message_box(title, text, buttons)); });
    };
    message = [app](const std::string& title, const std::string& text, MessageButtons buttons) {
      bool ok = false;
      app.run_on_main_sync([&] { ok = win32::message_box(title, text, buttons); });
      return ok;
    };
  }
  if (!open) {
    later.open = [app](Dialogs::Reply<std::optional<std::filesystem::path>> reply) {
      app.run_on_main([reply] { reply(win32::open_file_dialog()); });
    };
    // Nothing once the loop has ended before the dialog could show.
    open = [app] {
      std::optional<std::filesystem::path> chosen;
      app.run_on_main_sync([&] { chosen = win32::open_file_dialog(); });
      return chosen;
    };
  }
  return Dialogs(std::move(save), std::move(message), std::move(open), std::move(later));
}

}  // namespace trellis
