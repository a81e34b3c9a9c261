// The client's application context: its constant application data, built
// once at start-up and handed by value to the shell's build step.
//
//   norva::context::AssetTable assets = norva::context::make_asset_table();
//   // on a thread with an 8 MiB stack, waited for at once:
//   trellis::AppContext context = norva::context::app_context_thread(
//       std::move(assets), norva::context::embedded_icon_loader(trellis::decode_image));
//   builder.build(std::move(context));
#pragma once

#include "client/context/asset_table.h"
#include "client/context/window_icon.h"
#include "trellis/context.h"

namespace norva::context {

using AppContext = trellis::AppContext;
using AppSettings = trellis::AppSettings;
using PackageIdentity = trellis::PackageIdentity;

// Identity "Norva" 0.1.0 "com.norva.desktop", the "frontend" folder, the
// bundle icons, the service binary and a silent installer mode; all else off.
AppSettings app_settings();

// "Norva", version parsed from "0.1.0". Throws std::logic_error if that
// constant does not parse (a programming error).
PackageIdentity package_identity();

// Settings, a copy of `assets`, the default window icon (from `load_icon`;
// absent when that fails), the package identity, the permission authority.
// Reads no file or environment variable of its own. Throws
// std::logic_error when a built-in constant fails to parse (the version, the
// window pattern): never with this data. The caller's table may go away once
// this returns.
AppContext build_app_context(const AssetTable& assets, const IconLoader& load_icon);

// The body of the context thread: build_app_context on the table moved in.
AppContext app_context_thread(AssetTable assets, IconLoader load_icon);

}  // namespace norva::context
