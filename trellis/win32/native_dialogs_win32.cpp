// The platform's dialogs for the dialog plug-in: each dialog runs on a thread
// of its own, which sets up COM for itself, answers from there and ends. A
// dialog has no owner window, so every window stays usable meanwhile; and
// since no dialog runs inside another one's modal loop, each answers as soon
// as it is closed, whatever else is open.
#include <future>
#include <system_error>
#include <thread>

#include "trellis/app.h"
#include "trellis/platform.h"
#include "trellis/win32/dialogs.h"

namespace trellis {

namespace {

std::optional<ChosenFile> ask_save(const std::string& proposed) {
  if (auto path = win32::save_file_dialog(proposed)) return ChosenFile(std::move(*path));
  return std::nullopt;
}

// Shows a dialog on a new thread and replies from there; replies `none` at
// once, as a dialog that could not be shown, when no thread can be had.
template <class R>
void on_own_thread(std::function<R()> show, Dialogs::Reply<R> reply, R none) {
  try {
    std::thread([show = std::move(show), reply] { reply(show()); }).detach();
  } catch (const std::system_error&) {
    reply(std::move(none));
  }
}

// The same, for a caller that holds its thread until the answer comes.
template <class R>
R wait_on_own_thread(std::function<R()> show, R none) {
  auto answer = std::make_shared<std::promise<R>>();
  auto future = answer->get_future();
  on_own_thread<R>(
      std::move(show), [answer](R value) { answer->set_value(std::move(value)); }, std::move(none));
  return future.get();
}

}  // namespace

Dialogs native_dialogs(const AppHandle&, Dialogs::SaveBackend save, Dialogs::MessageBackend message,
                       Dialogs::OpenBackend open) {
  using Path = std::optional<std::filesystem::path>;
  Dialogs::Later later;
  if (!save) {
    later.save = [](const std::string& proposed, Dialogs::Reply<std::optional<ChosenFile>> reply) {
      on_own_thread<std::optional<ChosenFile>>([proposed] { return ask_save(proposed); },
                                               std::move(reply), std::nullopt);
    };
    save = [](const std::string& proposed) {
      return wait_on_own_thread<std::optional<ChosenFile>>(
          [proposed] { return ask_save(proposed); }, std::nullopt);
    };
  }
  if (!message) {
    later.message = [](const std::string& title, const std::string& text, MessageButtons buttons,
                       Dialogs::Reply<bool> reply) {
      on_own_thread<bool>([=] { return win32::message_box(title, text, buttons); },
                          std::move(reply), false);
    };
    message = [](const std::string& title, const std::string& text, MessageButtons buttons) {
      return wait_on_own_thread<bool>([=] { return win32::message_box(title, text, buttons); },
                                      false);
    };
  }
  if (!open) {
    later.open = [](Dialogs::Reply<Path> reply) {
      on_own_thread<Path>([] { return win32::open_file_dialog(); }, std::move(reply), std::nullopt);
    };
    open = [] {
      return wait_on_own_thread<Path>([] { return win32::open_file_dialog(); }, std::nullopt);
    };
  }
  return Dialogs(std::move(save), std::move(message), std::move(open), std::move(later));
}

}  // namespace trellis
