// The application's constant data, handed by value to Builder::build:
// settings, package identity, icons, permission data and embedded pages.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trellis/acl/authority.h"

namespace trellis {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
  // Semantic Versioning 2.0.0 text; error text on an invalid one.
  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors, description, package_name;
};

struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct InstallerMode {
  enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, Skip };
  Kind kind = Kind::DownloadBootstrapper;
  bool silent = true;
};
struct FixedRuntime {
  std::string path;
};
using WebviewInstallMode = std::variant<InstallerMode, FixedRuntime>;

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  // A folder of front-end files or a URL; only a URL changes the base of
  // local content.
  struct FrontendDist {
    std::string folder;
  };
  struct FrontendUrl {
    std::string url;
  };
  std::variant<FrontendDist, FrontendUrl> frontend_source;
  std::vector<std::string> windows;  // declared windows (none here)
  std::optional<std::string> csp, dev_csp;
  std::variant<bool, std::vector<std::string>> csp_rewrite_opt_out = false;
  bool freeze_prototype = false;
  std::map<std::string, nlohmann::json> plugin_settings;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_binaries;
  WebviewInstallMode webview_install_mode = InstallerMode{};
};

// Embedded front-end files, stored Brotli-compressed.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  virtual std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all() const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view page) const = 0;
};

struct AppContext {
  AppSettings settings;
  PackageIdentity package;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<Image> default_window_icon;
  PermissionAuthority authority;
  std::shared_ptr<AssetProvider> assets;
  std::optional<std::vector<std::string>> plugin_global_scripts;
};

}  // namespace trellis
