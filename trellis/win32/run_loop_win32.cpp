/*
 * Carries work and quit requests to the main thread as messages to a hidden message-only window.
 * Each posted function is boxed on the heap, and its pointer travels in lParam. The window
 * procedure takes ownership, runs the box and frees it. The destructor frees boxes still queued. A
 * quit becomes PostQuitMessage on the loop thread, so run's GetMessageW returns 0 with the status.
 */
#include <windows.h>

#include "trellis/win32/run_loop.h"

namespace trellis::win32 {

namespace {

constexpr UINT kWork = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
constexpr wchar_t kClassName[] = L"TrellisRunLoop";

LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWork) {
    // The unique_ptr frees the box even when the work throws.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == kQuit) {
    ::PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

struct RunLoop::State {
  HWND window = nullptr;
  DWORD thread = 0;
};

RunLoop::RunLoop() : state_(std::make_unique<State>()) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = loop_window_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);  // fails harmlessly when registered already
  state_->window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     window_class.hInstance, nullptr);
  // The window belongs to this thread, so only run on this thread dispatches its messages.
  state_->thread = ::GetCurrentThreadId();
}

RunLoop::~RunLoop() {
  // Work still queued for the window owns its function: free it.
  MSG message;
  while (::PeekMessageW(&message, state_->window, kWork, kWork, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  if (state_->window != nullptr) ::DestroyWindow(state_->window);
}

bool RunLoop::post(std::function<void()> work) const {
  // Ownership passes to the message only when PostMessageW succeeds; otherwise the box is freed
  // here and the work never runs.
  auto* boxed = new std::function<void()>(std::move(work));
  if (state_->window != nullptr &&
      ::PostMessageW(state_->window, kWork, 0, reinterpret_cast<LPARAM>(boxed)))
    return true;
  delete boxed;
  return false;
}

int RunLoop::run() {
  MSG message;
  while (true) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // A result of 0 is WM_QUIT, whose wParam holds the status given to PostQuitMessage.
    if (got == 0) return static_cast<int>(message.wParam);
    // A GetMessageW failure ends the loop with status 1.
    if (got < 0) return 1;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void RunLoop::quit(int status) const {
  // Through the window, so a quit from another thread reaches this thread.
  ::PostMessageW(state_->window, kQuit, static_cast<WPARAM>(status), 0);
}

bool RunLoop::on_loop_thread() const { return ::GetCurrentThreadId() == state_->thread; }

}  // namespace trellis::win32
