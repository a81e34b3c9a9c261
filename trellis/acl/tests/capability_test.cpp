/*
 * Checks resolve_capabilities against the fixture's manifests. The tests cover group expansion
 * into command keys, denials, direct permissions, deduplication, deep group chains, and the errors
 * for bad patterns, unknown names and group cycles. Each test builds one Capability and passes it
 * as a one-element span, and `keys` lists a grant map's keys in the map's sorted order.
 */
#include "trellis/acl/capability.h"

#include <gtest/gtest.h>

#include "trellis/acl/tests/fixture.h"

namespace trellis {
namespace {

std::vector<std::string> keys(const GrantMap& map) {
  std::vector<std::string> out;
  for (const auto& [key, grants] : map) out.push_back(key);
  return out;
}

TEST(ResolveCapabilities, ExpandsNestedGroupsIntoCommandKeys) {
  // core:default leads to core:win's default group and its allow-title, which gives
  // plugin:win|title with the "core:" prefix dropped; tools:default gives plugin:tools|run.
  const Capability cap{"c", {"main"}, {}, LocalOrigin{}, {"core:default", "tools:default"}};
  const auto table = resolve_capabilities(testing::small_manifests(), std::span(&cap, 1));
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(keys(table->allowed),
            (std::vector<std::string>{"plugin:tools|run", "plugin:win|title"}));
  EXPECT_TRUE(table->denied.empty());
  const CommandGrant& grant = table->allowed.at("plugin:win|title").at(0);
  // The window glob "main" matches here, and the webview label plays no part because the grant has
  // no webview globs; "Main" fails because matching is case-sensitive.
  EXPECT_TRUE(grant.matches_labels("main", "other"));
  EXPECT_FALSE(grant.matches_labels("Main", ""));
  EXPECT_EQ(grant.origin, GrantOrigin{LocalOrigin{}});
  // allow-title carries no scope, so the grant has no scope_id.
  EXPECT_FALSE(grant.scope_id);
  // A scope on a permission without commands belongs to its whole manifest.
  ASSERT_EQ(table->global_scopes.count("tools"), 1u);
  EXPECT_EQ(table->global_scopes.at("tools").allow.at(0)["url"], "https://*");
}

TEST(ResolveCapabilities, DeniedCommandsAndDirectPermissions) {
  const Capability cap{"c",
                       {"*"},
                       {},
                       LocalOrigin{},
                       {"tools:locked", "core:win:allow-close", "core:win:allow-close"}};
  const auto table = resolve_capabilities(testing::small_manifests(), std::span(&cap, 1));
  ASSERT_TRUE(table) << table.error();
  // tools:locked holds deny-run and allow-peek, so plugin:tools|run is only denied; allow-run is
  // never reached by this capability.
  EXPECT_EQ(keys(table->denied), std::vector<std::string>{"plugin:tools|run"});
  EXPECT_EQ(keys(table->allowed),
            (std::vector<std::string>{"plugin:tools|peek", "plugin:win|close"}));
  // Reaching the same permission twice gives one grant, not two.
  EXPECT_EQ(table->allowed.at("plugin:win|close").size(), 1u);
}

// A chain of groups longer than the number of manifests is no cycle.
TEST(ResolveCapabilities, ExpandsADeepChainOfGroupsInOneManifest) {
  ManifestMap chain = testing::small_manifests();
  PermissionManifest& tools = chain["tools"];
  // g2 lists g3 twice, so the same group is reached twice without forming a cycle.
  tools.groups["g1"] = PermissionGroup{"g1", "", {"tools:g2"}};
  tools.groups["g2"] = PermissionGroup{"g2", "", {"tools:g3", "tools:g3"}};
  tools.groups["g3"] = PermissionGroup{"g3", "", {"tools:default", "core:default"}};
  const Capability cap{"c", {"main"}, {}, LocalOrigin{}, {"tools:g1"}};
  const auto table = resolve_capabilities(chain, std::span(&cap, 1));
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(keys(table->allowed),
            (std::vector<std::string>{"plugin:tools|run", "plugin:win|title"}));
}

TEST(ResolveCapabilities, ReportsBadInput) {
  ManifestMap looped = testing::small_manifests();
  // core:default reaches core:win:default, which now points back at core:default.
  looped["core:win"].default_group->members.push_back("core:default");
  ManifestMap self_looped = testing::small_manifests();
  self_looped["tools"].groups["g1"] = PermissionGroup{"g1", "", {"tools:g2"}};
  self_looped["tools"].groups["g2"] = PermissionGroup{"g2", "", {"tools:g1"}};
  struct Case {
    const char* name;
    Capability cap;
    const ManifestMap* manifests;
  };
  const ManifestMap good = testing::small_manifests();
  // "main[" is unclosed, "[z-a]" is a reversed range, and "default" has no ':' to name a manifest.
  const Case cases[] = {
      {"invalid window pattern", {"c", {"main["}, {}, LocalOrigin{}, {"core:default"}}, &good},
      {"invalid webview pattern", {"c", {}, {"[z-a]"}, LocalOrigin{}, {"core:default"}}, &good},
      {"unknown manifest", {"c", {"main"}, {}, LocalOrigin{}, {"nope:default"}}, &good},
      {"unknown group or permission", {"c", {"main"}, {}, LocalOrigin{}, {"tools:nope"}}, &good},
      {"no manifest key", {"c", {"main"}, {}, LocalOrigin{}, {"default"}}, &good},
      {"group refers to itself", {"c", {"main"}, {}, LocalOrigin{}, {"core:default"}}, &looped},
      {"groups of one manifest refer to each other",
       {"c", {"main"}, {}, LocalOrigin{}, {"tools:g1"}},
       &self_looped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case checks only that resolution fails, not the error text.
    EXPECT_FALSE(resolve_capabilities(*c.manifests, std::span(&c.cap, 1)));
  }
}

}  // namespace
}  // namespace trellis
