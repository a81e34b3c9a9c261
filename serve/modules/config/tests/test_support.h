#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "serve/modules/config/environment.h"

namespace norva::config::testing {

using Vars = std::map<std::string, std::string>;

// An environment held in memory; records every variable read, in order.
class FakeEnvironment : public Environment {
 public:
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

  const std::map<std::string, std::string>& vars() const { return vars_; }
  std::vector<std::string>& reads() const { return reads_; }

  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> current;

 private:
  std::map<std::string, std::string> vars_;
  mutable std::vector<std::string> reads_;
};

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("norva-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `text` to `relative` (creating folders) and returns its path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace norva::config::testing
