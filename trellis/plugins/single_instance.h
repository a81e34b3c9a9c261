// The single-instance plug-in: during the build step, before the toolkit
// starts, it decides whether another instance of the same application
// identifier runs for the same user in the same login session and on the same
// display (a start without a display: on any display of its session; see
// instance_socket.h for how the scope is found). A second start
// sends its arguments and current folder to the first, lets it take the
// foreground and ends the process with status 0 (also when the first does not
// answer within one second). The first instance calls the callback on its
// main thread, once per second start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trellis/plugin.h"

namespace trellis {

class AppHandle;

using SingleInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> single_instance_plugin(SingleInstanceCallback callback);

}  // namespace trellis
