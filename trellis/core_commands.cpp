/*
 * Answers the "app" command group with the application's name, version, identifier and Trellis's
 * own version, read from the application context on each call.
 */
#include "trellis/core_commands.h"

#include "trellis/app.h"

namespace trellis {
namespace {

class AppInfoPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  std::expected<void, std::string> initialize(AppHandle&) override { return {}; }

  // Returns false for any other command and leaves the call unanswered, so the caller can report
  // it as not found.
  bool handle_command(const std::string& command, CommandCall& call) override {
    const AppContext& context = call.app().context();
    if (command == "name")
      call.resolve(context.package.name);
    else if (command == "version")
      call.resolve(context.package.version.to_string());
    else if (command == "identifier")
      call.resolve(context.settings.identifier);
    else if (command == "trellis_version")
      call.resolve(std::string(kTrellisVersion));
    else
      return false;
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> core_app_plugin() { return std::make_unique<AppInfoPlugin>(); }

}  // namespace trellis
