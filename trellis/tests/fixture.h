// A small application on the test backend: a context whose grant table lets
// window "main" call a few commands from local content.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "trellis/app.h"
#include "trellis/plugin.h"
#include "trellis/testing/test_backend.h"

namespace trellis::test {

// Grants a command to the one window matched by `window` as a literal glob, for calls from local
// content; the optional first field and the third list are left empty.
inline CommandGrant local_grant(std::string_view window) {
  return CommandGrant{std::nullopt, {Glob::literal(window)}, {}, LocalOrigin{}};
}

// Serves files only through get(); all() and csp_hashes() always return empty lists, so a test
// sees no asset listing and no hashes.
class MapAssets final : public AssetProvider {
 public:
  // The transparent comparator lets find() look up a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> files;
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

// Each key in `granted_to_main` gets one local grant for window "main"; a repeated key just writes
// the same grant again, and a key not listed gets no entry. The only asset is "/index.html".
inline AppContext test_context(std::vector<std::string> granted_to_main) {
  AppContext context;
  context.settings.identifier = "org.example.demo";
  context.settings.frontend_source = AppSettings::FrontendDist{"dist"};
  context.package.name = "Demo";
  context.package.version = SemVer{1, 2, 3, {}, {}};
  GrantTable table;
  for (auto& key : granted_to_main) table.allowed[key] = {local_grant("main")};
  context.authority = PermissionAuthority({}, std::move(table));
  auto assets = std::make_shared<MapAssets>();
  assets->files["/index.html"] = "<p>hi</p>";
  context.assets = assets;
  return context;
}

// Answers "say" with its "text" argument; takes nothing else.
class EchoPlugin final : public Plugin {
 public:
  std::string name() const override { return "echo"; }
  std::expected<void, std::string> initialize(AppHandle&) override { return {}; }
  std::string page_script() const override { return "/* echo page script */"; }
  // Returns false for every command but "say"; for "say" it returns true whether the call was
  // resolved or rejected, and when string_arg fails its error text rejects the call.
  bool handle_command(const std::string& command, CommandCall& call) override {
    if (command != "say") return false;
    auto text = call.string_arg("text");
    if (text)
      call.resolve(*text);
    else
      call.reject(text.error());
    return true;
  }
};

}  // namespace trellis::test
