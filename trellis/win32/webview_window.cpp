#include "trellis/win32/webview_window.h"

#include "trellis/win32/page_transport.h"
#include "trellis/win32/wide.h"
#include "trellis/win32/window.h"

namespace trellis::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TrellisWebviewWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr const char* kGone = "the window has been destroyed";

void register_class(WNDPROC proc) {
  static const bool registered = [proc] {
    const IconSize large = icon_metrics();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    window_class.hIcon = load_app_icon(large);
    window_class.hIconSm =
        load_app_icon({::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)});
    return ::RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

UINT dpi_of(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// Where a centred window with this client size (logical) goes.
RECT centred_on_primary(const LogicalSize& inner) {
  const MonitorArea primary = primary_monitor();
  return centred_placement(primary.work, primary.dpi, inner, frame_insets(kStyle, 0, primary.dpi));
}

}  // namespace

WebviewWindow::WebviewWindow(const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
                             std::weak_ptr<WebViewEngine> engine, std::weak_ptr<BackendHost> host,
                             PostToLoop post)
    : label_(spec.label),
      host_(host),
      min_size_(spec.min_inner_size),
      engine_(std::move(engine)),
      data_folder_(spec.data_directory),
      init_script_(top_document_only(setup.init_script)),
      address_(spec.url),
      post_(post),
      channel_(spec.label, host, std::move(post)) {}

std::expected<std::unique_ptr<WebviewWindow>, std::string> WebviewWindow::create(
    const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup,
    const std::shared_ptr<WebViewEngine>& engine, std::weak_ptr<BackendHost> host,
    PostToLoop post) {
  std::unique_ptr<WebviewWindow> window(
      new WebviewWindow(spec, setup, engine, std::move(host), std::move(post)));
  register_class(&window_proc);
  // A centred window opens where it stays, on the primary monitor, so that
  // it has that monitor's dpi from the start; any other goes where the
  // system puts it and is sized once it knows its dpi.
  RECT at{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  const bool placed = spec.center && spec.inner_size;
  if (placed) at = centred_on_primary(*spec.inner_size);
  // The window learns its object at its first message (WM_NCCREATE).
  if (::CreateWindowExW(0, kWindowClass, widen(spec.title).c_str(), kStyle, at.left, at.top,
                        placed ? at.right - at.left : CW_USEDEFAULT,
                        placed ? at.bottom - at.top : CW_USEDEFAULT, nullptr, nullptr,
                        ::GetModuleHandleW(nullptr), window.get()) == nullptr)
    return std::unexpected(last_error_text());
  if (!placed) window->place(spec);

  auto view = window->new_view();
  if (!view) return std::unexpected(view.error());  // the destructor takes the window away
  window->install_view(std::move(*view));
  // Nothing is shown of a window whose page cannot even start to load.
  if (auto loading = window->view_->navigate(spec.url); !loading)
    return std::unexpected(loading.error());
  ::ShowWindow(window->hwnd_, SW_SHOWNORMAL);
  ::UpdateWindow(window->hwnd_);
  return window;
}

void WebviewWindow::place(const WebviewWindowBuilder::Spec& spec) {
  const UINT dpi = dpi_of(hwnd_);
  if (spec.center) {
    // The size the system chose, centred as if the application had asked
    // for it.
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const double scale = static_cast<double>(USER_DEFAULT_SCREEN_DPI) / dpi;
    const RECT at = centred_on_primary({client.right * scale, client.bottom * scale});
    ::SetWindowPos(hwnd_, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (spec.inner_size) {
    const SIZE outer = frame_for_client(scale_for_dpi(*spec.inner_size, dpi), kStyle, 0, dpi);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

WebviewWindow::~WebviewWindow() {
  silent_ = true;
  channel_.attach(nullptr);
  view_.reset();
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK WebviewWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created =
        static_cast<WebviewWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    created->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* window = reinterpret_cast<WebviewWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return window->handle(message, wparam, lparam);
}

LRESULT WebviewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      report({WindowEvent::Kind::CloseRequested});
      return 0;  // the core decides whether the window closes
    case WM_DESTROY:
      destroyed();
      return 0;
    case WM_TIMER:
      if (wparam != kRecoveryTimer) return ::DefWindowProcW(hwnd_, message, wparam, lparam);
      pause_over();
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* change = reinterpret_cast<const WINDOWPOS*>(lparam);
      const LRESULT result = ::DefWindowProcW(hwnd_, message, wparam, lparam);  // WM_SIZE, WM_MOVE
      if (change->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) sync_view_visibility();
      return result;
    }
    case WM_SIZE:
      sync_view_visibility();
      if (wparam == SIZE_MINIMIZED) return 0;  // the view keeps its size
      fit_view();
      if (SIZE now{LOWORD(lparam), HIWORD(lparam)}; now.cx != size_.cx || now.cy != size_.cy) {
        size_ = now;
        report({WindowEvent::Kind::Resized, now.cx, now.cy});
      }
      return 0;
    case WM_MOVE: {
      if (view_) view_->parent_moved();
      RECT frame{};
      ::GetWindowRect(hwnd_, &frame);
      if (::IsIconic(hwnd_) || (frame.left == position_.x && frame.top == position_.y)) return 0;
      position_ = {frame.left, frame.top};
      report({WindowEvent::Kind::Moved, frame.left, frame.top});
      return 0;
    }
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      if (active && view_) view_->focus();  // keys go to the page
      report({WindowEvent::Kind::Focused, 0, 0, active});
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (min_size_) {
        const UINT dpi = dpi_of(hwnd_);
        const SIZE least =
            minimum_frame(*min_size_, dpi, frame_insets(kStyle, 0, dpi), monitor_of(hwnd_).work);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {least.cx, least.cy};
      }
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void WebviewWindow::destroyed() {
  channel_.attach(nullptr);
  view_.reset();
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  // Last: the core may release this object once it has heard of the end.
  report({WindowEvent::Kind::Destroyed});
}

void WebviewWindow::report(const WindowEvent& event) {
  if (silent_) return;
  if (auto host = host_.lock()) host->window_event(label_, event);
}

std::expected<void, std::string> WebviewWindow::unminimize() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

std::expected<void, std::string> WebviewWindow::show() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  ::ShowWindow(hwnd_, SW_SHOW);
  sync_view_visibility();
  return {};
}

std::expected<void, std::string> WebviewWindow::hide() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  ::ShowWindow(hwnd_, SW_HIDE);
  sync_view_visibility();
  return {};
}

std::expected<void, std::string> WebviewWindow::set_focus() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  // The system grants the foreground only to a process it allows to take it
  // (a second start allows its first instance before it hands over).
  ::BringWindowToTop(hwnd_);
  ::SetForegroundWindow(hwnd_);
  return {};
}

std::expected<void, std::string> WebviewWindow::close() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  ::DestroyWindow(hwnd_);  // WM_DESTROY reports the end
  return {};
}

std::string WebviewWindow::url() const { return view_ ? view_->source() : address_; }

void WebviewWindow::evaluate_script(const std::string& script) {
  // Nothing waits for these scripts: a page that cannot run them now is
  // gone or on its way back, and has nobody to hear them.
  if (view_) (void)view_->execute_script(script, {});
}

}  // namespace trellis::win32
