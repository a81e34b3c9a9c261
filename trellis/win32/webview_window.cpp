#include "trellis/win32/webview_window.h"

#include <cmath>

#include "trellis/win32/app_address.h"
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

RECT primary_work_area() {
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

UINT dpi_of(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

}  // namespace

SIZE scale_for_dpi(const LogicalSize& size, UINT dpi) {
  const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  return {static_cast<LONG>(std::lround(size.width * scale)),
          static_cast<LONG>(std::lround(size.height * scale))};
}

SIZE frame_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  RECT frame{0, 0, client.cx, client.cy};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

POINT centred_in(const RECT& area, SIZE size) {
  return {area.left + (area.right - area.left - size.cx) / 2,
          area.top + (area.bottom - area.top - size.cy) / 2};
}

WebviewWindow::WebviewWindow(const WebviewWindowBuilder::Spec& spec,
                             std::weak_ptr<BackendHost> host)
    : label_(spec.label), host_(host), min_size_(spec.min_inner_size), channel_(spec.label, host) {}

std::expected<std::unique_ptr<WebviewWindow>, std::string> WebviewWindow::create(
    const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup, WebViewEngine& engine,
    std::weak_ptr<BackendHost> host) {
  std::unique_ptr<WebviewWindow> window(new WebviewWindow(spec, std::move(host)));
  register_class(&window_proc);
  // The window learns its object at its first message (WM_NCCREATE).
  if (::CreateWindowExW(0, kWindowClass, widen(spec.title).c_str(), kStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                        ::GetModuleHandleW(nullptr), window.get()) == nullptr)
    return std::unexpected(last_error_text());

  // Sizes are logical: scaled by the dpi of the window's monitor.
  const UINT dpi = dpi_of(window->hwnd_);
  RECT placed{};
  ::GetWindowRect(window->hwnd_, &placed);
  SIZE outer{placed.right - placed.left, placed.bottom - placed.top};
  if (spec.inner_size)
    outer = frame_for_client(scale_for_dpi(*spec.inner_size, dpi), kStyle, 0, dpi);
  POINT at{placed.left, placed.top};
  if (spec.center) at = centred_in(primary_work_area(), outer);
  ::SetWindowPos(window->hwnd_, nullptr, at.x, at.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);

  auto view = engine.create(window->hwnd_, spec.data_directory,
                            top_document_only(setup.init_script), window->view_events());
  if (!view) return std::unexpected(view.error());  // the destructor takes the window away
  window->view_ = std::move(*view);
  window->channel_.attach(window->view_.get());
  window->fit_view();
  ::ShowWindow(window->hwnd_, SW_SHOWNORMAL);
  ::UpdateWindow(window->hwnd_);
  if (auto loading = window->view_->navigate(spec.url); !loading)
    return std::unexpected(loading.error());
  return window;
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

WebViewEvents WebviewWindow::view_events() {
  // The view is owned by this window and reports only while it lives.
  WebViewEvents events;
  events.message = [this](const std::string& source, const std::string& text) {
    channel_.message(source, text);
  };
  events.document_changed = [this] { channel_.document_changed(); };
  events.new_window = [this](const std::string& url, const NewWindowFeatures& features) {
    auto host = host_.lock();
    return host && host->new_window(label_, url, features) == NewWindowResponse::Allow;
  };
  events.resource = [this](const std::string& url) -> std::optional<ServedAsset> {
    auto host = host_.lock();
    if (!host) return std::nullopt;
    return app_request(url, *host);
  };
  return events;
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
    case WM_SIZE:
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
        const SIZE least = frame_for_client(scale_for_dpi(*min_size_, dpi), kStyle, 0, dpi);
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

void WebviewWindow::fit_view() {
  if (!view_) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  view_->set_bounds(client);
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
  if (view_) view_->set_visible(true);
  return {};
}

std::expected<void, std::string> WebviewWindow::hide() {
  if (hwnd_ == nullptr) return std::unexpected(kGone);
  ::ShowWindow(hwnd_, SW_HIDE);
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

std::string WebviewWindow::url() const { return view_ ? view_->source() : std::string(); }

void WebviewWindow::evaluate_script(const std::string& script) {
  if (view_) view_->execute_script(script);
}

}  // namespace trellis::win32
