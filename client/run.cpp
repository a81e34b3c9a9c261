/*
 * Starts the client: it opens the log and sets the WebView2 runtime's environment while only the
 * main thread exists. It then registers the backend, plugins and hooks on a trellis::Builder,
 * builds the application context on a thread of its own, and builds and runs the app. Each failure
 * along the way goes through stop_with, which writes one line to standard error and exits with
 * status 101.
 */
#include "client/run.h"

#include <fmt/format.h>

#include <cstdlib>

#include "client/client_log.h"
#include "client/command_dispatcher.h"
#include "client/context/app_context.h"
#include "client/context_thread.h"
#include "client/early_start.h"
#include "client/state.h"
#include "client/webview_runtime.h"
#include "client/window_callbacks.h"
#include "client/write_all.h"
#include "trellis/app.h"
#include "trellis/platform.h"
#include "trellis/plugins/opener.h"
#include "trellis/plugins/shell.h"
#include "trellis/plugins/single_instance.h"

namespace norva::client {

namespace {

// A programming error on the main thread: message, then status 101.
[[noreturn]] void stop_with(const std::string& message) {
  write_text_to_stderr(message + "\n");
  // std::exit does not unwind this thread's stack, so its locals are not destroyed.
  std::exit(101);
}

}  // namespace

void run(context::IconLoader window_icon) {
  ClientLogger logger = ClientLogger::init();
  logger.log(LogLevel::Info, "client", "starting Norva client");
  // The environment may be written only while no other thread can read it:
  // now, before the first thread starts. The service inherits the variable.
  configure_webview2_runtime();

  trellis::Builder builder;
  builder.backend(trellis::make_platform_backend())
      .plugin(trellis::single_instance_plugin(focus_main_window))
      .plugin(early_start_plugin())
      .plugin(trellis::shell_plugin())
      .plugin(trellis::dialog_plugin(trellis::native_dialogs))
      .plugin(trellis::opener_plugin(/*open_links=*/true, trellis::open_with_default_handler))
      .invoke_handler(command_dispatcher)
      .manage(logger)
      .setup(setup_hook)
      .on_window_event(window_event_hook);

  auto assets = context::make_asset_table();
  // The asset table and icon loader move into the lambda and belong to the context thread from
  // then on.
  auto context = build_context_on_thread(
      [assets = std::move(assets), window_icon = std::move(window_icon)]() mutable {
        return context::app_context_thread(std::move(assets), std::move(window_icon));
      });
  if (!context) {
    // A thread that could not be created is reported apart from a context that failed while being
    // built.
    if (context.error().kind == ContextThreadError::Kind::CannotStart) {
      stop_with("unable to create thread with 8MiB stack: " + context.error().description);
    }
    stop_with("the generated application context failed during its creation: " +
              context.error().description);
  }

  auto app = builder.build(std::move(*context));
  if (!app) stop_with("failed to build Norva: " + app.error());
  app->run(run_event_hook);
}

}  // namespace norva::client
