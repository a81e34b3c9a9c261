#include "client/state.h"

#include <fmt/format.h>

#include "client/client_log.h"
#include "client/context/names.h"
#include "client/start_client.h"

namespace norva::client {
namespace {

struct Record {
  LogLevel level;
  std::string message;
};

// What the web view's own troubles leave in the log: the page went blank or
// stopped answering, and whether it came back.
std::optional<Record> webview_record(const std::string& label, const trellis::WindowEvent& event) {
  using Kind = trellis::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::WebviewRecovered:
      return Record{LogLevel::Warn,
                    fmt::format("web view of window {} recovered: {}", label, event.detail)};
    case Kind::WebviewLost:
      return Record{LogLevel::Error,
                    fmt::format("web view of window {} lost: {}", label, event.detail)};
    case Kind::WebviewUnresponsive:
      return Record{LogLevel::Warn, fmt::format("web view of window {} stopped answering: {}",
                                                label, event.detail)};
    case Kind::WebviewResponsive:
      return Record{LogLevel::Info,
                    fmt::format("web view of window {} answers again: {}", label, event.detail)};
    case Kind::CloseRequested:
    case Kind::Destroyed:
    case Kind::Moved:
    case Kind::Resized:
    case Kind::Focused:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> setup_hook(trellis::AppHandle& app) {
  app.manage(ClientState{});
  ClientLogger logger = app.state<ClientLogger>();
  logger.log(LogLevel::Info, "client", "application setup complete");
  app.runtime().spawn(startup_task(app, logger));
  return {};
}

void window_event_hook(const trellis::Window& window, const trellis::WindowEvent& event) {
  if (auto record = webview_record(window.label(), event)) {
    window.app().state<ClientLogger>().log(record->level, "client", record->message);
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
