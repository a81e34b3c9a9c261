#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <exception>
#include <mutex>

#include "os/path_text.h"
#include "trellis/platform.h"
#include "trellis/user_data_dir.h"
#include "trellis/win32/backend.h"
#include "trellis/win32/page_channel.h"
#include "trellis/win32/webview_window.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {
namespace {

constexpr UINT kDrain = WM_APP + 1;
constexpr UINT kWake = WM_APP + 2;  // only to end a wait for the engine
constexpr wchar_t kLoopClass[] = L"TrellisRunLoopWindow";
// A fetch may fail once and the next succeed; a loop whose fetches keep
// failing has nothing left to run.
constexpr int kFetchFailuresToGiveUp = 100;
constexpr const char* kFetchFailed = "the run loop cannot fetch its messages: ";
constexpr const char* kMtaThread =
    "failed to initialize COM: the main thread is in a multithreaded apartment, which cannot "
    "host a web view";

// Posted calls wait in a queue of our own, drained by one message at a time,
// so that calls still queued when the loop ends are dropped (which releases
// anyone waiting for them), and so that they wait while the main thread
// waits for a web view inside another call. Since the exit request is one
// of them, a request to end ends that wait instead.
class Win32Backend final : public Backend {
 public:
  Win32Backend(EngineFactory make_engine, MessageFetch fetch)
      : make_engine_(std::move(make_engine)), fetch_(std::move(fetch)) {
    if (!fetch_) fetch_ = [](MSG& message) { return ::GetMessageW(&message, nullptr, 0, 0); };
  }

  ~Win32Backend() override {
    finish();
    engine_.reset();
    if (loop_window_ != nullptr) {
      ::SetWindowLongPtrW(loop_window_, GWLP_USERDATA, 0);
      ::DestroyWindow(loop_window_);
    }
  }

  std::expected<void, std::string> init(std::weak_ptr<BackendHost> host) override {
    // The web view and the dialogs want a single-threaded apartment, kept
    // for the main thread's life.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (com == RPC_E_CHANGED_MODE) return std::unexpected(fmt_hresult(kMtaThread, com));
    if (FAILED(com)) return std::unexpected(fmt_hresult("failed to initialize COM", com));
    host_ = std::move(host);
    main_thread_ = ::GetCurrentThreadId();
    // A hidden top-level window: message-only windows never hear of the
    // session's end.
    WNDCLASSEXW loop_class{};
    loop_class.cbSize = sizeof loop_class;
    loop_class.lpfnWndProc = loop_proc;
    loop_class.hInstance = ::GetModuleHandleW(nullptr);
    loop_class.lpszClassName = kLoopClass;
    ::RegisterClassExW(&loop_class);  // fails harmlessly when registered already
    loop_window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kLoopClass, L"", WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, loop_class.hInstance, nullptr);
    if (loop_window_ == nullptr) return std::unexpected("failed to create the run loop's window");
    ::SetWindowLongPtrW(loop_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    engine_ = make_engine_([this](const std::function<bool()>& done) { return pump(done); });
    return {};
  }

  void run(std::function<void()> ready) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_front(std::move(ready));
      schedule();
    }
    MSG message;
    while (next_message(message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    finish();
  }

  void quit() override {
    quitting_ = true;
    ::PostQuitMessage(0);
  }

  bool post(std::function<void()> f) override {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    queue_.push_back(std::move(f));
    schedule();
    return true;
  }

  bool on_main_thread() const override { return ::GetCurrentThreadId() == main_thread_; }

  void exit_requested(int) override { end_waits(); }

  void stop() override { finish(); }

  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      const WebviewWindowBuilder::Spec& given, const WindowSetup& setup) override {
    WebviewWindowBuilder::Spec spec = given;
    spec.data_directory = data_folder_for(given.data_directory);
    auto window =
        WebviewWindow::create(spec, setup, engine_, host_,
                              [this](std::function<void()> f) { return post(std::move(f)); });
    if (!window) return std::unexpected(window.error());
    return std::unique_ptr<BackendWindow>(std::move(*window));
  }

  void prepare_webviews(const std::optional<std::filesystem::path>& data_directory) override {
    if (engine_) engine_->prepare(data_folder_for(data_directory));
  }

  std::string page_transport() const override { return chrome_webview_transport(); }

 private:
  static std::string fmt_hresult(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (" + code + ")";
  }

  // Without a folder of its own a view would keep its data beside the
  // program, where a program installed under Program Files cannot write:
  // it gets the application's own folder in the user's data instead.
  std::filesystem::path data_folder_for(const std::optional<std::filesystem::path>& given) const {
    if (given) return *given;
    auto host = host_.lock();
    const std::string name = host ? host->application_id() : std::string("trellis");
    auto base = user_data_dir();
    return (base ? *base : std::filesystem::temp_directory_path()) / os::path_from_utf8(name);
  }

  void schedule() {  // mutex_ held
    if (scheduled_ || held() || loop_window_ == nullptr) return;
    scheduled_ = ::PostMessageW(loop_window_, kDrain, 0, 0) != 0;
  }

  void drain() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      if (held()) return;  // rescheduled when the wait is over
      batch.swap(queue_);
    }
    for (auto& f : batch) {
      if (quitting_) break;  // the rest is dropped with the loop
      run_posted(f);
    }
  }

  // A posted call that throws must not unwind through DispatchMessageW: the
  // calls after it would never run, nor would the loop's end.
  void run_posted(const std::function<void()>& f) {
    std::string failure;
    try {
      f();
      return;
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an exception of unknown type";
    }
    if (auto host = host_.lock())
      host->programming_error("a call posted to the main thread failed: " + failure);
  }

  // The thread's next message; false for the loop's quit, whose status is
  // in `message.wParam`. A failed fetch is passed over; fetches that keep
  // failing are a programming error (the host ends the process), and end
  // the loop with status 1 where the host goes on.
  bool next_message(MSG& message) {
    for (int failures = 0;;) {
      const BOOL got = fetch_(message);
      if (got > 0) return true;
      if (got == 0) return false;
      if (++failures < kFetchFailuresToGiveUp) continue;
      const std::string why = kFetchFailed + last_error_text();
      if (auto host = host_.lock()) host->programming_error(why);
      message = MSG{};
      message.message = WM_QUIT;
      message.wParam = 1;
      return false;
    }
  }

  bool held() const { return holding_ > 0 && !session_over_; }  // mutex_ held

  // Any thread: a wait for the engine ends now, and so does any later one.
  void end_waits() {
    ending_ = true;
    if (loop_window_ != nullptr) ::PostMessageW(loop_window_, kWake, 0, 0);
  }

  // Runs messages until `done`; posted calls wait meanwhile, so none of
  // them runs inside the call that waits.
  bool pump(const std::function<bool()>& done) {
    {
      std::lock_guard lock(mutex_);
      ++holding_;
    }
    bool finished = true;
    MSG message;
    while (!done()) {
      if (ending_) {
        finished = false;
        break;
      }
      if (!next_message(message)) {
        // The loop was asked to end: hand the request on to it.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        finished = false;
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::lock_guard lock(mutex_);
    --holding_;
    if (!queue_.empty()) schedule();
    return finished;
  }

  void session_ending() {
    end_waits();
    if (session_reported_) return;
    session_reported_ = true;
    if (auto host = host_.lock()) host->termination_requested(SIGTERM);
  }

  // The process may be ended as soon as WM_ENDSESSION returns: the exit
  // request runs now, also inside a wait for the engine, and then the rest
  // of the loop's end.
  void session_ended() {
    session_ending();
    {
      std::lock_guard lock(mutex_);
      session_over_ = true;
      if (!queue_.empty()) schedule();
    }
    MSG next;
    while (!quitting_) {
      if (!next_message(next)) {
        ::PostQuitMessage(static_cast<int>(next.wParam));
        break;
      }
      ::TranslateMessage(&next);
      ::DispatchMessageW(&next);
    }
    if (auto host = host_.lock()) host->session_ended();
  }

  static LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case kDrain:
        self->drain();
        return 0;
      case kWake:
        return 0;
      case WM_CLOSE:
        // Asked to end from outside (taskkill without /F): as for a signal.
        // The window stays, the loop needs it.
        self->end_waits();
        if (auto host = self->host_.lock()) host->termination_requested(SIGTERM);
        return 0;
      case WM_QUERYENDSESSION:
        // The exit starts now, while the system still waits for answers.
        self->session_ending();
        return TRUE;
      case WM_ENDSESSION:
        if (wparam == TRUE) self->session_ended();
        return 0;
      default:
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  void finish() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    finished_ = true;
    dropped.swap(queue_);
  }

  EngineFactory make_engine_;
  MessageFetch fetch_;
  // Shared with the windows only weakly: it never outlives this backend,
  // whose run loop it waits in.
  std::shared_ptr<WebViewEngine> engine_;
  std::weak_ptr<BackendHost> host_;
  DWORD main_thread_ = 0;
  HWND loop_window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  int holding_ = 0;
  bool finished_ = false;
  bool quitting_ = false;  // main thread
  bool session_reported_ = false;
  bool session_over_ = false;        // mutex_: posted calls run even inside a wait
  std::atomic<bool> ending_{false};  // waits for the engine end at once
};

}  // namespace

std::shared_ptr<Backend> make_win32_backend(EngineFactory make_engine, MessageFetch fetch) {
  return std::make_shared<Win32Backend>(std::move(make_engine), std::move(fetch));
}

}  // namespace trellis::win32

namespace trellis {

std::shared_ptr<Backend> make_platform_backend() {
  return win32::make_win32_backend(win32::make_webview2_engine);
}

}  // namespace trellis
