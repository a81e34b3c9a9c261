/*
 * Fixture that turns a variable map and optional file text into a resolve_serve_config call.
 * resolve rebuilds env_ each time with profile /profile, then uses either the built-in text or a
 * found.toml written into dir_. resolve_ok and resolve_error wrap resolve for the two outcomes.
 */
#pragma once

#include <gtest/gtest.h>

#include "serve/modules/config/config.h"
#include "serve/modules/config/tests/test_support.h"

namespace norva::config::testing {

// Resolves with `vars` as the whole environment and, when given, `file_text`
// as the found configuration file (else the built-in text).
class ResolveFixture : public ::testing::Test {
 protected:
  std::expected<ServeConfig, ConfigError> resolve(const Vars& vars,
                                                  std::optional<std::string_view> file_text) {
    env_ = FakeEnvironment(vars);
    env_.profile = "/profile";
    if (!file_text) return resolve_serve_config({ConfigSource::Embedded{}}, env_);
    const auto path = dir_.write("found.toml", *file_text);
    return resolve_serve_config({ConfigSource::File{path}}, env_);
  }

  ServeConfig resolve_ok(const Vars& vars, std::optional<std::string_view> file_text) {
    auto result = resolve(vars, file_text);
    EXPECT_TRUE(result.has_value()) << result.error().message();
    // A failed resolve has already marked the test failed, so a default ServeConfig lets the test
    // continue.
    return result.value_or(ServeConfig{});
  }

  std::string resolve_error(const Vars& vars, std::optional<std::string_view> file_text) {
    auto result = resolve(vars, file_text);
    return result ? "<resolved>" : result.error().message();
  }

  TempDir dir_;
  FakeEnvironment env_;
};

}  // namespace norva::config::testing
