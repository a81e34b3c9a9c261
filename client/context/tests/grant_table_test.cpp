/*
 * Checks that build_authority resolves the main-window capability into exactly 95 allowed command
 * keys, each carrying one identical grant, with nothing denied and no scopes. The key list comes
 * from expected_keys and is compared in order. The authority must also hold the same manifests
 * that build_manifests returns and no app manifest. The second test pins the capability's own
 * fields: its identifier, the single window "main", no webviews, local origin and its two
 * permission sets.
 */
#include <gtest/gtest.h>

#include "client/context/permissions/manifests.h"

namespace norva::context {
namespace {

// The granted commands by plug-in, written out from the capability's tables.
std::vector<std::string> expected_keys() {
  // Plug-ins and their commands are listed so that the joined keys come out in byte order, because
  // the comparison checks order as well as content. The per-plug-in counts add up to the expected
  // total: 8+3+4+5+22+8+1+12+4+28 = 95.
  const std::vector<std::pair<std::string, std::vector<std::string>>> by_plugin = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "trellis_version", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::vector<std::string> keys;
  for (const auto& [plugin, commands] : by_plugin)
    for (const std::string& c : commands) keys.push_back("plugin:" + plugin + "|" + c);
  return keys;
}

TEST(GrantTable, ResolvesTheCapabilityToExactlyTheListedKeys) {
  const auto authority = build_authority();
  ASSERT_TRUE(authority) << authority.error();
  std::vector<std::string> keys;
  // Keys are gathered in the order allowed() yields them, so a change in that order fails the test
  // even when the set of keys is the same.
  for (const auto& [key, grants] : authority->allowed()) keys.push_back(key);
  EXPECT_EQ(keys.size(), 95u);
  EXPECT_EQ(keys, expected_keys());  // same keys, same (byte) order

  // This is the one grant every key must carry. Its second field is a glob compiled from "main",
  // and the compile result is dereferenced, so compiling "main" must succeed. The other fields are
  // an empty optional, an empty list and the local origin.
  const trellis::CommandGrant expected{
      std::nullopt, {*trellis::Glob::compile("main")}, {}, trellis::LocalOrigin{}};
  for (const auto& [key, grants] : authority->allowed()) {
    SCOPED_TRACE(key);
    // ASSERT returns from the whole test at the first key without exactly one grant, so front() is
    // never read from an empty list.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants.front(), expected);
  }
  EXPECT_TRUE(authority->denied().empty());
  EXPECT_TRUE(authority->command_scopes().empty());
  EXPECT_TRUE(authority->global_scopes().empty());
  EXPECT_FALSE(authority->has_app_manifest());
  // The manifests stored in the authority must equal a fresh build, so build_manifests has to give
  // equal results on each call.
  EXPECT_EQ(authority->manifests(), build_manifests());
}

// The permissions "core:default" and "dialog:default" are group names, not manifest keys. The
// dialog group's members (message, save, open) match the three dialog keys the first test expects.
TEST(GrantTable, CapabilityIsTheOneMainWindowGrant) {
  const trellis::Capability cap = main_window_capability();
  EXPECT_EQ(cap.identifier, "main-window");
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(cap.webviews.empty());
  EXPECT_EQ(cap.origin, trellis::GrantOrigin{trellis::LocalOrigin{}});
  EXPECT_EQ(cap.permissions, (std::vector<std::string>{"core:default", "dialog:default"}));
}

}  // namespace
}  // namespace norva::context
