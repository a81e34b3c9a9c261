// The controller, its web view and the view's settings. The view draws
// nothing: its window only takes commands from other processes.
#include <algorithm>
#include <optional>

#include "trellis/win32/tests/stand_in/objects.h"

namespace stand_in {
namespace {

// The settings the engine may change, each recorded as it changes.
struct Settings final : Object<Settings, ICoreWebView2Settings3, ICoreWebView2Settings3Vtbl> {
  std::map<std::string, BOOL> values;
  Settings() : Object("settings") {}
  static bool answers(REFIID iid) {
    return iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2 ||
           iid == IID_ICoreWebView2Settings3;
  }
  BOOL value_of(const char* name) const {
    const auto it = values.find(name);
    return it == values.end() ? TRUE : it->second;  // the runtime's defaults are all on
  }
  HRESULT put(const char* name, BOOL value) {
    values[name] = value;
    record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
    return S_OK;
  }
  static const ICoreWebView2Settings3Vtbl* table() {
    static const auto table = [] {
      auto t = base();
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
  Settings* settings = new Settings;
  std::wstring source = L"about:blank";
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  bool closed = false;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failures;

  WebView() : Object("web view") { views().push_back(this); }
  ~WebView() {
    std::erase(views(), this);
    settings->get()->lpVtbl->Release(settings->get());
  }
  static std::vector<WebView*>& views() {
    static std::vector<WebView*> all;
    return all;
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2; }

  // A new document begins: the engine hears of it once its call returns.
  void load(std::wstring url) {
    source = std::move(url);
    share();
    later([this] {
      if (!closed) raise_content_loading();
      get()->lpVtbl->Release(get());
    });
  }
  void raise_content_loading() {
    auto* args = make_content_loading();
    content_loading.raise(get(), args);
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
    return WebView::of(self)->list.add(h, token);                                                 \
  };                                                                                              \
  t.remove_##event = [](ICoreWebView2* self, EventRegistrationToken token) -> HRESULT {           \
    return WebView::of(self)->list.remove(token);                                                 \
  };

ICoreWebView2Vtbl make_view_table() {
  auto t = WebView::base();
  STAND_IN_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
  STAND_IN_EVENT(WebMessageReceived, messages, ICoreWebView2WebMessageReceivedEventHandler)
  STAND_IN_EVENT(NewWindowRequested, new_windows, ICoreWebView2NewWindowRequestedEventHandler)
  STAND_IN_EVENT(WebResourceRequested, resources, ICoreWebView2WebResourceRequestedEventHandler)
  STAND_IN_EVENT(ProcessFailed, failures, ICoreWebView2ProcessFailedEventHandler)
  t.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** out) -> HRESULT {
    // One object answers every version of the settings.
    *out = reinterpret_cast<ICoreWebView2Settings*>(WebView::of(self)->settings->share());
    return S_OK;
  };
  t.get_Source = [](ICoreWebView2* self, LPWSTR* out) -> HRESULT {
    *out = give(WebView::of(self)->source);
    return S_OK;
  };
  t.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
    auto* view = WebView::of(self);
    record({{"event", "navigate"}, {"url", narrow(uri)}, {"scripts", view->scripts.size()}});
    if (HRESULT refused = configured("navigate"); FAILED(refused)) return refused;
    view->load(uri);
    return S_OK;
  };
  t.Reload = [](ICoreWebView2* self) -> HRESULT {
    record({{"event", "reload"}});
    WebView::of(self)->load(WebView::of(self)->source);
    return S_OK;
  };
  t.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2* self, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
    WebView::of(self)->scripts.push_back(script);
    record({{"event", "script"}, {"text", narrow(script)}});
    if (handler == nullptr) return S_OK;
    handler->lpVtbl->AddRef(handler);
    later([handler, id = std::to_wstring(WebView::of(self)->scripts.size())] {
      handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
      handler->lpVtbl->Release(handler);
    });
    return S_OK;
  };
  t.ExecuteScript = [](ICoreWebView2*, LPCWSTR script,
                       ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
    record({{"event", "execute"}, {"text", narrow(script)}});
    if (handler == nullptr) return S_OK;
    handler->lpVtbl->AddRef(handler);
    later([handler] {
      handler->lpVtbl->Invoke(handler, S_OK, L"null");
      handler->lpVtbl->Release(handler);
    });
    return S_OK;
  };
  t.PostWebMessageAsJson = [](ICoreWebView2*, LPCWSTR message) -> HRESULT {
    record({{"event", "post"}, {"json", narrow(message)}});
    return S_OK;
  };
  t.AddWebResourceRequestedFilter = [](ICoreWebView2* self, const LPCWSTR uri,
                                       const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    WebView::of(self)->filters.push_back(uri);
    record({{"event", "filter"}, {"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  };
  return t;
}
#undef STAND_IN_EVENT

constexpr wchar_t kViewClass[] = L"StandInWebView";

struct Controller final : Object<Controller, ICoreWebView2Controller, ICoreWebView2ControllerVtbl> {
  WebView* view = new WebView;
  HWND parent;
  HWND window = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;

  explicit Controller(HWND owner) : Object("controller"), parent(owner) {
    register_class();
    window = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  }
  ~Controller() {
    close();
    view->get()->lpVtbl->Release(view->get());
  }
  void close() {
    if (view->closed) return;
    view->closed = true;
    if (::IsWindow(window)) ::DestroyWindow(window);
    window = nullptr;
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2Controller; }

  static void register_class() {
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
    auto* view = reinterpret_cast<WebView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != WM_COPYDATA || view == nullptr)
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto command = json::parse(
        std::string(static_cast<const char*>(data->lpData), data->cbData), nullptr, false);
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
        *out = of(self)->view->share();
        return S_OK;
      };
      t.get_IsVisible = [](ICoreWebView2Controller* self, BOOL* out) -> HRESULT {
        *out = of(self)->visible;
        return S_OK;
      };
      t.put_IsVisible = [](ICoreWebView2Controller* self, BOOL visible) -> HRESULT {
        of(self)->visible = visible;
        if (of(self)->window) ::ShowWindow(of(self)->window, visible ? SW_SHOWNA : SW_HIDE);
        record({{"event", "visible"}, {"value", visible != FALSE}});
        return S_OK;
      };
      t.get_Bounds = [](ICoreWebView2Controller* self, RECT* out) -> HRESULT {
        *out = of(self)->bounds;
        return S_OK;
      };
      t.put_Bounds = [](ICoreWebView2Controller* self, RECT bounds) -> HRESULT {
        of(self)->bounds = bounds;
        if (of(self)->window)
          ::MoveWindow(of(self)->window, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, FALSE);
        record({{"event", "bounds"},
                {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        return S_OK;
      };
      t.get_ParentWindow = [](ICoreWebView2Controller* self, HWND* out) -> HRESULT {
        *out = of(self)->parent;
        return S_OK;
      };
      t.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
        return S_OK;
      };
      t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT {
        return S_OK;
      };
      t.Close = [](ICoreWebView2Controller* self) -> HRESULT {
        record({{"event", "close"}});
        of(self)->close();
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name) {
  if (name == "browser") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (name == "renderer") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  if (name == "unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (name == "gpu") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  return COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
}

}  // namespace

const ICoreWebView2Vtbl* WebView::table() {
  static const auto table = make_view_table();
  return &table;
}

ICoreWebView2Controller* make_controller(HWND parent) { return (new Controller(parent))->get(); }

WebView* newest_view() {
  auto& all = WebView::views();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->closed) return *it;
  return nullptr;
}

std::optional<json> run_view_command(WebView* view, const json& command) {
  if (view == nullptr || !command.is_object()) return std::nullopt;
  const std::string what = command.value("do", "");
  ICoreWebView2* self = view->get();
  if (what == "content-loading") {
    view->raise_content_loading();
    return json::object();
  }
  if (what == "message") {
    auto* args = make_message(command.value("source", ""), command.value("text", ""));
    view->messages.raise(self, args);
    args->lpVtbl->Release(args);
    return json::object();
  }
  if (what == "new-window") {
    auto* args = make_new_window(command.value("uri", ""));
    view->new_windows.raise(self, args);
    json answer{{"handled", new_window_handled(args)}};
    args->lpVtbl->Release(args);
    return answer;
  }
  if (what == "resource") {
    const std::string uri = command.value("uri", "");
    if (!view->filtered(widen(uri))) return json{{"raised", false}};
    auto* args = make_resource_request(uri);
    view->resources.raise(self, args);
    json answer{{"raised", true}, {"response", resource_response(args)}};
    args->lpVtbl->Release(args);
    return answer;
  }
  if (what == "process-failed") {
    auto* args = make_process_failed(failure_kind(command.value("kind", "")));
    view->failures.raise(self, args);
    args->lpVtbl->Release(args);
    return json::object();
  }
  return std::nullopt;
}

}  // namespace stand_in
