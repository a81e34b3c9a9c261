// Page calls end to end on the test backend: invoke key, page classification,
// gate decisions, routing to plug-ins and to the command handler.
#include "trellis/bridge.h"

#include <algorithm>
#include <atomic>

#include "trellis/tests/fixture.h"

namespace trellis::test {
namespace {

using testing::PageAnswer;

// kLocal is the application's own scheme. kService is a loopback HTTP page, which gets no commands
// until a remote grant names its origin.
constexpr const char* kLocal = "trellis://localhost/index.html";
constexpr const char* kService = "http://127.0.0.1:4000/";

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listed permissions are granted to "main" only, as the "other" cases in the routing test
    // show. Both windows load kService, yet each call names its own page URL.
    auto built =
        Builder()
            .backend(backend)
            .plugin(std::make_unique<EchoPlugin>())
            .invoke_handler([this](CommandCall call) { return handle(std::move(call)); })
            .build(test_context({"plugin:app|name", "plugin:app|version", "plugin:app|identifier",
                                 "plugin:app|trellis_version", "plugin:app|bundle_type",
                                 "plugin:echo|say", "plugin:echo|shout"}));
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(*built));
    for (const char* label : {"main", "other"})
      ASSERT_TRUE(WebviewWindowBuilder(app->handle(), label, kService).build());
  }

  bool handle(CommandCall call) {
    // Counts every call that reaches the handler. Returning false for an unknown command is what
    // produces "Command … not found".
    ++handled;
    if (call.command() == "greet") {
      call.resolve("hello from " + call.window_label());
      return true;
    }
    if (call.command() == "later") {
      // Answered from a worker thread, twice: only the first answer counts.
      app->handle().runtime().spawn([](CommandCall c) -> asio::awaitable<void> {
        c.resolve("first");
        c.reject("second");
        co_return;
      }(std::move(call)));
      return true;
    }
    if (call.command() == "grant_inside") {
      // The authority's lock must be released before a handler runs.
      app->handle().add_remote_grant("http://127.0.0.1:5000", "main", {"greet"});
      call.resolve(true);
      return true;
    }
    return false;
  }

  PageAnswer call(const std::string& window, const std::string& page, const std::string& cmd,
                  nlohmann::json args = nlohmann::json::object()) {
    // Blocks until the slot is answered. If no answer comes, it records a failure and returns a
    // default PageAnswer so the loop of cases goes on.
    auto answer = backend->invoke(window, page, cmd, std::move(args))->wait();
    EXPECT_TRUE(answer) << cmd << " got no answer";
    return answer.value_or(PageAnswer{});
  }

  std::shared_ptr<testing::TestBackend> backend = std::make_shared<testing::TestBackend>();
  std::optional<App> app;
  std::atomic<int> handled{0};
};

struct Case {
  std::string window, page, command;
  bool ok;
  nlohmann::json value;
};

// What the page script posts, as the core reads it.
TEST(DecodePageMessage, ReadsArgumentsAndBytes) {
  struct Row {
    const char* name;
    std::string message;
    CommandArgs args;
  };
  // Each message is decoded with key "k". Values in bytes that are outside 0..255 or are not
  // integers become 0. Lone surrogates in values and in keys become U+FFFD, a valid pair decodes
  // to one character, and an escaped backslash stays literal text.
  const std::vector<Row> rows = {
      {"arguments", R"({"key":"k","cmd":"c","args":{"a":["b",1]}})",
       nlohmann::json{{"a", {"b", 1}}}},
      {"bytes", R"({"key":"k","cmd":"c","bytes":[0,255]})", Bytes{0, 255}},
      {"bytes out of range count as 0",
       R"({"key":"k","cmd":"c","bytes":[256,4294967297,18446744073709551615,-1,1.5,"7"]})",
       Bytes{0, 0, 0, 0, 0, 0}},
      {"lone surrogates read as U+FFFD",
       R"({"key":"k","cmd":"c","args":{"t":"a\ud800b\udc00\ud83d\ude00\\ud800\"\ud800"}})",
       nlohmann::json{{"t", "a\uFFFDb\uFFFD\U0001F600\\ud800\"\uFFFD"}}},
      {"lone surrogate in a key", R"({"key":"k","cmd":"c","args":{"\udbff":1}})",
       nlohmann::json{{"\uFFFD", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto call = decode_page_message(row.message, "k");
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "c");
    EXPECT_EQ(call->args, row.args);
  }
}

TEST_F(BridgeTest, RoutesCallsThatPassTheGateAndRefusesTheRest) {
  const std::vector<Case> cases = {
      {"main", kLocal, "greet", true, "hello from main"},
      {"other", kLocal, "greet", true, "hello from other"},  // app commands: local is enough
      {"main", kLocal, "unknown", false, "Command unknown not found"},
      {"main", kService, "greet", false, "Command greet not allowed by ACL"},
      {"main", "not a url", "greet", false, "Command greet not allowed by ACL"},
      {"main", kLocal, "plugin:app|name", true, "Demo"},
      {"main", kLocal, "plugin:app|version", true, "1.2.3"},
      {"main", kLocal, "plugin:app|identifier", true, "org.example.demo"},
      {"main", kLocal, "plugin:app|trellis_version", true, "0.1.0"},
      {"main", kLocal, "plugin:app|bundle_type", false, "Command bundle_type not found"},
      {"main", kLocal, "plugin:echo|shout", false, "Command shout not found"},
      {"other", kLocal, "plugin:app|name", false, "Command plugin:app|name not allowed by ACL"},
      {"main", kService, "plugin:app|name", false, "Command plugin:app|name not allowed by ACL"},
      {"main", kLocal, "plugin:window|close", false,
       "Command plugin:window|close not allowed by ACL"},
      {"main", kLocal, "plugin:app", false, "Command plugin:app not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window + " " + c.page + " " + c.command);
    auto answer = call(c.window, c.page, c.command);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.value);
  }
}

TEST_F(BridgeTest, PluginReadsItsArguments) {
  auto answer = call("main", kLocal, "plugin:echo|say", {{"text", "hi"}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "hi");
  // A non-string text reaches the plug-in's string reading, and the page gets that exact rejection
  // text.
  answer = call("main", kLocal, "plugin:echo|say", {{"text", 5}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "invalid args `text` for command `say`: invalid type: integer `5`, "
            "expected a string");
}

TEST_F(BridgeTest, CallWithoutTheInvokeKeyIsDroppedWithOneLine) {
  ::testing::internal::CaptureStderr();
  // Sent with an empty key.
  auto slot = backend->invoke("main", kLocal, "greet", nlohmann::json::object(), false);
  // No answer is the point: give one that should not come a moment to arrive.
  backend->pump_until([] { return false; }, std::chrono::milliseconds(50));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(slot->peek());
  EXPECT_EQ(handled, 0);
  // Exactly one stderr line, naming the invoke key, the handler never ran, and the slot is still
  // empty.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("invoke key"), std::string::npos) << err;
}

TEST_F(BridgeTest, RemoteGrantLetsExactlyItsOriginAndWindowThrough) {
  app->handle().add_remote_grant("http://127.0.0.1:4000", "main", {"greet", "plugin:app|name"});
  // A grant matches scheme, host, port and window exactly, while path and query do not matter.
  // Only the listed commands pass, so version stays refused.
  const std::vector<Case> cases = {
      {"main", "http://127.0.0.1:4000/any/page?q=1", "greet", true, "hello from main"},
      {"main", kService, "plugin:app|name", true, "Demo"},
      {"main", "http://127.0.0.1:4001/", "greet", false, "Command greet not allowed by ACL"},
      {"main", "https://127.0.0.1:4000/", "greet", false, "Command greet not allowed by ACL"},
      {"other", kService, "greet", false, "Command greet not allowed by ACL"},
      {"main", kService, "plugin:app|version", false,
       "Command plugin:app|version not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window + " " + c.page + " " + c.command);
    auto answer = call(c.window, c.page, c.command);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.value);
  }
}

TEST_F(BridgeTest, HandlerRunsWithoutTheAuthorityLock) {
  // The bounded wait turns a lock held during the handler into a failure rather than a hang.
  auto answer = backend->invoke("main", kLocal, "grant_inside")->wait(std::chrono::seconds(2));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  // The grant added inside the handler is in force right away.
  EXPECT_TRUE(call("main", "http://127.0.0.1:5000/", "greet").ok);
}

TEST_F(BridgeTest, AnswerFromAnotherThreadReachesThePageOnce) {
  auto answer = call("main", kLocal, "later");
  EXPECT_TRUE(answer.ok);
  // Only the first of the task's two answers, resolve("first"), reaches the page.
  EXPECT_EQ(answer.value, "first");
}

TEST_F(BridgeTest, PagesGetTheBridgeAndPluginScripts) {
  const auto main = backend->window("main");
  ASSERT_TRUE(main);
  const std::string& script = main->setup.init_script;
  const auto bridge = script.find("__TRELLIS__");
  const auto plugin = script.find("/* echo page script */");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(plugin, std::string::npos);
  // The bridge script comes before the plug-in's page script, and it embeds this window's invoke
  // key, which is 32 characters long.
  EXPECT_LT(bridge, plugin);
  EXPECT_NE(script.find(main->setup.invoke_key), std::string::npos);
  EXPECT_EQ(main->setup.invoke_key.size(), 32u);
}

TEST_F(BridgeTest, ServesEmbeddedPagesWithTheirContentType) {
  // "/" and "/index.html" serve the same embedded page.
  for (const char* path : {"/", "/index.html"}) {
    auto page = backend->fetch_asset(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<p>hi</p>");
    EXPECT_EQ(page->content_type, "text/html");
  }
  // A path with no asset gives nullopt.
  EXPECT_FALSE(backend->fetch_asset("/missing.js"));
}

}  // namespace
}  // namespace trellis::test
