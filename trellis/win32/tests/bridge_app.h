// The application the Windows web view tests open windows of, on whichever
// backend (and so engine) a test picks, and the requests its pages post.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trellis/app.h"
#include "trellis/app_core.h"
#include "trellis/bridge.h"
#include "trellis/tests/fixture.h"

namespace trellis::win32::testing {

// Window "main" may call plugin:echo|say from the application's own pages,
// and the commands `granted` besides; a call of the application's command
// "hold" is kept in `held` for the test to answer; window events go to
// `events`.
inline std::expected<App, std::string> build_bridge_app(std::shared_ptr<Backend> backend,
                                                        std::vector<std::string> granted,
                                                        std::optional<CommandCall>& held,
                                                        std::vector<WindowEvent>& events) {
  granted.insert(granted.begin(), "plugin:echo|say");
  return Builder()
      .backend(std::move(backend))
      .plugin(std::make_unique<test::EchoPlugin>())
      .invoke_handler([&held](CommandCall call) {
        if (call.command() != "hold") return false;
        held.emplace(std::move(call));
        return true;
      })
      .on_window_event(
          [&events](const Window&, const WindowEvent& event) { events.push_back(event); })
      .build(test::test_context(std::move(granted)));
}

// A request of `app`'s pages as the page's transport posts it.
inline std::string page_request(const App& app, const std::string& channel, int id,
                                const std::string& command, nlohmann::json args) {
  const std::string body = encode_page_message(app.handle().core_ptr()->invoke_key, command,
                                               CommandArgs{std::move(args)});
  return nlohmann::json{{"channel", channel}, {"id", id}, {"body", body}}.dump();
}

}  // namespace trellis::win32::testing
