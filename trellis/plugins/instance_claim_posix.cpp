// The single-instance rule on POSIX systems: the abstract socket of
// instance_socket.h, scoped to the user, the login session and the display.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "trellis/plugins/instance_claim.h"
#include "trellis/plugins/instance_socket.h"

namespace trellis::instance_claim {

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

}  // namespace

std::shared_ptr<void> claim(const std::string& identifier, OnSecondStart on_start) {
  const InstanceScope scope = instance_scope(current_scope_sources());
  std::string name = instance_socket_name(identifier, ::geteuid(), scope);
  auto listener = listen_as_first(name, [on_start](SecondStart start) {
    on_start(std::move(start.args), std::move(start.cwd));
  });
  std::shared_ptr<void> place;
  if (listener) {
    place = std::shared_ptr<InstanceListener>(std::move(*listener));
  } else if (listener.error().taken &&
             hand_over(name, this_start(), kPatience) != HandOver::Stranger) {
    end_second_start();
  }
  // A start without a display belongs to no display; an instance of its
  // session on any display is the one it means.
  if (!scope.display) {
    for (const std::string& other : session_instance_names(read_whole("/proc/net/unix"), identifier,
                                                           ::geteuid(), scope.session)) {
      if (other != name && hand_over(other, this_start(), kPatience) != HandOver::Stranger) {
        end_second_start();
      }
    }
  }
  // Otherwise the rule cannot be kept; carry on as a lone instance.
  return place;
}

}  // namespace trellis::instance_claim
