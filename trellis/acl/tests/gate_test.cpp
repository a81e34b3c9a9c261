/*
 * Tests the command gate: parse_plugin_key's splitting of "plugin:NAME|COMMAND" keys, and
 * gate_command's verdict for calls that vary by key, window label, caller origin and grants.
 * authority builds a PermissionAuthority from the fixture manifests, optionally with a denial.
 * describe turns each GateDecision into a line of text so that every case compares a single
 * string.
 */
#include "trellis/acl/gate.h"

#include <gtest/gtest.h>

#include "trellis/acl/capability.h"
#include "trellis/acl/tests/fixture.h"

namespace trellis {
namespace {

TEST(ParsePluginKey, SplitsAtTheFirstBarAndStopsAtTheNext) {
  struct Case {
    const char* key;
    std::optional<std::pair<std::string, std::string>> split;
  };
  // Only the first "|" splits, and the command ends at the next one. A missing or trailing bar
  // gives an empty command, and the "plugin:" prefix is case-sensitive.
  const Case cases[] = {
      {"plugin:dialog|save", std::pair{"dialog", "save"}},
      {"plugin:dialog", std::pair{"dialog", ""}},
      {"plugin:dialog|", std::pair{"dialog", ""}},
      {"plugin:a|b|c", std::pair{"a", "b"}},
      {"plugin:|x", std::pair{"", "x"}},
      {"save_export_archive", std::nullopt},
      {"Plugin:dialog|save", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto parsed = parse_plugin_key(c.key);
    // A key without the prefix yields nothing, and the case then checks no parts.
    ASSERT_EQ(parsed.has_value(), c.split.has_value());
    if (parsed) {
      EXPECT_EQ(std::pair(parsed->plugin, parsed->command), *c.split);
    }
  }
}

// Local grants for window "main" (tools:default, core:default), and a local
// denial of plugin:tools|run that must beat the allowed grant.
PermissionAuthority authority(bool with_denial) {
  std::vector<Capability> caps{
      {"main", {"main"}, {}, LocalOrigin{}, {"core:default", "tools:default"}}};
  // The denial's window glob "nobody" matches no window used below, yet the gate is still expected
  // to refuse plugin:tools|run in "main".
  if (with_denial) caps.push_back({"deny", {"nobody"}, {}, LocalOrigin{}, {"tools:deny-run"}});
  auto table = resolve_capabilities(testing::small_manifests(), caps);
  EXPECT_TRUE(table) << table.error();
  return PermissionAuthority(testing::small_manifests(), std::move(*table));
}

std::string describe(const GateDecision& d) {
  if (const auto* a = std::get_if<GateApp>(&d)) return "app " + a->command;
  if (const auto* p = std::get_if<GatePlugin>(&d)) return "plugin " + p->plugin + " " + p->command;
  // Any decision that is neither app nor plugin must be GateRefused, or std::get throws.
  return "refused " + std::get<GateRefused>(d).message;
}

TEST(GateCommand, DecidesEachCall) {
  const CallerOrigin local = CallerOrigin::local_content();
  const CallerOrigin service =
      CallerOrigin::remote("http://127.0.0.1:4321/", "http://127.0.0.1:4321");
  const CallerOrigin other = CallerOrigin::remote("http://127.0.0.1:9/", "http://127.0.0.1:9");
  PermissionAuthority plain = authority(false);
  PermissionAuthority remote = authority(false);
  remote.add_remote_grant("http://127.0.0.1:4321", "main", {"plugin:win|close", "export"});
  const PermissionAuthority denying = authority(true);
  struct Case {
    const char* name;
    const PermissionAuthority* auth;
    std::string key, window;
    const CallerOrigin* caller;
    std::string expected;
  };
  // "main2" fails the whole-label glob "main", and local grants do not serve remote pages. The app
  // command "export" passes for a local page in any window without grants, but not for a remote
  // page. The channel-fetch key passes even from an ungranted origin.
  const Case cases[] = {
      {"granted", &plain, "plugin:tools|run", "main", &local, "plugin tools run"},
      {"other window", &plain, "plugin:tools|run", "main2", &local,
       "refused Command plugin:tools|run not allowed by ACL"},
      {"remote page", &plain, "plugin:win|title", "main", &service,
       "refused Command plugin:win|title not allowed by ACL"},
      {"denied beats allowed", &denying, "plugin:tools|run", "main", &local,
       "refused Command plugin:tools|run not allowed by ACL"},
      {"denial leaves others", &denying, "plugin:win|title", "main", &local, "plugin win title"},
      {"no bar", &plain, "plugin:win", "main", &local,
       "refused Command plugin:win not allowed by ACL"},
      {"app command, local", &plain, "export", "anywhere", &local, "app export"},
      {"app command, remote", &plain, "export", "main", &service,
       "refused Command export not allowed by ACL"},
      {"channel fetch, remote", &plain, std::string(kChannelFetchCommand), "x", &other,
       "plugin __TRELLIS__ fetch_channel_data"},
      {"remote grant, app", &remote, "export", "main", &service, "app export"},
      {"remote grant, plugin", &remote, "plugin:win|close", "main", &service, "plugin win close"},
      {"remote grant, other origin", &remote, "export", "main", &other,
       "refused Command export not allowed by ACL"},
      {"remote grant, other window", &remote, "plugin:win|close", "mainx", &service,
       "refused Command plugin:win|close not allowed by ACL"},
      {"remote grant, local page", &remote, "plugin:win|close", "main", &local,
       "refused Command plugin:win|close not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(gate_command(c.key, c.window, "", *c.caller, *c.auth)), c.expected);
  }
}

TEST(GateCommand, AppCommandsNeedGrantsOnceTheAppDeclaresPermissions) {
  GrantTable table;
  // With has_app_manifest set and an empty table, an app command that the default case lets
  // through is refused.
  table.has_app_manifest = true;
  const PermissionAuthority auth({}, std::move(table));
  EXPECT_EQ(describe(gate_command("export", "main", "", CallerOrigin::local_content(), auth)),
            "refused Command export not allowed by ACL");
}

}  // namespace
}  // namespace trellis
