/*
 * Checks the permission manifests built by build_manifests. It checks the thirteen keys in map
 * order with each manifest's command, permission and default-group counts, and the allow-/deny-
 * shape every permission must have. It also compares hand-written sample entries, exact group
 * member lists, and the dialog and opener permissions that break the one-command pattern. Every
 * test reads one shared map through manifests(), built on first use and never modified.
 */
#include "client/context/permissions/manifests.h"

#include <gtest/gtest.h>

#include <set>

namespace norva::context {
namespace {

// The function-local static builds the map once, on the first call from any test. Later calls
// return the same object, so the tests read it without rebuilding it.
const trellis::ManifestMap& manifests() {
  static const trellis::ManifestMap map = build_manifests();
  return map;
}

// Collects the union of the commands named anywhere in a manifest, allowed or denied. Because it
// is a set, a command named by both allow-x and deny-x counts once. For example, core:resources
// has allow-close and deny-close, which gives 1 command and 2 permissions.
std::set<std::string> commands_of(const trellis::PermissionManifest& m) {
  std::set<std::string> out;
  for (const auto& [id, p] : m.permissions) {
    out.insert(p.allowed_commands.begin(), p.allowed_commands.end());
    out.insert(p.denied_commands.begin(), p.denied_commands.end());
  }
  return out;
}

TEST(Manifests, KeysSizesAndEnds) {
  struct Row {
    std::string key;
    std::size_t commands, permissions, members;
    std::string first_permission, last_permission, first_member, last_member;
  };
  // Permissions are twice the commands except in three rows. "core" is only a group, with 0 and 0.
  // dialog has 3 commands but 10 permissions, because ask, confirm and message all name "message".
  // opener has 3 commands but 7 permissions, because allow-default-urls names no command and has
  // no deny twin.
  const std::vector<Row> rows = {
      {"core", 0, 0, 9, "", "", "core:path:default", "core:tray:default"},
      {"core:app", 16, 32, 8, "allow-app-hide", "deny-version", "allow-version",
       "allow-supports-multiple-windows"},
      {"core:event", 4, 8, 4, "allow-emit", "deny-unlisten", "allow-listen", "allow-emit-to"},
      {"core:image", 5, 10, 5, "allow-from-bytes", "deny-size", "allow-new", "allow-size"},
      {"core:menu", 22, 44, 22, "allow-append", "deny-text", "allow-new", "allow-set-icon"},
      {"core:path", 8, 16, 8, "allow-basename", "deny-resolve-directory", "allow-resolve-directory",
       "allow-is-absolute"},
      {"core:resources", 1, 2, 1, "allow-close", "deny-close", "allow-close", "allow-close"},
      {"core:tray", 12, 24, 12, "allow-get-by-id", "deny-set-visible", "allow-new",
       "allow-set-show-menu-on-left-click"},
      {"core:webview", 18, 36, 4, "allow-clear-all-browsing-data", "deny-webview-size",
       "allow-get-all-webviews", "allow-internal-toggle-devtools"},
      {"core:window", 79, 158, 28, "allow-activity-name", "deny-unminimize",
       "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"dialog", 3, 10, 3, "allow-ask", "deny-save", "allow-message", "allow-open"},
      {"opener", 3, 7, 3, "allow-default-urls", "deny-reveal-item-in-dir", "allow-open-url",
       "allow-default-urls"},
      {"shell", 5, 10, 1, "allow-execute", "deny-stdin-write", "allow-open", "allow-open"},
  };
  // Sizes must match before the walk, because the iterator advances once per row and would
  // otherwise run past end().
  ASSERT_EQ(manifests().size(), rows.size());
  auto it = manifests().begin();
  std::size_t permissions = 0, members = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Rows are matched to manifests by position, so they must list keys in the order the map
    // yields them ("core" before "core:app" before "dialog").
    const auto& [key, m] = *it++;
    EXPECT_EQ(key, row.key);
    EXPECT_EQ(commands_of(m).size(), row.commands);
    ASSERT_EQ(m.permissions.size(), row.permissions);
    ASSERT_TRUE(m.default_group);
    ASSERT_EQ(m.default_group->members.size(), row.members);
    // The "core" row has no permissions. Dereferencing begin() or rbegin() of its empty map is
    // undefined, hence the guard.
    if (row.permissions > 0) {
      EXPECT_EQ(m.permissions.begin()->first, row.first_permission);
      EXPECT_EQ(m.permissions.rbegin()->first, row.last_permission);
    }
    // front() and back() need at least one member; every row lists one or more.
    EXPECT_EQ(m.default_group->members.front(), row.first_member);
    EXPECT_EQ(m.default_group->members.back(), row.last_member);
    EXPECT_EQ(m.default_group->identifier, "default");
    EXPECT_EQ(m.default_group->description, "");
    EXPECT_TRUE(m.groups.empty());
    EXPECT_FALSE(m.global_scope_schema);
    permissions += m.permissions.size();
    members += m.default_group->members.size();
  }
  // These are the column sums: 0+32+8+10+44+16+2+24+36+158+10+7+10 = 357 permissions, and
  // 9+8+4+5+22+8+1+12+4+28+3+3+1 = 108 members.
  EXPECT_EQ(permissions, 357u);
  EXPECT_EQ(members, 108u);
}

// The rule is that each permission is named allow- or deny-, has no underscore, and fills only the
// command list of its kind, with exactly one command. The single exception is opener's
// allow-default-urls: it names no command and is the only permission with scope_allow set.
TEST(Manifests, EveryPermissionHasTheShapeOfItsKind) {
  for (const auto& [key, m] : manifests()) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_EQ(id.find('_'), std::string::npos);
      EXPECT_FALSE(p.description || p.scope_deny || p.platforms || p.version);
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      // An allow- permission must leave denied_commands empty, and a deny- permission must leave
      // allowed_commands empty.
      EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
      const std::size_t named = (allow ? p.allowed_commands : p.denied_commands).size();
      const bool default_urls = key == "opener" && id == "allow-default-urls";
      EXPECT_EQ(named, default_urls ? 0u : 1u);
      EXPECT_EQ(p.scope_allow.has_value(), default_urls);
    }
    // Members of the twelve command-group and plug-in groups are allow-
    // permissions of their own manifest.
    if (key == "core") continue;
    // "core" is skipped because its members are other manifests' group names such as
    // "core:path:default", not permissions of its own map.
    for (const std::string& member : m.default_group->members) {
      SCOPED_TRACE(key + " member " + member);
      EXPECT_TRUE(member.starts_with("allow-"));
      EXPECT_TRUE(m.permissions.contains(member));
    }
  }
}

// Entries checked against the published tables, written out by hand.
TEST(Manifests, SampleEntriesMatchTheTables) {
  struct Entry {
    std::string manifest, identifier;
    std::vector<std::string> allows, denies;
  };
  // dialog's ask and confirm permissions name the "message" command rather than commands of their
  // own, which is why dialog has fewer commands than permission pairs.
  const std::vector<Entry> entries = {
      {"core:app", "allow-trellis-version", {"trellis_version"}, {}},
      {"core:app", "deny-fetch-data-store-identifiers", {}, {"fetch_data_store_identifiers"}},
      {"core:event", "allow-emit-to", {"emit_to"}, {}},
      {"core:image", "allow-new", {"new"}, {}},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", {"set_as_windows_menu_for_nsapp"}, {}},
      {"core:menu", "deny-remove-at", {}, {"remove_at"}},
      {"core:path", "allow-resolve-directory", {"resolve_directory"}, {}},
      {"core:resources", "deny-close", {}, {"close"}},
      {"core:tray", "allow-set-icon-with-as-template", {"set_icon_with_as_template"}, {}},
      {"core:webview", "allow-set-webview-background-color", {"set_webview_background_color"}, {}},
      {"core:window", "allow-set-visible-on-all-workspaces", {"set_visible_on_all_workspaces"}, {}},
      {"core:window", "deny-internal-toggle-maximize", {}, {"internal_toggle_maximize"}},
      {"dialog", "allow-ask", {"message"}, {}},
      {"dialog", "deny-confirm", {}, {"message"}},
      {"opener", "allow-open-url", {"open_url"}, {}},
      {"shell", "allow-open", {"open"}, {}},
      {"shell", "deny-stdin-write", {}, {"stdin_write"}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.manifest + " " + e.identifier);
    const auto& perms = manifests().at(e.manifest).permissions;
    ASSERT_TRUE(perms.contains(e.identifier));
    EXPECT_EQ(perms.at(e.identifier).allowed_commands, e.allows);
    EXPECT_EQ(perms.at(e.identifier).denied_commands, e.denies);
  }
  // These identifiers must be absent: underscore spellings, a permission looked up in the wrong
  // manifest, and a deny twin that allow-default-urls does not have.
  for (const auto& [manifest, identifier] :
       std::vector<std::pair<std::string, std::string>>{{"core:window", "allow-get_all_windows"},
                                                        {"core", "allow-version"},
                                                        {"core:app", "allow-trellis_version"},
                                                        {"opener", "deny-default-urls"}}) {
    SCOPED_TRACE(manifest + " " + identifier);
    EXPECT_FALSE(manifests().at(manifest).permissions.contains(identifier));
  }
  // "core:default" names a group, so it must not appear as a manifest key.
  EXPECT_FALSE(manifests().contains("core:default"));
}

TEST(Manifests, GroupsHoldExactlyTheirListedMembers) {
  // The lambda's return type is deduced without the reference, so each call returns a copy of the
  // member list.
  const auto members = [](const std::string& key) {
    return manifests().at(key).default_group->members;
  };
  // Vector equality checks order, so group members must keep this listed order, which is not
  // alphabetical.
  EXPECT_EQ(members("core"),
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(
      members("core:app"),
      (std::vector<std::string>{"allow-version", "allow-name", "allow-trellis-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(members("dialog"),
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(members("opener"),
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  const auto& menu = members("core:menu");
  // Gives the zero-based index of a member. A missing id gives menu.size() (22 here), so a check
  // for 17 or 18 also proves presence.
  const auto place = [&menu](const std::string& id) {
    return std::ranges::find(menu, id) - menu.begin();
  };
  EXPECT_EQ(place("allow-set-as-windows-menu-for-nsapp"), 17);
  EXPECT_EQ(place("allow-set-as-help-menu-for-nsapp"), 18);
  const auto& window = members("core:window");
  // These are window permissions that exist in core:window but must stay out of its default group.
  for (const char* outside : {"allow-toggle-maximize", "allow-close", "allow-create",
                              "allow-set-title", "allow-set-always-on-top"}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(std::ranges::count(window, outside), 0);
  }
}

TEST(Manifests, PluginExceptions) {
  std::vector<std::string> dialog, opener;
  for (const auto& [id, p] : manifests().at("dialog").permissions) dialog.push_back(id);
  for (const auto& [id, p] : manifests().at("opener").permissions) opener.push_back(id);
  EXPECT_EQ(dialog, (std::vector<std::string>{
                        "allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save",
                        "deny-ask", "deny-confirm", "deny-message", "deny-open", "deny-save"}));
  EXPECT_EQ(opener,
            (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                      "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                      "deny-reveal-item-in-dir"}));
  const auto& urls = manifests().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  // The scope is compared as JSON and must hold exactly these four URL patterns, in this order.
  EXPECT_EQ(nlohmann::json(*urls.scope_allow),
            nlohmann::json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

}  // namespace
}  // namespace norva::context
