#include "trellis/app.h"
#include "trellis/plugins/instance_claim.h"
#include "trellis/plugins/single_instance.h"

namespace trellis {

namespace {

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  std::expected<void, std::string> before_toolkit(AppHandle& app) override;
  std::expected<void, std::string> initialize(AppHandle&) override { return {}; }
  bool handle_command(const std::string&, CommandCall&) override { return false; }

 private:
  SingleInstanceCallback callback_;
  std::shared_ptr<void> place_;
};

// Decided before the toolkit starts, so that a start that could not open a
// display still hands over. The listener holds the application only weakly:
// the application owns it.
std::expected<void, std::string> SingleInstancePlugin::before_toolkit(AppHandle& app) {
  std::weak_ptr<AppCore> weak = app.core_ptr();
  place_ = instance_claim::claim(
      app.context().settings.identifier,
      [weak, callback = callback_](std::vector<std::string> args, std::string cwd) {
        auto core = weak.lock();
        if (!core) return;
        AppHandle handle(core);
        handle.run_on_main(
            [handle, callback, args = std::move(args), cwd = std::move(cwd)]() mutable {
              if (callback) callback(handle, std::move(args), std::move(cwd));
            });
      });
  return {};
}

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace trellis
