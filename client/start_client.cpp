#include "client/start_client.h"

#include <fmt/format.h>

#include <utility>

#include "client/context/names.h"
#include "client/early_start.h"
#include "client/health.h"
#include "client/login_shell_path.h"
#include "client/relay.h"
#include "client/state.h"
#include "client/webview_runtime.h"
#include "client/window_callbacks.h"
#include "client/write_all.h"
#include "trellis/plugins/dialog.h"
#include "trellis/plugins/shell.h"
#include "trellis/url.h"
#include "trellis/window.h"

namespace norva::client {

namespace {

constexpr char kStartupFailedTitle[] = "Norva 启动失败";

// The service's own page runs in window "main" as remote content; these are
// the only commands it needs of the client.
const std::vector<std::string>& service_page_commands() {
  static const std::vector<std::string> keys = {std::string(context::kSaveExportArchive),
                                                "plugin:dialog|message", "plugin:opener|open_url",
                                                "plugin:shell|open"};
  return keys;
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Stops a service the task still owns; the outcome never changes the failure.
void stop_owned(trellis::SidecarChild& child) { (void)child.kill(); }

}  // namespace

asio::awaitable<std::expected<void, std::string>> start_client(trellis::AppHandle app,
                                                               StartupOptions options) {
  ClientLogger logger = app.state<ClientLogger>();

  auto addr = pick_local_addr();
  if (!addr) co_return fail(fmt::format("无法选择本地端口：{}", addr.error().text()));
  const std::string addr_text = addr->text();
  logger.log(LogLevel::Info, "client", fmt::format("selected local service address {}", addr_text));
  app.add_remote_grant("http://" + addr_text, std::string(context::kMainWindow),
                       service_page_commands());
  // The window must wait for the service; its webview's set-up need not, and
  // the main thread has nothing else to do meanwhile.
  app.prepare_webviews(planned_webview_data_dir(app));

  // Usually already running since before the toolkit started; the job waits for it.
  const auto* early = app.try_state<EarlyLoginShellPath>();
  auto probe_job = [early = early ? std::optional(early->value) : std::nullopt] {
    return early ? early->get() : login_shell_path();
  };
  auto probed = co_await app.runtime().spawn_blocking(std::move(probe_job));
  std::optional<std::string> path = probed ? std::move(*probed) : std::nullopt;

  auto command = app.state<trellis::Shell>().sidecar(std::string(context::kServiceName));
  if (!command) co_return fail(fmt::format("找不到本地服务：{}", command.error()));
  command->env("NORVA_BIND", addr_text);
  if (path) command->env("PATH", *path);

  auto relay = make_output_relay(logger);
  auto spawned = command->spawn(relay);
  if (!spawned) {
    relay->discard();
    co_return fail(fmt::format("无法启动本地服务：{}", spawned.error()));
  }
  trellis::SidecarChild child = std::move(*spawned);
  logger.log(LogLevel::Info, "sidecar", "norva sidecar spawned");
  relay_sidecar_output(*relay);

  // Named first: g++ 12 destroys a capturing lambda written inside co_await twice.
  auto health_job = [a = *addr, limit = options.health_limit,
                     is_service = options.service_listener(child.pid())] {
    return wait_for_health(a, limit, is_service);
  };
  auto health = co_await app.runtime().spawn_blocking(std::move(health_job));
  if (!health) {
    stop_owned(child);
    co_return fail(fmt::format("等待本地服务失败：{}", health.error().text()));
  }
  if (!*health) {
    logger.log(LogLevel::Error, "client",
               fmt::format("local service startup failed: {}", health->error()));
    stop_owned(child);
    co_return fail(health->error());
  }
  logger.log(LogLevel::Info, "sidecar", "local service health check passed");

  // Stopping waits until the service has ended: the lock is let go first,
  // so nobody else waits on it that long.
  bool kept = false;
  {
    auto slot = app.state<ClientState>().lock();
    if (!slot.broken()) {
      slot.sidecar_child() = std::move(child);
      kept = true;
    }
  }
  if (!kept) {
    stop_owned(child);
    co_return fail("本地服务状态已损坏");
  }

  auto url = trellis::Url::parse("http://" + addr_text + "/");
  if (!url) co_return fail(fmt::format("本地服务地址无效：{}", url.error()));

  trellis::WebviewWindowBuilder builder(app, std::string(context::kMainWindow), url->href());
  builder.title("Norva").inner_size(1280, 820).min_inner_size(960, 640).center().on_new_window(
      make_new_window_handler(app, logger));
  if (auto dir = webview_data_dir(app)) builder.data_directory(std::move(*dir));
  auto window = builder.build();
  if (!window) co_return fail(fmt::format("无法打开 Norva 窗口：{}", window.error()));
  logger.log(LogLevel::Info, "client", "main window opened");
  co_return std::expected<void, std::string>{};
}

asio::awaitable<void> startup_task(trellis::AppHandle app, ClientLogger logger,
                                   StartupOptions options) {
  auto started = co_await start_client(app, options);
  if (started) co_return;
  // From here every way out is the failure's, also a signal while the box is up.
  app.set_termination_status(1);
  const std::string& text = started.error();
  logger.log(LogLevel::Error, "client", fmt::format("startup failed: {}", text));
  write_text_to_stderr(fmt::format("Norva client startup failed: {}\n", text));
  const trellis::Dialogs& dialogs = app.state<trellis::Dialogs>();
  std::string title = kStartupFailedTitle;
  co_await dialogs.await_message(std::move(title), text);
  app.exit(1);
}

}  // namespace norva::client
