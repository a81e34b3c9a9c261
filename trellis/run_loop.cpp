// The run loop's life: set-up, exit requests, the final event, clean-up and
// the end of the process; and waiting for the main thread.
#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "trellis/app_core.h"

namespace trellis {
namespace {

// Signals its waiter when destroyed, whether or not the call ran: a loop that
// ends with the call still queued drops it and so releases the waiter.
struct SyncCall {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool ran = false;
};

struct SyncGuard {
  std::shared_ptr<SyncCall> call;
  ~SyncGuard() {
    if (!call) return;
    std::lock_guard lock(call->mutex);
    call->done = true;
    call->done_cv.notify_all();
  }
};

}  // namespace

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void AppCore::fatal(const std::string& message) {
  std::fprintf(stderr, "trellis: %s\n", message.c_str());
  end_process(101);
}

void AppCore::request_exit(int status) {
  if (backend) backend->exit_requested(status);
  auto self = shared_from_this();
  if (backend && backend->post([self, status] { self->on_exit_request(status); })) return;
  // The loop has ended and the main thread is ending the process; only it
  // may clean up.
  if (!ends_process || !backend || !backend->on_main_thread()) return;
  cleanup();
  end_process(status);
}

void AppCore::on_exit_request(int status) {
  if (exit_status) return;  // the first request decides
  emit(RunEvent{RunEvent::Kind::ExitRequested, status, {}, std::nullopt});
  exit_status = status;
  backend->quit();
}

// Ending as if the user had closed the application: the Exit event (and
// whatever the application stops there) runs as after any exit request.
// The application may have decided already that ending now is a failure.
void AppCore::termination_requested(int signal) {
  (void)signal;
  request_exit(termination_status);
}

void AppCore::on_ready() {
  if (setup_hook) {
    AppHandle handle(shared_from_this());
    if (auto done = setup_hook(handle); !done)
      fatal(fmt::format("error while running the setup hook: {}", done.error()));
  }
  emit(RunEvent{RunEvent::Kind::Ready, std::nullopt, {}, std::nullopt});
}

int AppCore::run_loop(RunEventHook on_event) {
  run_event_hook = std::move(on_event);
  backend->run([this] { on_ready(); });
  // Only a backend that gives up (the test backend's deadline) ends the loop
  // without an exit request.
  const int status = exit_status.value_or(-1);
  finish_loop(status);
  return status;
}

void AppCore::finish_loop(int status) {
  if (loop_finished) return;
  loop_finished = true;
  // What the Exit event does may take a while; nobody should watch a window
  // that no longer answers meanwhile.
  hide_windows();
  emit(RunEvent{RunEvent::Kind::Exit, status, {}, std::nullopt});
  cleanup();
}

void AppCore::session_ended() {
  const int status = exit_status.value_or(termination_status.load());
  finish_loop(status);
  if (ends_process) end_process(status);
}

void AppCore::programming_error(const std::string& message) { fatal(message); }

void AppCore::hide_windows() {
  std::map<std::string, std::shared_ptr<WindowCore>> open;
  {
    std::lock_guard lock(windows_mutex);
    open = windows;
  }
  for (auto& [label, window] : open) {
    if (window->native) (void)window->native->hide();
  }
}

void AppCore::cleanup() {
  std::map<std::string, std::shared_ptr<WindowCore>> open;
  {
    std::lock_guard lock(windows_mutex);
    open.swap(windows);
  }
  for (auto& [label, window] : open) window->native.reset();
}

bool AppCore::run_on_main_sync(const std::function<void()>& f) {
  if (!backend) return false;
  if (backend->on_main_thread()) {
    f();
    return true;
  }
  auto call = std::make_shared<SyncCall>();
  auto guard = std::make_shared<SyncGuard>();
  guard->call = call;
  const bool posted = backend->post([call, guard, &f]() mutable {
    f();
    call->ran = true;
    guard.reset();
  });
  guard.reset();
  if (!posted) return false;
  std::unique_lock lock(call->mutex);
  call->done_cv.wait(lock, [&] { return call->done; });
  return call->ran;
}

}  // namespace trellis
