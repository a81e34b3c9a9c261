// An environment held in memory for tests: variables of the test's choosing,
// a profile and current folder set or absent, and a record of every variable
// read, in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os/environment.h"

namespace os::testing {

class FakeEnvironment final : public Environment {
 public:
  using Vars = std::map<std::string, std::string>;

  FakeEnvironment() = default;
  explicit FakeEnvironment(Vars vars) : vars_(std::move(vars)) {}

  std::optional<std::string> get(std::string_view name) const override {
    reads_.emplace_back(name);
    const auto found = vars_.find(std::string(name));
    if (found == vars_.end()) return std::nullopt;
    return found->second;
  }
  void set(std::string_view name, std::string_view value) override {
    vars_[std::string(name)] = std::string(value);
  }
  std::optional<std::filesystem::path> profile_dir() const override { return profile; }
  std::optional<std::filesystem::path> current_dir() const override { return current; }

  const Vars& vars() const { return vars_; }
  std::vector<std::string>& reads() const { return reads_; }

  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> current;

 private:
  Vars vars_;
  mutable std::vector<std::string> reads_;
};

}  // namespace os::testing
