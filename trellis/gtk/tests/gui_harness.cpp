#include "trellis/gtk/tests/gui_harness.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "trellis/platform.h"

namespace trellis::test {

int run_app(Builder& builder, AppContext context, std::chrono::seconds deadline) {
  auto built = builder.backend(make_platform_backend()).build(std::move(context));
  if (!built) {
    ADD_FAILURE() << built.error();
    return -1;
  }
  std::optional<App> app(std::move(*built));
  std::mutex mutex;
  std::condition_variable cv;
  bool over = false;
  AppHandle handle = app->handle();
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (cv.wait_for(lock, deadline, [&] { return over; })) return;
    handle.exit(kWatchdogStatus);
    // A dialog still waited for keeps its worker, and so the clean-up, busy.
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return over; })) {
      ADD_FAILURE() << "the application did not end after the watchdog's exit request";
      std::_Exit(kWatchdogStatus);
    }
  });
  const int status = app->run_until_exit({});
  app.reset();  // the clean-up is watched too
  {
    std::lock_guard lock(mutex);
    over = true;
  }
  cv.notify_all();
  watchdog.join();
  return status;
}

void run_on_worker(Builder& builder, std::function<void(AppHandle&)> body) {
  builder.setup([body](AppHandle& app) -> std::expected<void, std::string> {
    app.runtime().post_blocking([app, body]() mutable {
      body(app);
      app.exit(0);
    });
    return {};
  });
}

int drive_window(const std::string& title, const std::string& commands) {
  // Keys go through XTEST from a second xdotool: chained after a search they
  // would be sent to the window as synthetic events, which GTK ignores.
  std::string command = "timeout 20 xdotool search --sync --name '^" + title +
                        "$' windowactivate --sync && timeout 20 xdotool sleep 0.5 " + commands;
  return std::system(command.c_str());
}

}  // namespace trellis::test
