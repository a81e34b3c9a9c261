#include "trellis/gtk/tests/gui_harness.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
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

bool has_focus(const AppHandle& app, const std::string& title) {
  bool focused = false;
  app.run_on_main_sync([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      GtkWindow* window = GTK_WINDOW(it->data);
      const char* shown = gtk_window_get_title(window);
      if (shown && title == shown && gtk_widget_get_visible(GTK_WIDGET(window)) &&
          gtk_window_is_active(window))
        focused = true;
    }
    g_list_free(all);
  });
  return focused;
}

int drive_window(const AppHandle& app, const std::string& title, const std::string& commands) {
  // Only windows of this process: others on the display may share the
  // title (untitled ones do).
  const std::string activate = "timeout 20 xdotool search --sync --all --onlyvisible --pid " +
                               std::to_string(::getpid()) + " --name '^" + title +
                               "$' windowactivate --sync >/dev/null";
  // xdotool looks at every window of the display; one that goes away
  // meanwhile (the box before, just closed) ends it with an X error, and it
  // is asked again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  do {
    status = std::system(activate.c_str());
  } while (status != 0 && std::chrono::steady_clock::now() < deadline);
  if (status != 0) return status;
  // The window manager may call a window active before the toolkit has taken
  // the keyboard; keys sent in between are lost.
  if (!wait_until([&] { return has_focus(app, title); })) {
    ADD_FAILURE() << "the toolkit never gave window " << title << " the keyboard";
    return -1;
  }
  if (commands.empty()) return 0;
  // Keys go through XTEST from a second xdotool: chained after a search they
  // would be sent to the window as synthetic events, which GTK ignores.
  const std::string send = "timeout 20 xdotool " + commands;
  return std::system(send.c_str());
}

}  // namespace trellis::test
