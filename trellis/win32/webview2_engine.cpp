/*
 * Creates WebView2 views on demand, loading WebView2Loader.dll beside the executable on first need
 * and keeping one browser environment per data folder in a map keyed by the folder's path. The
 * environment, the controller and the registration of the init script all answer asynchronously:
 * each answer fills a shared Outcome, and `create` spins the MessagePump until that Outcome is
 * done. A finished view is a WebView2View, which forwards the WebView calls to the controller and
 * core view and turns engine events into WebViewEvents calls. When a browser process ends, its
 * cached environment is dropped so that the next view starts a new one. The engine releases every
 * environment before it unloads the loader.
 */
#include <WebView2.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <map>

#include "os/environment.h"
#include "os/error_text.h"
#include "trellis/assets.h"
#include "trellis/plugins/sidecar_os.h"
#include "trellis/win32/com.h"
#include "trellis/win32/webview.h"
#include "trellis/win32/webview2_options.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

using EnvironmentDone = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>;
using ControllerDone = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;
using ScriptRan = Callback<ICoreWebView2ExecuteScriptCompletedHandler,
                           IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using ContentLoading =
    Callback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
             ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// A Win32-facility HRESULT goes to os_error_text with only its low code, so
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) becomes os_error_text(2). Any other HRESULT gets the
// system's message text followed by its hex value.
std::string hresult_text(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return os::os_error_text(HRESULT_CODE(result));
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // A length of 0 means the system has no text for this code, so the fixed fallback is used.
  std::string message = length > 0 ? narrow(std::wstring_view(text, length)) : "unknown error";
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  char code[32];
  // The cast to unsigned long prints a failure HRESULT by its bit pattern, e.g. 0x80004005, padded
  // to eight hex digits.
  std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
  return message + code;
}

// Why no view could be made, naming the runtime the loader was pointed at.
std::string runtime_failure(HRESULT result) {
  // When this variable names a folder, that runtime is blamed first, even for file-not-found,
  // because the loader starts the runtime from that folder.
  const auto folder = os::process_environment().get("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (folder && !folder->empty())
    return "the WebView2 runtime in " + *folder + " cannot be started: " + hresult_text(result);
  // File-not-found with no runtime folder set is reported as a missing installation.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return "no WebView2 runtime is installed: " + hresult_text(result);
  return "WebView2 cannot be started: " + hresult_text(result);
}

// The failures the window must act on; the runtime brings back the others
// (GPU, utility and helper processes) by itself, and a frame's renderer
// leaves the page's own document alive.
std::optional<ViewFailure> failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Any kind not listed here yields nullopt, and the ProcessFailed handler in connect then reports
  // nothing.
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ViewFailure::BrowserEnded;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return ViewFailure::RendererEnded;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return ViewFailure::RendererUnresponsive;
    default:
      return std::nullopt;
  }
}

// A desktop program, not a browser: no developer tools, none of the
// browser's own keys (reload, print, find, zoom, developer tools) and no
// zooming; the editing keys are the page's and stay.
HRESULT settle_settings(ICoreWebView2* webview) {
  // Each step runs only after the previous one succeeded. The first failing HRESULT is returned,
  // and connect then returns it, which fails create.
  Com<ICoreWebView2Settings> settings;
  HRESULT result = webview->get_Settings(settings.out());
  if (SUCCEEDED(result)) result = settings->put_AreDevToolsEnabled(FALSE);
  if (SUCCEEDED(result)) result = settings->put_IsZoomControlEnabled(FALSE);
  Com<ICoreWebView2Settings3> keys;
  // The switch for the browser's accelerator keys exists only on ICoreWebView2Settings3. If the
  // query fails, the whole setup fails.
  if (SUCCEEDED(result))
    result =
        settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.out()));
  if (SUCCEEDED(result)) result = keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  return result;
}

// Holds the environment, the controller and the core view for one window. The environment is kept
// only so that serve can build responses. Every handler it registers captures `this`.
class WebView2View final : public WebView {
 public:
  WebView2View(Com<ICoreWebView2Environment> environment, Com<ICoreWebView2Controller> controller,
               Com<ICoreWebView2> webview, WebViewEvents events)
      : environment_(std::move(environment)),
        controller_(std::move(controller)),
        webview_(std::move(webview)),
        events_(std::move(events)) {}

  // Each handler is removed by its token before the controller closes, so no registered lambda can
  // run against a destroyed view.
  ~WebView2View() override {
    webview_->remove_WebMessageReceived(message_token_);
    webview_->remove_NewWindowRequested(new_window_token_);
    webview_->remove_WebResourceRequested(resource_token_);
    webview_->remove_ContentLoading(loading_token_);
    webview_->remove_ProcessFailed(failed_token_);
    controller_->Close();
  }

  // Connects the view's events to `events_`; they arrive on the main thread.
  HRESULT connect() {
    // Registrations run in order and stop at the first failure. Handlers added before that failure
    // stay in place until the destructor removes them.
    HRESULT result = webview_->add_WebMessageReceived(
        MessageReceived::make([this](ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr, text = nullptr;
          // A message whose source cannot be read is dropped before its text is read.
          if (FAILED(args->get_Source(&source))) return S_OK;
          const std::wstring from = co_task_take(source);
          // TryGetWebMessageAsString fails for messages that are not strings, such as objects
          // posted as JSON.
          if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;  // not ours
          // message, new_window, resource and document_changed are called without a check, so the
          // host must set all four. process_failed is the only one that is tested first.
          events_.message(narrow(from), narrow(co_task_take(text)));
          return S_OK;
        }).get(),
        &message_token_);
    if (SUCCEEDED(result))
      result = webview_->add_NewWindowRequested(
          NewWindowRequested::make([this](ICoreWebView2*,
                                          ICoreWebView2NewWindowRequestedEventArgs* args) {
            ask_new_window(args);
            return S_OK;
          }).get(),
          &new_window_token_);
    // Without this filter, WebResourceRequested does not fire for the app's scheme. The wildcard
    // sends every address under the scheme, in every resource context, to serve.
    if (SUCCEEDED(result))
      result = webview_->AddWebResourceRequestedFilter(
          (widen(kAppProtocolScheme) + L"://*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (SUCCEEDED(result))
      result = webview_->add_WebResourceRequested(
          ResourceRequested::make([this](ICoreWebView2*,
                                         ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve(args);
            return S_OK;
          }).get(),
          &resource_token_);
    if (SUCCEEDED(result))
      result = webview_->add_ContentLoading(
          ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            events_.document_changed();
            return S_OK;
          }).get(),
          &loading_token_);
    if (SUCCEEDED(result))
      result = webview_->add_ProcessFailed(
          ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            // The kind starts zeroed. If it cannot be read, the event is dropped.
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            // Kinds that map to nothing, and a missing handler, are both ignored.
            if (auto failure = failure_of(kind); failure && events_.process_failed)
              events_.process_failed(*failure);
            return S_OK;
          }).get(),
          &failed_token_);
    // The settings are applied after all handlers are in place, and only if every registration
    // succeeded.
    if (SUCCEEDED(result)) result = settle_settings(webview_.get());
    return result;
  }

  // A borrowed pointer that is valid as long as this view lives. create uses it to add the init
  // script.
  ICoreWebView2* webview() const { return webview_.get(); }

  // The HRESULTs of the four controller calls below are not checked.
  void set_bounds(const RECT& bounds) override { controller_->put_Bounds(bounds); }
  void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }
  void focus() override { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }
  void parent_moved() override { controller_->NotifyParentWindowPositionChanged(); }
  std::expected<void, std::string> navigate(const std::string& url) override {
    if (HRESULT result = webview_->Navigate(widen(url).c_str()); FAILED(result))
      return std::unexpected("cannot load " + url + ": " + hresult_text(result));
    return {};
  }
  std::expected<void, std::string> reload() override {
    if (HRESULT result = webview_->Reload(); FAILED(result))
      return std::unexpected("cannot reload the page: " + hresult_text(result));
    return {};
  }
  std::expected<void, std::string> post_json(const std::string& json) override {
    if (HRESULT result = webview_->PostWebMessageAsJson(widen(json).c_str()); FAILED(result))
      return std::unexpected("cannot post a message to the page: " + hresult_text(result));
    return {};
  }
  std::expected<void, std::string> execute_script(const std::string& script,
                                                  std::function<void(bool)> done) override {
    const HRESULT result = webview_->ExecuteScript(
        widen(script).c_str(), ScriptRan::make([done = std::move(done)](HRESULT ran, LPCWSTR) {
                                 if (done) done(SUCCEEDED(ran));
                                 return S_OK;
                               }).get());
    if (FAILED(result))
      return std::unexpected("cannot run a script in the page: " + hresult_text(result));
    return {};
  }
  // An empty string stands for a source that cannot be read.
  std::string source() const override {
    LPWSTR uri = nullptr;
    if (FAILED(webview_->get_Source(&uri))) return {};
    return narrow(co_task_take(uri));
  }

 private:
  // The answer may come from the run loop, after this event: the request
  // waits on its deferral until then. A request that is never answered (its
  // window went first) opens nothing.
  void ask_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Shared by every copy of the answer closure. `answered` makes the first answer the only one
    // that touches the request.
    struct Pending {
      Com<ICoreWebView2NewWindowRequestedEventArgs> args;
      Com<ICoreWebView2Deferral> deferral;
      bool answered = false;
      void answer(bool open) {
        // exchange returns the old flag, so a second answer, or the destructor after a real
        // answer, returns at once.
        if (std::exchange(answered, true)) return;
        // Handled without a new window: the runtime opens nothing.
        args->put_Handled(open ? FALSE : TRUE);
        // Completing the deferral lets the runtime act on the Handled value just set.
        deferral->Complete();
      }
      // When the host drops the last copy of the answer closure unanswered, the request is refused
      // here instead of waiting forever.
      ~Pending() { answer(false); }
    };
    // A shared_ptr lets the closure outlive this event and be answered later from the run loop.
    auto pending = std::make_shared<Pending>();
    pending->args = Com<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
    // `answered` is set first so the destructor, which runs as this function returns, does not
    // call Complete on a null deferral.
    if (FAILED(args->GetDeferral(pending->deferral.out()))) {
      // Nobody could be asked outside this event: nothing opens.
      pending->answered = true;
      args->put_Handled(TRUE);
      return;
    }
    LPWSTR uri = nullptr;
    // If the address cannot be read, the host is still asked, with an empty URL.
    const std::string url =
        SUCCEEDED(args->get_Uri(&uri)) ? narrow(co_task_take(uri)) : std::string();
    // The features are always default-constructed; the request's own window features are not read.
    events_.new_window(url, NewWindowFeatures{},
                       [pending](bool open) mutable { pending->answer(open); });
  }

  // An embedded file, or "not found" for anything else at the app's address.
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    // If the request or its address cannot be read, no response is set.
    if (FAILED(args->get_Request(request.out())) || FAILED(request->get_Uri(&uri))) return;
    // The host receives the full requested URL, scheme included.
    const auto asset = events_.resource(narrow(co_task_take(uri)));
    Com<IStream> body;
    // SHCreateMemStream copies the bytes, so the stream does not depend on `asset` living on. A
    // 404 goes out with a null body.
    if (asset)
      *body.out() =
          ::SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size()));
    Com<ICoreWebView2WebResourceResponse> response;
    // Content-Type is the only header sent. A 404 sends an empty header string.
    const std::wstring headers = asset ? L"Content-Type: " + widen(asset->content_type) : L"";
    // If the response object cannot be created, no response is put.
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), asset ? 200 : 404,
                                                          asset ? L"OK" : L"Not Found",
                                                          headers.c_str(), response.out())))
      args->put_Response(response.get());
  }

  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
  WebViewEvents events_;
  // The tokens stay zero until their registration succeeds in connect.
  EventRegistrationToken message_token_{}, new_window_token_{}, resource_token_{}, loading_token_{},
      failed_token_{};
};

// What an asynchronous call answered, once it has.
template <typename T>
struct Outcome {
  // The pump waits on `done`, which only finish sets. `value` can be empty even when `result`
  // succeeded, so callers check both.
  bool done = false;
  HRESULT result = S_OK;
  Com<T> value;
  void finish(HRESULT outcome, Com<T> made) {
    result = outcome;
    value = std::move(made);
    done = true;
  }
};

// Owns the loader module, its entry point and the environment cache. Views capture `this` in their
// process_failed wrapper, so the engine must outlive every view it made.
class WebView2Engine final : public WebViewEngine {
 public:
  explicit WebView2Engine(MessagePump pump) : pump_(std::move(pump)) {}

  ~WebView2Engine() override {
    // The environments are the loader's objects: released while its code is
    // still there.
    environments_.clear();
    if (loader_ != nullptr) ::FreeLibrary(loader_);
  }

  // The result is dropped. A loader that fails to load is not cached and is tried again on the
  // next start. A failed environment stays cached until ready_environment erases it.
  void prepare(const std::optional<std::filesystem::path>& data_folder) override {
    (void)start(data_folder);
  }

  std::expected<std::unique_ptr<WebView>, std::string> create(
      HWND parent, const std::optional<std::filesystem::path>& data_folder,
      const std::string& init_script, WebViewEvents events) override {
    // Blocks on the pump until the environment for this folder has answered.
    auto environment = ready_environment(data_folder);
    if (!environment) return std::unexpected(environment.error());

    // The callbacks may come after a wait that ended early: they own what
    // they fill in.
    auto made = std::make_shared<Outcome<ICoreWebView2Controller>>();
    std::weak_ptr<Outcome<ICoreWebView2Controller>> waiting = made;
    HRESULT started =
        (*environment)
            ->CreateCoreWebView2Controller(
                parent, ControllerDone::make([waiting](HRESULT result,
                                                       ICoreWebView2Controller* controller) {
                          if (auto target = waiting.lock())
                            target->finish(result, Com<ICoreWebView2Controller>::share(controller));
                          else if (controller != nullptr)
                            controller->Close();  // nobody waits for it any more
                          return S_OK;
                        }).get());
    // The runtime refused the request outright, so no callback is awaited.
    if (FAILED(started)) return std::unexpected(runtime_failure(started));
    // A false from the pump means the run loop is ending. `made` dies on this return, so a late
    // controller is closed in the callback.
    if (!pump_([&] { return made->done; })) return std::unexpected(kRunLoopEnding);
    // Success without a controller is treated as a failure.
    if (FAILED(made->result) || !made->value) return std::unexpected(runtime_failure(made->result));

    Com<ICoreWebView2> webview;
    if (HRESULT got = made->value->get_CoreWebView2(webview.out()); FAILED(got))
      return std::unexpected(runtime_failure(got));
    // The browser process takes its environment with it: the window's next
    // view starts a new one.
    events.process_failed = [this, key = key_of(data_folder), gone = *environment,
                             failed = std::move(events.process_failed)](ViewFailure failure) {
      if (failure == ViewFailure::BrowserEnded) forget(key, gone);
      if (failed) failed(failure);
    };
    // From here on, a failing return destroys `view`, whose destructor unregisters whatever
    // connect registered and closes the controller.
    auto view = std::make_unique<WebView2View>(Com<ICoreWebView2Environment>::share(*environment),
                                               std::move(made->value), std::move(webview),
                                               std::move(events));
    if (HRESULT connected = view->connect(); FAILED(connected))
      return std::unexpected(runtime_failure(connected));

    // The script must be in place before the first document is made.
    auto added = std::make_shared<Outcome<IUnknown>>();
    // The pump waits for this registration to complete, so a navigate call made after create
    // returns gets the script in its first document.
    started = view->webview()->AddScriptToExecuteOnDocumentCreated(
        widen(init_script).c_str(), ScriptAdded::make([added](HRESULT result, LPCWSTR) {
                                      added->finish(result, {});
                                      return S_OK;
                                    }).get());
    if (FAILED(started)) return std::unexpected(runtime_failure(started));
    // Unlike the controller case, a late answer here only writes into `added`, which its own
    // callback keeps alive.
    if (!pump_([&] { return added->done; })) return std::unexpected(kRunLoopEnding);
    if (FAILED(added->result)) return std::unexpected(runtime_failure(added->result));
    return view;
  }

 private:
  using Environment = Outcome<ICoreWebView2Environment>;

  // No folder maps to the empty key. An explicitly empty path maps to that same key and shares
  // that environment.
  static std::wstring key_of(const std::optional<std::filesystem::path>& folder) {
    return folder ? folder->wstring() : std::wstring();
  }

  // Starts the environment of `folder` unless it has been; the error is
  // why it could not even start.
  std::expected<std::shared_ptr<Environment>, std::string> start(
      const std::optional<std::filesystem::path>& folder) {
    const std::wstring key = key_of(folder);
    // A cached entry is returned as-is, even if it is still pending or has failed.
    // ready_environment sorts that out.
    if (auto it = environments_.find(key); it != environments_.end()) return it->second;
    // The loader is loaded only on the first start. If loading fails, nothing is cached.
    if (create_ == nullptr) {
      if (auto loaded = load(); !loaded) return std::unexpected(loaded.error());
    }
    auto environment = std::make_shared<Environment>();
    // The callback fills the entry only while it is still cached. An entry that was erased or
    // forgotten first gets nothing.
    std::weak_ptr<Environment> target = environment;
    // The runtime folder comes from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
    // which the loader reads itself when no folder is given here.
    const HRESULT started =
        create_(nullptr, folder ? key.c_str() : nullptr,
                make_environment_options(widen(kAppProtocolScheme)).get(),
                EnvironmentDone::make([target](HRESULT outcome, ICoreWebView2Environment* made) {
                  if (auto waiting = target.lock())
                    waiting->finish(outcome, Com<ICoreWebView2Environment>::share(made));
                  return S_OK;
                }).get());
    // An immediate refusal finishes the Outcome now, so the pump in ready_environment returns at
    // once.
    if (FAILED(started)) environment->finish(started, {});
    // Failed entries are cached as well. ready_environment erases them once they are seen.
    environments_.emplace(key, environment);
    return environment;
  }

  std::expected<ICoreWebView2Environment*, std::string> ready_environment(
      const std::optional<std::filesystem::path>& folder) {
    auto started = start(folder);
    if (!started) return std::unexpected(started.error());
    auto environment = *started;
    // A false from the pump leaves the entry cached and still pending. A later call waits on it
    // again.
    if (!pump_([&] { return environment->done; })) return std::unexpected(kRunLoopEnding);
    // E_FAIL stands in when the runtime reported success but handed back no environment, so the
    // message shows a failure code.
    if (FAILED(environment->result) || !environment->value) {
      // A later window tries again.
      environments_.erase(key_of(folder));
      return std::unexpected(
          runtime_failure(FAILED(environment->result) ? environment->result : E_FAIL));
    }
    // The raw pointer is owned by the cached entry and stays valid only while that entry does.
    // create shares it into the view.
    return environment->value.get();
  }

  // Compares by identity, so a view from an older environment cannot evict a newer one that was
  // cached under the same key.
  void forget(const std::wstring& key, ICoreWebView2Environment* gone) {
    auto it = environments_.find(key);
    if (it != environments_.end() && it->second->value.get() == gone) environments_.erase(it);
  }

  // WebView2Loader.dll from the program's own folder, by its full path.
  std::expected<void, std::string> load() {
    const auto program = sidecar_os::current_executable();
    if (!program) return std::unexpected("cannot find WebView2Loader.dll: " + program.error());
    const std::filesystem::path path = program->parent_path() / L"WebView2Loader.dll";
    // The path is absolute, and the loader's dependencies are searched only in its own folder and
    // in System32.
    loader_ = ::LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader_ == nullptr)
      return std::unexpected("cannot load " + narrow(path.native()) + ": " + last_error_text());
    // The cast through void* turns GetProcAddress's FARPROC into the typed entry point.
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create_ == nullptr)
      return std::unexpected("cannot use " + narrow(path.native()) + ": " + last_error_text());
    return {};
  }

  // The pump is used for every wait in create and ready_environment.
  MessagePump pump_;
  HMODULE loader_ = nullptr;
  CreateEnvironment create_ = nullptr;
  // Keys come from key_of. Each value is the shared Outcome that the environment callback fills.
  std::map<std::wstring, std::shared_ptr<Environment>> environments_;
};

}  // namespace

// The engine keeps the pump for all of its waits. The loader is not touched until the first
// prepare or create.
std::unique_ptr<WebViewEngine> make_webview2_engine(MessagePump pump) {
  return std::make_unique<WebView2Engine>(std::move(pump));
}

}  // namespace trellis::win32
