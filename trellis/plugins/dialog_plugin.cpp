/*
 * Builds the dialog plug-in and the Dialogs state it shares with the application.
 * DialogPlugin::initialize makes one Dialogs, from the native factory when given or else from
 * fixed backends, and stores it as application state; handle_command reads the page's arguments,
 * asks that Dialogs and resolves the command from the reply. Each ask_* method hands the reply to
 * a later dialog when one is set, otherwise it runs the blocking backend and replies at once; the
 * await_* forms wrap these so a coroutine resumes on its own executor.
 */
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "os/path_text.h"
#include "trellis/app.h"
#include "trellis/plugins/dialog.h"
#include "trellis/runtime/runtime.h"
#include "trellis/url/encode.h"

namespace trellis {

namespace {

// alert() returns at once; confirm() answers a promise, false also when the
// box could not be shown.
constexpr const char* kPageScript = R"js((function () {
  function text(message) { return message === undefined ? "" : String(message); }
  window.alert = function (message) {
    window.__TRELLIS__.invoke("plugin:dialog|message", { message: text(message) });
  };
  window.confirm = function (message) {
    return window.__TRELLIS__
      .invoke("plugin:dialog|message", { message: text(message), buttons: "OkCancel" })
      .then(function (answer) { return answer === "Ok"; }, function () { return false; });
  };
})();)js";

// An optional string argument, at the top level or inside "options".
std::optional<std::string> optional_text(const CommandCall& call, const char* key) {
  // Arguments that are not a JSON object give nothing for every key.
  const auto* args = std::get_if<nlohmann::json>(&call.args());
  if (!args || !args->is_object()) return std::nullopt;
  const nlohmann::json* options = args->contains("options") ? &args->at("options") : nullptr;
  // The top level is searched first, so {"title":"A","options":{"title":"B"}} gives "A"; a value
  // that is not a string counts as absent.
  for (const nlohmann::json* where : {args, options}) {
    if (where && where->is_object() && where->contains(key) && where->at(key).is_string())
      return where->at(key).get<std::string>();
  }
  return std::nullopt;
}

// A path as a page reads it: UTF-8 with U+FFFD for what is no Unicode (raw
// bytes of a POSIX name, a lone surrogate of a Windows one), which JSON text
// cannot carry and the path's own conversion refuses with an exception.
std::string path_text(const std::filesystem::path& path) {
  return url_detail::to_valid_utf8(os::path_to_utf8(path));
}

// Null for a cancelled dialog, the href for a location without a path, else the path's text.
nlohmann::json path_answer(const std::optional<ChosenFile>& chosen) {
  if (!chosen) return nullptr;
  if (const auto* url = std::get_if<FileUrl>(&*chosen)) return url->href;
  return path_text(std::get<std::filesystem::path>(*chosen));
}

class DialogPlugin : public Plugin {
 public:
  DialogPlugin(NativeDialogs native, Dialogs::SaveBackend save, Dialogs::MessageBackend message,
               Dialogs::OpenBackend open)
      : native_(native),
        save_(std::move(save)),
        message_(std::move(message)),
        open_(std::move(open)) {}
  std::string name() const override { return "dialog"; }
  std::expected<void, std::string> initialize(AppHandle& app) override {
    // A factory gets the backends too (all empty from the factory overload); without one, each
    // empty backend answers as a cancelled dialog.
    app.manage(native_ ? native_(app, save_, message_, open_) : Dialogs(save_, message_, open_));
    const AppContext& context = app.context();
    // The message box title when the page gives none: the product name, else the package name.
    title_ = context.settings.product_name.value_or(context.package.name);
    return {};
  }
  std::string page_script() const override { return kPageScript; }
  bool handle_command(const std::string& command, CommandCall& call) override;

 private:
  NativeDialogs native_;
  Dialogs::SaveBackend save_;
  Dialogs::MessageBackend message_;
  Dialogs::OpenBackend open_;
  std::string title_;
};

// The answer comes later, from the main loop; no thread waits for it.
bool DialogPlugin::handle_command(const std::string& command, CommandCall& call) {
  AppHandle app = call.app();
  // Put into the application state by initialize.
  const Dialogs& dialogs = app.state<Dialogs>();
  if (command == "message") {
    auto text = call.string_arg("message");
    if (!text) {
      call.reject(text.error());
      return true;
    }
    // A missing or non-string "buttons", or any text but "OkCancel", gives a plain OK box.
    bool ok_cancel = optional_text(call, "buttons") == "OkCancel";
    std::string title = optional_text(call, "title").value_or(title_);
    auto buttons = ok_cancel ? MessageButtons::OkCancel : MessageButtons::Ok;
    // The call is copied into the reply, which may run after this method returns.
    dialogs.ask_message(title, *text, buttons, [call, ok_cancel](bool ok) mutable {
      // A plain box always answers "Ok", even when the backend returns false; an OK/Cancel box
      // answers "Cancel" for false, which the page's confirm() turns into false.
      call.resolve((ok || !ok_cancel) ? "Ok" : "Cancel");
    });
  } else if (command == "save") {
    // Only the file name is proposed: a defaultPath of "/tmp/a/report.txt" proposes "report.txt",
    // and none proposes an empty name.
    const auto proposed = os::path_from_utf8(optional_text(call, "defaultPath").value_or(""));
    dialogs.ask_save_file(
        os::path_to_utf8(proposed.filename()),
        [call](std::optional<ChosenFile> chosen) mutable { call.resolve(path_answer(chosen)); });
  } else if (command == "open") {
    dialogs.ask_open_file([call](std::optional<std::filesystem::path> path) mutable {
      call.resolve(path ? nlohmann::json(path_text(*path)) : nlohmann::json(nullptr));
    });
  } else {
    // False tells the caller this plug-in has no such command.
    return false;
  }
  return true;
}

// Resumes the awaiting task on its own executor once `ask` replies. The
// reply keeps the runtime's context alive, so a dialog answered after the
// runtime went never touches a destroyed context.
template <class R>
asio::awaitable<R> await_reply(std::function<void(Dialogs::Reply<R>)> ask) {
  auto executor = co_await asio::this_coro::executor;
  auto initiate = [ask = std::move(ask), executor](auto handler) mutable {
    // The reply is a std::function, which needs a copyable callable; sharing the move-only
    // completion handler makes the lambda copyable, and the handler still runs once.
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    ask([held, executor, keep = keep_context_alive(executor)](R value) {
      // The answer may come on the main loop or a dialog thread; posting resumes the task on its
      // own executor instead.
      asio::post(executor, [held, value = std::move(value)]() mutable {
        std::move (*held)(std::move(value));
      });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace

Dialogs::Dialogs(SaveBackend save, MessageBackend message, OpenBackend open, Later later)
    : save_(std::move(save)),
      message_(std::move(message)),
      open_(std::move(open)),
      later_(std::move(later)) {}

void Dialogs::ask_save_file(const std::string& proposed_name,
                            Reply<std::optional<ChosenFile>> reply) const {
  // A later dialog returns at once and replies when the person answers; without one the blocking
  // backend runs and the reply is called before this returns.
  if (later_.save) return later_.save(proposed_name, std::move(reply));
  reply(save_file(proposed_name));
}

void Dialogs::ask_open_file(Reply<std::optional<std::filesystem::path>> reply) const {
  if (later_.open) return later_.open(std::move(reply));
  reply(open_file());
}

void Dialogs::ask_message(const std::string& title, const std::string& text, MessageButtons buttons,
                          Reply<bool> reply) const {
  if (later_.message) return later_.message(title, text, buttons, std::move(reply));
  reply(message(title, text, buttons));
}

// The dialogs are copied into the task: it may outlive this object.
asio::awaitable<std::optional<ChosenFile>> Dialogs::await_save_file(
    std::string proposed_name) const {
  // The lambda owns copies of the backends and the name, so the dialog needs neither this object
  // nor the caller's strings once the task is suspended.
  std::function<void(Reply<std::optional<ChosenFile>>)> ask =
      [dialogs = *this, proposed_name](Reply<std::optional<ChosenFile>> reply) {
        dialogs.ask_save_file(proposed_name, std::move(reply));
      };
  return await_reply<std::optional<ChosenFile>>(std::move(ask));
}

asio::awaitable<bool> Dialogs::await_message(std::string title, std::string text,
                                             MessageButtons buttons) const {
  std::function<void(Reply<bool>)> ask = [dialogs = *this, title, text,
                                          buttons](Reply<bool> reply) {
    dialogs.ask_message(title, text, buttons, std::move(reply));
  };
  return await_reply<bool>(std::move(ask));
}

std::optional<ChosenFile> Dialogs::save_file(const std::string& proposed_name) const {
  // No backend answers like a cancelled dialog.
  return save_ ? save_(proposed_name) : std::nullopt;
}

std::optional<std::filesystem::path> Dialogs::open_file() const {
  return open_ ? open_() : std::nullopt;
}

bool Dialogs::message(const std::string& title, const std::string& text,
                      MessageButtons buttons) const {
  // No backend answers false, the same as Cancel.
  return message_ && message_(title, text, buttons);
}

std::unique_ptr<Plugin> dialog_plugin(NativeDialogs native) {
  // No fixed backends: the factory supplies its own for each one not given.
  return std::make_unique<DialogPlugin>(native, nullptr, nullptr, nullptr);
}

std::unique_ptr<Plugin> dialog_plugin(Dialogs::SaveBackend save, Dialogs::MessageBackend message,
                                      Dialogs::OpenBackend open) {
  // No factory: initialize builds Dialogs from these backends directly.
  return std::make_unique<DialogPlugin>(nullptr, std::move(save), std::move(message),
                                        std::move(open));
}

}  // namespace trellis
