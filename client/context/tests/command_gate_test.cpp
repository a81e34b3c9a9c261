/*
 * Runs gate_command over a table of calls against authorities from build_authority: one left as
 * built, and one given a remote grant for the service page on port 4321 in window "main". Pages
 * are classified first with classify_page, and describe flattens each decision to a string so
 * every row names the routed app or plugin command or the refusal message. The rows show that
 * window labels and command keys match exactly, that service pages reach only the channel fetch
 * and what the grant lists, and that the grant leaves local access unchanged.
 */
#include <gtest/gtest.h>

#include "client/context/permissions/manifests.h"
#include "trellis/acl/gate.h"
#include "trellis/acl/origin.h"

namespace norva::context {
namespace {

// Anything neither app nor plugin is read as a refusal; std::get throws bad_variant_access if it
// is not one.
std::string describe(const trellis::GateDecision& d) {
  if (const auto* a = std::get_if<trellis::GateApp>(&d)) return "app " + a->command;
  if (const auto* p = std::get_if<trellis::GatePlugin>(&d))
    return "plugin " + p->plugin + "|" + p->command;
  return std::get<trellis::GateRefused>(d).message;
}

trellis::PageAddress service_page(std::uint16_t port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  return {"http", "127.0.0.1", false, port, origin + "/", origin};
}

// The shell's rules on this backend: embedded pages at "trellis://localhost".
const trellis::LocalContentRules kRules{};

TEST(CommandGate, DecidesCallsAgainstTheClientsPermissionData) {
  auto constant = build_authority();
  ASSERT_TRUE(constant) << constant.error();
  // A separate authority, so the grant never affects the rows that use constant.
  auto granted = build_authority();
  granted->add_remote_grant("http://127.0.0.1:4321", "main",
                            {"save_export_archive", "plugin:dialog|message",
                             "plugin:opener|open_url", "plugin:shell|open"});
  const trellis::CallerOrigin local =
      trellis::classify_page({"trellis", "localhost", true, std::nullopt,
                              "trellis://localhost/index.html", "trellis://localhost"},
                             kRules);
  ASSERT_TRUE(local.local);
  const trellis::CallerOrigin service = trellis::classify_page(service_page(4321), kRules);
  ASSERT_FALSE(service.local);
  // Differs from the granted origin only in port, to show the grant is bound to the exact origin.
  const trellis::CallerOrigin other_port = trellis::classify_page(service_page(4322), kRules);

  struct Case {
    const char* name;
    const trellis::PermissionAuthority* auth;
    std::string key, window;
    const trellis::CallerOrigin* caller;
    std::string expected;
  };
  // The refusal message quotes the key exactly as sent.
  const auto refused = [](const std::string& key) {
    return "Command " + key + " not allowed by ACL";
  };
  // Window close, app exit and opener calls are refused even for the local page in "main", while
  // window queries, dialog save and the shell version pass; "Main", "main2", "mainx" and
  // "plugin:Dialog" are refused because matching is case- and label-exact.
  const Case cases[] = {
      {"local save in main", &*constant, "plugin:dialog|save", "main", &local,
       "plugin dialog|save"},
      {"window query", &*constant, "plugin:window|inner_size", "main", &local,
       "plugin window|inner_size"},
      {"shell version", &*constant, "plugin:app|trellis_version", "main", &local,
       "plugin app|trellis_version"},
      {"other label", &*constant, "plugin:dialog|save", "main2", &local,
       refused("plugin:dialog|save")},
      {"letter case", &*constant, "plugin:dialog|save", "Main", &local,
       refused("plugin:dialog|save")},
      {"service page", &*constant, "plugin:dialog|save", "main", &service,
       refused("plugin:dialog|save")},
      {"window close", &*constant, "plugin:window|close", "main", &local,
       refused("plugin:window|close")},
      {"opener, local", &*constant, "plugin:opener|open_url", "main", &local,
       refused("plugin:opener|open_url")},
      {"opener, service", &*constant, "plugin:opener|open_url", "main", &service,
       refused("plugin:opener|open_url")},
      {"app exit", &*constant, "plugin:app|exit", "main", &local, refused("plugin:app|exit")},
      {"no bar", &*constant, "plugin:dialog", "main", &local, refused("plugin:dialog")},
      {"key as sent", &*constant, "plugin:Dialog|save", "main", &local,
       refused("plugin:Dialog|save")},
      {"app command, local", &*constant, "save_export_archive", "main", &local,
       "app save_export_archive"},
      {"app command, service", &*constant, "save_export_archive", "main", &service,
       refused("save_export_archive")},
      {"channel fetch, service", &*constant, std::string(trellis::kChannelFetchCommand), "main",
       &service, "plugin __TRELLIS__|fetch_channel_data"},
      {"remote grant, export", &*granted, "save_export_archive", "main", &service,
       "app save_export_archive"},
      {"remote grant, opener", &*granted, "plugin:opener|open_url", "main", &service,
       "plugin opener|open_url"},
      {"remote grant, shell open", &*granted, "plugin:shell|open", "main", &service,
       "plugin shell|open"},
      {"remote grant, not listed", &*granted, "plugin:dialog|save", "main", &service,
       refused("plugin:dialog|save")},
      {"remote grant, other port", &*granted, "save_export_archive", "main", &other_port,
       refused("save_export_archive")},
      {"remote grant, other window", &*granted, "plugin:dialog|message", "mainx", &service,
       refused("plugin:dialog|message")},
      {"remote grant keeps local", &*granted, "plugin:dialog|save", "main", &local,
       "plugin dialog|save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c.window fills both label arguments, so each row varies one label only.
    EXPECT_EQ(describe(trellis::gate_command(c.key, c.window, c.window, *c.caller, *c.auth)),
              c.expected);
  }
}

}  // namespace
}  // namespace norva::context
