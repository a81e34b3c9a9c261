// The controller, its web view and the view's settings. The view draws
// nothing: its window only takes commands from other processes.
#include <algorithm>
#include <optional>

#include "trellis/win32/tests/stand_in/objects.h"

namespace stand_in {
namespace {

// The settings the engine may change, each recorded as it changes.
struct Settings final : Object<Settings, ICoreWebView2Settings3, ICoreWebView2Settings3Vtbl> {
  // Holds only the settings the engine has put. Any name missing from the map reads as TRUE.
  std::map<std::string, BOOL> values;
  Settings() : Object("settings") {}
  // All three versions resolve to this one object, which is why get_Settings can hand it out under
  // the first interface.
  static bool answers(REFIID iid) {
    return iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2 ||
           iid == IID_ICoreWebView2Settings3;
  }
  BOOL value_of(const char* name) const {
    const auto it = values.find(name);
    return it == values.end() ? TRUE : it->second;  // the runtime's defaults are all on
  }
  // Every put is recorded, even one that leaves the value unchanged.
  HRESULT put(const char* name, BOOL value) {
    values[name] = value;
    record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
    return S_OK;
  }
  static const ICoreWebView2Settings3Vtbl* table() {
    static const auto table = [] {
      auto t = base();
// #name becomes both the key in values and the name in the journal. So AreDevToolsEnabled is
// stored and recorded under that exact text.
#define STAND_IN_SETTING(name)                                             \
  t.get_##name = [](ICoreWebView2Settings3* self, BOOL* out) -> HRESULT {  \
    *out = of(self)->value_of(#name);                                      \
    return S_OK;                                                           \
  };                                                                       \
  t.put_##name = [](ICoreWebView2Settings3* self, BOOL value) -> HRESULT { \
    return of(self)->put(#name, value);                                    \
  };
      STAND_IN_SETTING(AreDevToolsEnabled)
      STAND_IN_SETTING(AreDefaultContextMenusEnabled)
      STAND_IN_SETTING(IsZoomControlEnabled)
      STAND_IN_SETTING(IsStatusBarEnabled)
      STAND_IN_SETTING(IsScriptEnabled)
      STAND_IN_SETTING(IsWebMessageEnabled)
      STAND_IN_SETTING(AreDefaultScriptDialogsEnabled)
      STAND_IN_SETTING(AreBrowserAcceleratorKeysEnabled)  // Settings3's own
#undef STAND_IN_SETTING
      return t;
    }();
    return &table;
  }
};

}  // namespace

struct WebView final : Object<WebView, ICoreWebView2, ICoreWebView2Vtbl> {
  // Owned by the view and released in its destructor. Every get_Settings shares this one object.
  Settings* settings = new Settings;
  // Starts at 1 and is never reset, so numbers stay unique across resets.
  const int number;       // as the journal names it
  const int environment;  // whose browser process it runs in
  HWND window = nullptr;  // the controller's, gone with the view
  std::wstring source = L"about:blank";
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  bool closed = false;
  bool unresponsive = false;                   // its renderer does not answer
  // Filled only while unresponsive. responsive queues these completions, and close drops them
  // without calling them.
  std::vector<std::function<void()>> waiting;  // script completions it holds meanwhile
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failures;

  // Each view joins views() on construction and leaves it on destruction, so newest_view sees only
  // live objects.
  explicit WebView(int in_environment)
      : Object("web view"), number(++next_number()), environment(in_environment) {
    views().push_back(this);
  }
  ~WebView() {
    std::erase(views(), this);
    settings->get()->lpVtbl->Release(settings->get());
  }
  static int& next_number() {
    static int last = 0;
    return last;
  }
  static std::vector<WebView*>& views() {
    static std::vector<WebView*> all;
    return all;
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2; }

  // Closed by its controller or by the end of its browser process: its
  // calls fail from now on and it lets go of the engine's handlers.
  void close(bool keep_failure_handlers = false) {
    // Closing again does nothing, so a controller's Close and its destructor can both call this.
    if (closed) return;
    closed = true;
    content_loading.clear();
    messages.clear();
    new_windows.clear();
    resources.clear();
    // A browser exit keeps these handlers so that ProcessFailed can still reach the engine after
    // the view is closed.
    if (!keep_failure_handlers) failures.clear();
    waiting.clear();
    // The window is destroyed with the view, so a WM_COPYDATA can no longer reach a closed view.
    if (::IsWindow(window)) ::DestroyWindow(window);
    window = nullptr;
  }

  // A step of the journal about this view.
  json step(const char* event) const { return {{"event", event}, {"view", number}}; }

  // A new document begins: the engine hears of it once its call returns.
  void load(std::wstring url) {
    // share keeps the view alive until the queued task runs. The task raises nothing if the view
    // closed in between, then drops that reference.
    source = std::move(url);
    share();
    later([this] {
      if (!closed) raise_content_loading();
      get()->lpVtbl->Release(get());
    });
  }
  void raise_content_loading() {
    auto* args = make_content_loading();
    // The handlers run here, synchronously, and the argument is released once they have all
    // returned.
    content_loading.raise(get(), args);
    args->lpVtbl->Release(args);
  }
  void raise_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = make_process_failed(kind);
    failures.raise(get(), args);
    args->lpVtbl->Release(args);
  }
  bool filtered(const std::wstring& uri) const {
    return std::any_of(filters.begin(), filters.end(), [&](const std::wstring& filter) {
      return filter.ends_with(L"*") ? uri.starts_with(filter.substr(0, filter.size() - 1))
                                    : uri == filter;
    });
  }

  static const ICoreWebView2Vtbl* table();
};

namespace {

// Adds the add_/remove_ pair of one event to the table.
#define STAND_IN_EVENT(event, list, handler)                                                      \
  t.add_##event = [](ICoreWebView2* self, handler* h, EventRegistrationToken* token) -> HRESULT { \
    if (WebView::of(self)->closed) return kClosed;                                                \
    return WebView::of(self)->list.add(h, token);                                                 \
  };                                                                                              \
  t.remove_##event = [](ICoreWebView2* self, EventRegistrationToken token) -> HRESULT {           \
    return WebView::of(self)->list.remove(token);                                                 \
  };

// add_ calls are refused on a closed view, but remove_ calls are still taken, so the engine can
// unregister after a close.
ICoreWebView2Vtbl make_view_table() {
  auto t = WebView::base();
  STAND_IN_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
  STAND_IN_EVENT(WebMessageReceived, messages, ICoreWebView2WebMessageReceivedEventHandler)
  STAND_IN_EVENT(NewWindowRequested, new_windows, ICoreWebView2NewWindowRequestedEventHandler)
  STAND_IN_EVENT(WebResourceRequested, resources, ICoreWebView2WebResourceRequestedEventHandler)
  STAND_IN_EVENT(ProcessFailed, failures, ICoreWebView2ProcessFailedEventHandler)
  t.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** out) -> HRESULT {
    if (WebView::of(self)->closed) return kClosed;
    // One object answers every version of the settings.
    *out = reinterpret_cast<ICoreWebView2Settings*>(WebView::of(self)->settings->share());
    return S_OK;
  };
  t.get_Source = [](ICoreWebView2* self, LPWSTR* out) -> HRESULT {
    if (WebView::of(self)->closed) return kClosed;
    *out = give(WebView::of(self)->source);
    return S_OK;
  };
  t.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
    auto* view = WebView::of(self);
    // The step is built before the checks, so a refused call is journaled with its url and the
    // count of scripts added so far.
    json step = view->step("navigate");
    step["url"] = narrow(uri);
    step["scripts"] = view->scripts.size();
    if (view->closed) return refuse(step, kClosed);
    if (HRESULT refused = configured("navigate"); FAILED(refused)) return refuse(step, refused);
    record(step);
    // Recorded first, so the navigate step precedes any ContentLoading the load raises later.
    view->load(uri);
    return S_OK;
  };
  t.Reload = [](ICoreWebView2* self) -> HRESULT {
    auto* view = WebView::of(self);
    if (view->closed) return refuse(view->step("reload"), kClosed);
    if (HRESULT refused = configured("reload"); FAILED(refused))
      return refuse(view->step("reload"), refused);
    record(view->step("reload"));
    // Reloading loads the current source again, so a ContentLoading follows just as after
    // Navigate.
    view->load(view->source);
    return S_OK;
  };
  t.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2* self, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
    auto* view = WebView::of(self);
    if (view->closed) return kClosed;
    // Kept even when no handler is given. The id handed back is the count as text, so the first
    // script gets "1".
    view->scripts.push_back(script);
    record({{"event", "script"}, {"text", narrow(script)}});
    if (handler == nullptr) return S_OK;
    // The completion comes from the queue, never from inside this call.
    later([handler = keep(handler), id = std::to_wstring(view->scripts.size())] {
      invoke(handler.get(), S_OK, id.c_str());
    });
    return S_OK;
  };
  t.ExecuteScript = [](ICoreWebView2* self, LPCWSTR script,
                       ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
    auto* view = WebView::of(self);
    json step = view->step("execute");
    step["text"] = narrow(script);
    if (view->closed) return refuse(step, kClosed);
    if (HRESULT refused = configured("script"); FAILED(refused)) return refuse(step, refused);
    record(step);
    if (handler == nullptr) return S_OK;
    // Every script completes with the result text null.
    auto complete = [handler = keep(handler)] { invoke(handler.get(), S_OK, L"null"); };
    // While the renderer is unresponsive, the completion waits in the view's list instead of the
    // queue.
    if (view->unresponsive)
      view->waiting.push_back(std::move(complete));
    else
      later(std::move(complete));
    return S_OK;
  };
  t.PostWebMessageAsJson = [](ICoreWebView2* self, LPCWSTR message) -> HRESULT {
    auto* view = WebView::of(self);
    json step = view->step("post");
    step["json"] = narrow(message);
    if (view->closed) return refuse(step, kClosed);
    if (HRESULT refused = configured("post"); FAILED(refused)) return refuse(step, refused);
    // The limit counts wide characters. For example, a limit of "5" refuses a 6-character message
    // with E_INVALIDARG.
    if (const auto limit = configuration.find("post-limit");
        limit != configuration.end() && std::wcslen(message) > std::stoul(limit->second))
      return refuse(step, E_INVALIDARG);
    record(step);
    return S_OK;
  };
  t.AddWebResourceRequestedFilter = [](ICoreWebView2* self, const LPCWSTR uri,
                                       const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    if (WebView::of(self)->closed) return kClosed;
    // The context is recorded but ignored: filtered() matches on the uri alone.
    WebView::of(self)->filters.push_back(uri);
    record({{"event", "filter"}, {"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  };
  return t;
}
#undef STAND_IN_EVENT

constexpr wchar_t kViewClass[] = L"StandInWebView";

struct Controller final : Object<Controller, ICoreWebView2Controller, ICoreWebView2ControllerVtbl> {
  // Owned by the controller; its destructor closes the view and releases it.
  WebView* view;
  HWND parent;
  RECT bounds{};
  BOOL visible = TRUE;

  Controller(HWND owner, int environment)
      : Object("controller"), view(new WebView(environment)), parent(owner) {
    register_class();
    view->window = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                     nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(view->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  }
  ~Controller() {
    view->close();
    view->get()->lpVtbl->Release(view->get());
  }
  bool closed() const { return view->closed; }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2Controller; }

  static void register_class() {
    // Registers at most once per process; the result is not checked.
    static const bool registered = [] {
      WNDCLASSW view_class{};
      view_class.lpfnWndProc = view_proc;
      view_class.hInstance = ::GetModuleHandleW(nullptr);
      view_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      view_class.lpszClassName = kViewClass;
      return ::RegisterClassW(&view_class) != 0;
    }();
    (void)registered;
  }

  // A command from another process, run on this view.
  static LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Until GWLP_USERDATA is set just after creation, view is null and every message goes to
    // DefWindowProc. The copied bytes are JSON text measured by cbData, with no terminator.
    auto* view = reinterpret_cast<WebView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != WM_COPYDATA || view == nullptr)
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto command = json::parse(
        std::string(static_cast<const char*>(data->lpData), data->cbData), nullptr, false);
    // Runs inside the WM_COPYDATA call, and an event command waits there for its queued delivery.
    // The return value is TRUE only when the command was a view command.
    auto answer = run_view_command(view, command);
    record({{"event", "result"},
            {"of", command.is_object() ? command.value("do", "") : ""},
            {"answer", answer ? *answer : json()}});
    return answer ? TRUE : FALSE;
  }

  static const ICoreWebView2ControllerVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        *out = of(self)->view->share();
        return S_OK;
      };
      t.get_IsVisible = [](ICoreWebView2Controller* self, BOOL* out) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        *out = of(self)->visible;
        return S_OK;
      };
      t.put_IsVisible = [](ICoreWebView2Controller* self, BOOL visible) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        of(self)->visible = visible;
        ::ShowWindow(of(self)->view->window, visible ? SW_SHOWNA : SW_HIDE);
        record({{"event", "visible"}, {"value", visible != FALSE}});
        return S_OK;
      };
      t.get_Bounds = [](ICoreWebView2Controller* self, RECT* out) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        *out = of(self)->bounds;
        return S_OK;
      };
      t.put_Bounds = [](ICoreWebView2Controller* self, RECT bounds) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        of(self)->bounds = bounds;
        ::MoveWindow(of(self)->view->window, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, FALSE);
        record({{"event", "bounds"},
                {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        return S_OK;
      };
      t.get_ParentWindow = [](ICoreWebView2Controller* self, HWND* out) -> HRESULT {
        if (of(self)->closed()) return kClosed;
        *out = of(self)->parent;
        return S_OK;
      };
      t.MoveFocus = [](ICoreWebView2Controller* self, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
        return of(self)->closed() ? kClosed : S_OK;
      };
      t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller* self) -> HRESULT {
        return of(self)->closed() ? kClosed : S_OK;
      };
      // Close is taken even on a closed view and journaled each time; the view's close ignores
      // repeats.
      t.Close = [](ICoreWebView2Controller* self) -> HRESULT {
        record({{"event", "close"}, {"view", of(self)->view->number}});
        of(self)->view->close();
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

// Any name that isn't one of the four gives the unknown kind.
COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name) {
  if (name == "browser") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (name == "renderer") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  if (name == "unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (name == "gpu") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  return COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
}

}  // namespace

const ICoreWebView2Vtbl* WebView::table() {
  // Built on the first call and shared by every view.
  static const auto table = make_view_table();
  return &table;
}

ICoreWebView2Controller* make_controller(HWND parent, int environment) {
  auto* controller = new Controller(parent, environment);
  // The journal's "controller" step carries the view's number, which later steps name.
  record(controller->view->step("controller"));
  return controller->get();
}

WebView* newest_view() {
  auto& all = WebView::views();
  // Views are kept in creation order, so the backward scan finds the newest one that is still
  // open.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->closed) return *it;
  return nullptr;
}

std::optional<json> run_view_command(WebView* view, const json& command) {
  // A null view or a command that isn't an object gives nothing, so the caller answers its own
  // error.
  if (view == nullptr || !command.is_object()) return std::nullopt;
  const std::string what = command.value("do", "");
  // An event comes from the queue, as the runtime's do, to the views it
  // names; the command answers once it ran.
  auto answer = std::make_shared<json>(json::object());
  auto raise = [&](std::vector<WebView*> to, std::function<void(WebView*)> event) -> json {
    // Each target is shared before queuing and released after its event, so a view can't be
    // destroyed while its event waits.
    for (WebView* target : to) target->share();
    const bool ran = later_and_wait([to, event = std::move(event)] {
      for (WebView* target : to) {
        event(target);
        target->get()->lpVtbl->Release(target->get());
      }
    });
    // A false result means the queued event never ran within the wait, and then the answer is an
    // error.
    if (!ran) return {{"error", "the event was not delivered: a handler of the engine is running"}};
    return *answer;
  };
  // Skips views that closed between queuing and delivery.
  auto unless_closed = [](std::function<void(WebView*)> event) {
    return [event = std::move(event)](WebView* target) {
      if (!target->closed) event(target);
    };
  };
  if (what == "content-loading") {
    return raise({view}, unless_closed([source = command.value("source", "")](WebView* target) {
                   // An empty or absent source keeps the view's current source.
                   if (!source.empty()) target->source = widen(source);
                   target->raise_content_loading();
                 }));
  }
  if (what == "message") {
    return raise({view}, unless_closed([source = command.value("source", ""),
                                        text = command.value("text", "")](WebView* target) {
                   auto* args = make_message(source, text);
                   target->messages.raise(target->get(), args);
                   args->lpVtbl->Release(args);
                 }));
  }
  if (what == "new-window") {
    *answer = {{"handled", false}};
    return raise(
        {view}, unless_closed([answer, uri = command.value("uri", "")](WebView* target) {
          auto* args = make_new_window(uri);
          const bool at_once = raise_new_window(
              args,
              [target](ICoreWebView2NewWindowRequestedEventArgs* request) {
                target->new_windows.raise(target->get(), request);
              },
              [uri](bool handled) {
                record({{"event", "new window answered"}, {"uri", uri}, {"handled", handled}});
              });
          // When answered at once, the answer callback has just recorded its step, so the
          // journal's last entry carries handled. When deferred, the answer only says so, and the
          // step comes when the deferral completes.
          if (at_once)
            (*answer)["handled"] = journal.back()["handled"];
          else
            *answer = {{"deferred", true}};
          // If the engine took the deferral, its share keeps the arguments alive past this
          // Release.
          args->lpVtbl->Release(args);
        }));
  }
  if (what == "resource") {
    const std::string uri = command.value("uri", "");
    // The filters are checked now, not at delivery. With no match, no event is queued.
    if (!view->filtered(widen(uri))) return json{{"raised", false}};
    *answer = {{"raised", true}, {"response", nullptr}};
    return raise({view}, unless_closed([answer, uri](WebView* target) {
                   auto* args = make_resource_request(uri);
                   target->resources.raise(target->get(), args);
                   (*answer)["response"] = resource_response(args);
                   args->lpVtbl->Release(args);
                 }));
  }
  if (what == "process-failed") {
    const auto kind = failure_kind(command.value("kind", ""));
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // Set before the raise, so scripts run from the failure handlers already wait.
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        view->unresponsive = true;
      return raise({view}, unless_closed([kind](WebView* target) { target->raise_failure(kind); }));
    }
    // Every view of that browser closes at once and its environment makes
    // no more; each view's engine hears of it later.
    ended_browsers.insert(view->environment);
    // Collected first, because closing changes what the closed test below would see.
    std::vector<WebView*> closing;
    for (WebView* other : WebView::views())
      if (other->environment == view->environment && !other->closed) closing.push_back(other);
    // The views close now, but keep their failure handlers for the raise below.
    for (WebView* other : closing) other->close(/*keep_failure_handlers=*/true);
    // Not wrapped in unless_closed, since these views are already closed. Their failure handlers
    // are let go once each has heard the event.
    return raise(closing, [kind](WebView* target) {
      target->raise_failure(kind);
      target->failures.clear();
    });
  }
  if (what == "responsive") {
    view->unresponsive = false;
    // The held completions are queued in the order they came, and the answer is an empty object.
    for (auto& complete : std::exchange(view->waiting, {})) later(std::move(complete));
    return *answer;
  }
  // Not a view command; the caller decides what to answer.
  return std::nullopt;
}

}  // namespace stand_in
