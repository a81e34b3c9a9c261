// What each platform implements for the single-instance plug-in
// (instance_claim_posix.cpp, trellis/win32/instance_claim_win32.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trellis::instance_claim {

// Called on a thread of the platform's own, once per second start.
using OnSecondStart = std::function<void(std::vector<std::string> args, std::string cwd)>;

// Keeps the single-instance rule for `identifier`. The first instance gets
// what holds its place and takes second starts until dropped. A second start
// hands its arguments and folder to the first instance and ends the process
// here with status 0. Nothing when the rule cannot be kept: the start goes on
// as a lone instance.
std::shared_ptr<void> claim(const std::string& identifier, OnSecondStart on_start);

}  // namespace trellis::instance_claim
