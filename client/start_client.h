// The start-up task: brings the local service up and opens window "main" on
// it; on failure records it, shows it in a message box and exits with 1.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "client/client_log.h"
#include "client/health.h"
#include "trellis/app.h"

namespace norva::client {

struct StartupOptions {
  // How long the service has to answer its health check.
  std::chrono::milliseconds health_limit = std::chrono::seconds(20);
  // How the health wait tells the service's own listener, given the
  // service's process id.
  std::function<ServiceListenerCheck(int pid)> service_listener = listener_of_process;
};

// Performs the start-up steps in order; answers success or the failure text
// the user will see. Stops the service itself on every failure that happens
// while it still owns the service's handle.
asio::awaitable<std::expected<void, std::string>> start_client(trellis::AppHandle app,
                                                               StartupOptions options = {});

// The detached task around start_client: on a failure text, records it,
// writes it to standard error, shows the message box "Norva 启动失败" and asks
// the application to exit with status 1. A termination request from the
// failure on (a signal while the box is up) ends it with status 1 as well.
asio::awaitable<void> startup_task(trellis::AppHandle app, ClientLogger logger,
                                   StartupOptions options = {});

}  // namespace norva::client
