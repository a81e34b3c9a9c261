#include "client/state.h"

#include <fmt/format.h>

#include "client/client_log.h"
#include "client/context/names.h"
#include "client/start_client.h"

namespace norva::client {

std::expected<void, std::string> setup_hook(trellis::AppHandle& app) {
  app.manage(ClientState{});
  ClientLogger logger = app.state<ClientLogger>();
  logger.log(LogLevel::Info, "client", "application setup complete");
  app.runtime().spawn(startup_task(app, logger));
  return {};
}

void window_event_hook(const trellis::Window& window, const trellis::WindowEvent& event) {
  if (event.kind == trellis::WindowEvent::Kind::WebviewRecovered) {
    // The page came back by itself; the record says why it went blank.
    window.app().state<ClientLogger>().log(
        LogLevel::Warn, "client",
        fmt::format("web view of window {} recovered: {}", window.label(), event.detail));
    return;
  }
  if (window.label() != context::kMainWindow ||
      event.kind != trellis::WindowEvent::Kind::CloseRequested) {
    return;
  }
  trellis::AppHandle app = window.app();
  app.state<ClientLogger>().log(LogLevel::Info, "client", "main window close requested");
  // Stopping the service may take its whole grace; the user has closed the
  // window and should not watch it hang meanwhile.
  (void)window.hide();
  stop_sidecar(app);
  app.exit(0);
}

void run_event_hook(const trellis::AppHandle& app, const trellis::RunEvent& event) {
  if (event.kind == trellis::RunEvent::Kind::Exit) stop_sidecar(app);
}

void stop_sidecar(const trellis::AppHandle& app) {
  const ClientState* state = app.try_state<ClientState>();
  if (state == nullptr) return;
  auto slot = state->lock();
  auto& held = slot.sidecar_child();
  if (slot.broken() || !held) return;
  trellis::SidecarChild child = std::move(*held);
  held.reset();
  app.state<ClientLogger>().log(LogLevel::Info, "sidecar", "stopping sidecar");
  // The stop's outcome changes nothing: the handle is used up either way.
  (void)child.kill();
}

}  // namespace norva::client
