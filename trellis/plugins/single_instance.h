// The single-instance plug-in: during the build step it decides whether
// another instance of the same application identifier runs. A second start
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
