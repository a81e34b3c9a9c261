#include "trellis/app.h"
#include "trellis/plugins/dialog.h"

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
  const auto* args = std::get_if<nlohmann::json>(&call.args());
  if (!args || !args->is_object()) return std::nullopt;
  const nlohmann::json* options = args->contains("options") ? &args->at("options") : nullptr;
  for (const nlohmann::json* where : {args, options}) {
    if (where && where->is_object() && where->contains(key) && where->at(key).is_string())
      return where->at(key).get<std::string>();
  }
  return std::nullopt;
}

nlohmann::json path_answer(const std::optional<ChosenFile>& chosen) {
  if (!chosen) return nullptr;
  if (const auto* url = std::get_if<FileUrl>(&*chosen)) return url->href;
  return std::get<std::filesystem::path>(*chosen).string();
}

class DialogPlugin : public Plugin {
 public:
  DialogPlugin(Dialogs::SaveBackend save, Dialogs::MessageBackend message,
               Dialogs::OpenBackend open)
      : save_(std::move(save)), message_(std::move(message)), open_(std::move(open)) {}
  std::string name() const override { return "dialog"; }
  std::expected<void, std::string> initialize(AppHandle& app) override {
    app.manage(gtk_dialogs(app, save_, message_, open_));
    const AppContext& context = app.context();
    title_ = context.settings.product_name.value_or(context.package.name);
    return {};
  }
  std::string page_script() const override { return kPageScript; }
  bool handle_command(const std::string& command, CommandCall& call) override;

 private:
  Dialogs::SaveBackend save_;
  Dialogs::MessageBackend message_;
  Dialogs::OpenBackend open_;
  std::string title_;
};

// The dialogs block until answered, so they wait on the blocking pool, never
// on the main thread that has to show them.
bool DialogPlugin::handle_command(const std::string& command, CommandCall& call) {
  AppHandle app = call.app();
  const Dialogs& dialogs = app.state<Dialogs>();
  if (command == "message") {
    auto text = call.string_arg("message");
    if (!text) {
      call.reject(text.error());
      return true;
    }
    bool ok_cancel = optional_text(call, "buttons") == "OkCancel";
    std::string title = optional_text(call, "title").value_or(title_);
    app.runtime().post_blocking([dialogs, call, title, text = *text, ok_cancel]() mutable {
      auto buttons = ok_cancel ? MessageButtons::OkCancel : MessageButtons::Ok;
      bool ok = dialogs.message(title, text, buttons);
      call.resolve((ok || !ok_cancel) ? "Ok" : "Cancel");
    });
  } else if (command == "save") {
    std::filesystem::path proposed(optional_text(call, "defaultPath").value_or(""));
    app.runtime().post_blocking([dialogs, call, name = proposed.filename().string()]() mutable {
      call.resolve(path_answer(dialogs.save_file(name)));
    });
  } else if (command == "open") {
    app.runtime().post_blocking(
        [dialogs, call]() mutable { call.resolve(path_answer(dialogs.open_file())); });
  } else {
    return false;
  }
  return true;
}

}  // namespace

Dialogs::Dialogs(SaveBackend save, MessageBackend message, OpenBackend open)
    : save_(std::move(save)), message_(std::move(message)), open_(std::move(open)) {}

std::optional<ChosenFile> Dialogs::save_file(const std::string& proposed_name) const {
  return save_ ? save_(proposed_name) : std::nullopt;
}

std::optional<std::filesystem::path> Dialogs::open_file() const {
  return open_ ? open_() : std::nullopt;
}

bool Dialogs::message(const std::string& title, const std::string& text,
                      MessageButtons buttons) const {
  return message_ && message_(title, text, buttons);
}

std::unique_ptr<Plugin> dialog_plugin(Dialogs::SaveBackend save, Dialogs::MessageBackend message,
                                      Dialogs::OpenBackend open) {
  return std::make_unique<DialogPlugin>(std::move(save), std::move(message), std::move(open));
}

}  // namespace trellis
