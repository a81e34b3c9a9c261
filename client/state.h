// The client's application state and the hooks through which the shell tells
// it about its lifecycle.
#pragma once

#include <memory>
#include <optional>

#include "client/breakable_mutex.h"
#include "trellis/app.h"
#include "trellis/plugins/shell.h"

namespace norva::client {

// Holds the handle of the running local service. A shared handle: copies
// refer to one slot, so the shell may copy it into its state freely.
class ClientState {
  struct Slot {
    BreakableMutex mutex;
    std::optional<trellis::SidecarChild> sidecar_child;
  };

 public:
  // The slot under its lock, for as long as this value lives.
  class Locked {
   public:
    explicit Locked(Slot& slot) : guard_(slot.mutex.lock()), slot_(slot) {}
    bool broken() const { return guard_.broken(); }
    std::optional<trellis::SidecarChild>& sidecar_child() { return slot_.sidecar_child; }

   private:
    BreakableMutex::Guard guard_;
    Slot& slot_;
  };

  ClientState() : slot_(std::make_shared<Slot>()) {}
  Locked lock() const { return Locked(*slot_); }

 private:
  std::shared_ptr<Slot> slot_;
};

// Runs once when the run loop is ready: adds an empty ClientState (an
// existing one stays), records "application setup complete" and starts the
// start-up task. Never fails.
std::expected<void, std::string> setup_hook(trellis::AppHandle& app);

// Closing window "main" hides it at once, then stops the service and exits
// with status 0. A webview brought back after its engine's process ended
// leaves one warning record. Every other window event is ignored.
void window_event_hook(const trellis::Window& window, const trellis::WindowEvent& event);

// On the final exit event, stops the service if one is still held.
void run_event_hook(const trellis::AppHandle& app, const trellis::RunEvent& event);

// Takes the service's handle out of ClientState and stops it, returning once
// the service has ended. Does nothing before set-up, when no handle is held,
// or when the state's lock is broken. Safe to call more than once.
void stop_sidecar(const trellis::AppHandle& app);

}  // namespace norva::client
