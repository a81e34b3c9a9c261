// The loader's entry, the environment, and the tests' control entry.
#include <utility>

#include "trellis/win32/tests/stand_in/objects.h"

namespace stand_in {
namespace {

// The options the engine handed over, as the journal shows them.
json describe_options(ICoreWebView2EnvironmentOptions* options) {
  // No options gives json null in the journal, not an object.
  if (options == nullptr) return nullptr;
  // Each getter's string is narrowed and then freed with CoTaskMemFree. A failing getter gives
  // json null for that field.
  auto text = [&](HRESULT (*get)(ICoreWebView2EnvironmentOptions*, LPWSTR*)) -> json {
    LPWSTR value = nullptr;
    if (FAILED(get(options, &value))) return nullptr;
    std::string taken = narrow(value);
    ::CoTaskMemFree(value);
    return taken;
  };
  json described{{"version", text(options->lpVtbl->get_TargetCompatibleBrowserVersion)},
                 {"arguments", text(options->lpVtbl->get_AdditionalBrowserArguments)},
                 {"language", text(options->lpVtbl->get_Language)},
                 {"schemes", json::array()}};
  ICoreWebView2EnvironmentOptions4* with_schemes = nullptr;
  // Options that don't answer the fourth interface leave "schemes" as an empty array.
  if (FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                             reinterpret_cast<void**>(&with_schemes))))
    return described;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  if (SUCCEEDED(
          with_schemes->lpVtbl->GetCustomSchemeRegistrations(with_schemes, &count, &schemes))) {
    // For each registration, records its name and two flags, frees the name and releases the
    // registration. After the loop the array itself is freed.
    for (UINT32 i = 0; i < count; ++i) {
      auto* scheme = schemes[i];
      LPWSTR name = nullptr;
      BOOL secure = FALSE, authority = FALSE;
      scheme->lpVtbl->get_SchemeName(scheme, &name);
      scheme->lpVtbl->get_TreatAsSecure(scheme, &secure);
      scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority);
      described["schemes"].push_back(
          {{"name", narrow(name)}, {"secure", secure != FALSE}, {"authority", authority != FALSE}});
      ::CoTaskMemFree(name);
      scheme->lpVtbl->Release(scheme);
    }
    ::CoTaskMemFree(schemes);
  }
  with_schemes->lpVtbl->Release(with_schemes);
  return described;
}

// Creations kept waiting until the test completes them.
std::vector<std::function<void()>> held;

struct Environment final
    : Object<Environment, ICoreWebView2Environment, ICoreWebView2EnvironmentVtbl> {
  // Ids start at 1, one per environment in the process. The browser-exit command keys
  // ended_browsers by this id.
  const int id = ++last_id();
  Environment() : Object("environment") {}
  static int& last_id() {
    static int last = 0;
    return last;
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2Environment; }
  static const ICoreWebView2EnvironmentVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.CreateCoreWebView2Controller =
          [](ICoreWebView2Environment* self, HWND parent,
             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        if (handler == nullptr) return E_POINTER;
        // With no "controller" key configured, the answer is "ok".
        const std::string answer =
            configuration.count("controller") ? configuration["controller"] : "ok";
        record({{"event", "create controller"}, {"answer", answer}});
        // A browser process that ended, before or while the view is made,
        // makes none.
        auto complete = [handler = keep(handler), parent, environment = of(self)->id,
                         failure = configured("controller")] {
          const HRESULT result = ended_browsers.contains(environment) ? kClosed : failure;
          ICoreWebView2Controller* made =
              SUCCEEDED(result) ? make_controller(parent, environment) : nullptr;
          invoke(handler.get(), result, made);
          // Drops the reference the new controller was created with, once the handler has had it.
          if (made) made->lpVtbl->Release(made);
        };
        // A "hold" creation waits in held until the complete command queues it; any other answer
        // queues it now.
        if (answer == "hold")
          held.push_back(std::move(complete));
        else
          later(std::move(complete));
        return S_OK;
      };
      t.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                       LPCWSTR reason, LPCWSTR headers,
                                       ICoreWebView2WebResourceResponse** out) -> HRESULT {
        return make_response(content, status, reason, headers, out);
      };
      return t;
    }();
    return &table;
  }
};

// The text lives in a per-thread buffer, so the pointer stays valid until the next call on the
// same thread. Output is compact, and replace keeps invalid UTF-8 from throwing.
const char* answer(const json& value) {
  static thread_local std::string text;
  text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return text.c_str();
}

json control(const json& command) {
  // Anything that isn't an object, or has no "do", gives an empty command. That matches none of
  // the branches and ends with the error answer.
  const std::string what = command.is_object() ? command.value("do", "") : "";
  if (what == "configure") {
    // Only these keys are taken; any other key in the command is ignored.
    for (const char* key :
         {"environment", "controller", "navigate", "reload", "post", "post-limit", "script"})
      if (command.contains(key)) configuration[key] = command[key].get<std::string>();
    return json::object();
  }
  if (what == "complete") {
    // Takes the whole list before queuing, so held is empty again, and the answer counts what was
    // released.
    auto waiting = std::exchange(held, {});
    for (auto& complete : waiting) later(std::move(complete));
    return {{"completed", waiting.size()}};
  }
  if (what == "journal") return journal;
  if (what == "live") {
    json objects = json::object();
    // Kinds whose count is back to zero are left out of the answer.
    for (const auto& [kind, count] : live)
      if (count != 0) objects[kind] = count;
    return {{"objects", objects}, {"tokens", tokens_out}};
  }
  if (what == "reset") {
    journal.clear();
    configuration.clear();
    held.clear();
    live.clear();
    tokens_out = 0;
    first_token = next_token + 1;
    ++generation;
    return json::object();
  }
  // Every other command goes to the newest view that is not closed. Without one, run_view_command
  // gives nothing and the error below is answered.
  if (auto done = run_view_command(newest_view(), command)) return *done;
  return {{"error", "no such command, or no view to run it on"}};
}

}  // namespace
}  // namespace stand_in

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace stand_in;
  // Read only so that the journal shows it.
  const char* runtime = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  record({{"event", "environment"},
          {"browser_folder", browser_folder ? json(narrow(browser_folder)) : json()},
          {"runtime_variable", runtime ? json(runtime) : json()},
          {"data_folder", data_folder ? json(narrow(data_folder)) : json()},
          {"options", describe_options(options)}});
  // The call is recorded before the null check, so the journal shows even a refused call.
  if (handler == nullptr) return E_POINTER;
  // A failure configured for the environment returns it at once, and no completion ever comes.
  if (HRESULT refused = configured("environment"); FAILED(refused)) return refused;
  const std::string answer =
      configuration.count("environment") ? configuration["environment"] : "ok";
  auto complete = [handler = keep(handler), answer] {
    // substr(11) skips the 11 characters of "fail-later:", leaving the HRESULT text for
    // parse_hresult. The handler then gets that error and a null environment.
    if (answer.starts_with("fail-later:")) {
      invoke(handler.get(), parse_hresult(answer.substr(11)),
             static_cast<ICoreWebView2Environment*>(nullptr));
      return;
    }
    auto* environment = new Environment;
    invoke(handler.get(), S_OK, environment->get());
    // Drops the environment's creation reference once the handler has had it.
    environment->get()->lpVtbl->Release(environment->get());
  };
  if (answer == "hold")
    held.push_back(std::move(complete));
  else
    later(std::move(complete));
  return S_OK;
}

extern "C" const char* StandInControl(const char* command) {
  using namespace stand_in;
  // A null command is parsed as empty text; with exceptions off this gives a non-object, which
  // control answers with its error.
  return answer(control(json::parse(command ? command : "", nullptr, false)));
}
