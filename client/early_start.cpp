#include "client/early_start.h"

#include <system_error>
#include <thread>

#include "client/login_shell_path.h"
#include "trellis/app.h"

namespace norva::client {
namespace {

class EarlyStart final : public trellis::Plugin {
 public:
  std::string name() const override { return "norva-early-start"; }

  std::expected<void, std::string> before_toolkit(trellis::AppHandle& app) override {
    // Started here, on the main thread, where nothing else can be changing the
    // environment it reads (the toolkit's start-up unsets variables); only the
    // wait runs beside the toolkit.
    std::packaged_task<std::optional<std::string>()> probe(
        [probe = LoginShellProbe::start()]() mutable { return std::move(probe).finish(); });
    auto value = probe.get_future().share();
    try {
      std::thread(std::move(probe)).detach();
    } catch (const std::system_error&) {
      return {};
    }
    app.manage(EarlyLoginShellPath{std::move(value)});
    return {};
  }

  std::expected<void, std::string> initialize(trellis::AppHandle&) override { return {}; }
  bool handle_command(const std::string&, trellis::CommandCall&) override { return false; }
};

}  // namespace

std::unique_ptr<trellis::Plugin> early_start_plugin() { return std::make_unique<EarlyStart>(); }

}  // namespace norva::client
