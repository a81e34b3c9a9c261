#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "trellis/app.h"
#include "trellis/plugins/instance_socket.h"
#include "trellis/plugins/single_instance.h"

namespace trellis {

namespace {

constexpr auto kPatience = std::chrono::seconds(1);

std::string read_whole(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

SecondStart this_start() {
  std::string bytes = read_whole("/proc/self/cmdline");
  SecondStart start;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    start.args.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  std::error_code ec;
  start.cwd = std::filesystem::current_path(ec).string();
  return start;
}

// The first instance has it (or is gone too soon to answer): this start is
// over. Skip our exit handlers: other threads are running.
[[noreturn]] void end_second_start() {
  std::fflush(nullptr);
  ::_exit(0);
}

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  std::expected<void, std::string> before_toolkit(AppHandle& app) override;
  std::expected<void, std::string> initialize(AppHandle&) override { return {}; }
  bool handle_command(const std::string&, CommandCall&) override { return false; }

 private:
  SingleInstanceCallback callback_;
  std::unique_ptr<InstanceListener> listener_;
};

// Decided before the toolkit starts, so that a start that could not open a
// display still hands over. The listener holds the application only weakly:
// the application owns it.
std::expected<void, std::string> SingleInstancePlugin::before_toolkit(AppHandle& app) {
  const std::string& identifier = app.context().settings.identifier;
  const InstanceScope scope = instance_scope(current_scope_sources());
  std::string name = instance_socket_name(identifier, ::geteuid(), scope);
  std::weak_ptr<AppCore> weak = app.core_ptr();
  auto listener = listen_as_first(name, [weak, callback = callback_](SecondStart start) {
    auto core = weak.lock();
    if (!core) return;
    AppHandle handle(core);
    handle.run_on_main([handle, callback, start = std::move(start)]() mutable {
      if (callback) callback(handle, std::move(start.args), std::move(start.cwd));
    });
  });
  if (listener) {
    listener_ = std::move(*listener);
  } else if (listener.error().taken &&
             hand_over(name, this_start(), kPatience) != HandOver::Stranger) {
    end_second_start();
  }
  // A start without a display belongs to no display; an instance of its
  // session on any display is the one it means.
  if (!scope.display) {
    for (const std::string& other : session_instance_names(
             read_whole("/proc/net/unix"), identifier, ::geteuid(), scope.session)) {
      if (other != name && hand_over(other, this_start(), kPatience) != HandOver::Stranger) {
        end_second_start();
      }
    }
  }
  // Otherwise the rule cannot be kept; carry on as a lone instance.
  return {};
}

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace trellis
