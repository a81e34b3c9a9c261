/*
 * Assembles the client's constant application context from built-in values: fixed settings, a
 * package identity parsed from the version constant, a shared copy of the asset table, the default
 * window icon and the permission authority. build_app_context throws logic_error when the version
 * or the permission data fails; app_context_thread only forwards its moved-in arguments.
 */
#include "client/context/app_context.h"

#include <stdexcept>

#include "client/context/names.h"
#include "client/context/permissions/manifests.h"
#include "client/context/window_icon.h"

namespace norva::context {
namespace {

constexpr std::string_view kProductName = "Norva";
// Parsed again by package_identity, so a string that is not a valid version makes every context
// build throw.
constexpr std::string_view kVersion = "0.1.0";

}  // namespace

AppSettings app_settings() {
  AppSettings s;
  s.product_name = std::string(kProductName);
  s.version = std::string(kVersion);
  s.identifier = std::string(kIdentifier);
  s.frontend_source = AppSettings::FrontendDist{"frontend"};
  s.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  s.external_binaries = {"binaries/norva"};
  s.webview_install_mode =
      trellis::InstallerMode{trellis::InstallerMode::Kind::DownloadBootstrapper, true};
  return s;
}

PackageIdentity package_identity() {
  auto version = trellis::SemVer::parse(kVersion);
  if (!version) throw std::logic_error("built-in version does not parse: " + version.error());
  return {std::string(kProductName), std::move(*version), "Norva", "Norva desktop client",
          "norva-client"};
}

AppContext build_app_context(const AssetTable& assets, const IconLoader& load_icon) {
  AppSettings settings = app_settings();
  // The context keeps its own shared copy, so the caller's table may go away afterwards; copying
  // the table copies only references to constant data.
  auto own_assets = std::make_shared<AssetTable>(assets);
  auto icon = load_default_window_icon(load_icon);
  PackageIdentity package = package_identity();
  auto authority = build_authority();
  // A failure is thrown as a programming error rather than returned, so callers of
  // build_app_context have no error value to handle.
  if (!authority)
    throw std::logic_error("built-in permission data is invalid: " + authority.error());
  return AppContext{std::move(settings),   std::move(package),    std::nullopt, std::move(icon),
                    std::move(*authority), std::move(own_assets), std::nullopt};
}

AppContext app_context_thread(AssetTable assets, IconLoader load_icon) {
  return build_app_context(assets, load_icon);
}

}  // namespace norva::context
