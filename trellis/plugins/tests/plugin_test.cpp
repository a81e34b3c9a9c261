// The page commands of the shell, opener and dialog plug-ins on the test
// backend, with the system's opener and dialogs replaced by recorders.
#include <mutex>

#include "trellis/plugins/dialog.h"
#include "trellis/plugins/opener.h"
#include "trellis/plugins/shell.h"
#include "trellis/tests/fixture.h"

namespace trellis::test {
namespace {

using testing::PageAnswer;
using Json = nlohmann::json;

// Every call is made as if from this page in the window "main".
constexpr const char* kLocal = "trellis://localhost/index.html";

// The test and the plug-in callbacks share this through a shared_ptr. The mutex guards each
// append, while tests read and clear the lists directly between calls.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> opened, dialogs;
  // answer_ok is what the message recorder returns. chosen is what both file recorders return,
  // with nullopt standing for a cancel.
  bool answer_ok = true;
  std::optional<std::filesystem::path> chosen;
  void note(std::vector<std::string>& list, std::string text) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(text));
  }
};

class PluginTest : public ::testing::Test {
 protected:
  void build(AppContext context) {
    // Each callback holds its own copy of the shared_ptr, so the recorder lives as long as any of
    // them.
    auto rec = recorded;
    auto built =
        Builder()
            .backend(backend)
            .plugin(shell_plugin())
            .plugin(dialog_plugin(
                [rec](const std::string& name) {
                  // As the tests show, the suggested name logged here is only the last part of
                  // defaultPath.
                  rec->note(rec->dialogs, "save " + name);
                  return rec->chosen;
                },
                [rec](const std::string& title, const std::string& text, MessageButtons b) {
                  rec->note(rec->dialogs, title + "|" + text + "|" +
                                              (b == MessageButtons::Ok ? "Ok" : "OkCancel"));
                  return rec->answer_ok;
                },
                [rec] {
                  rec->note(rec->dialogs, "open");
                  return rec->chosen;
                }))
            .plugin(
                opener_plugin(true,
                              [rec](const std::string& url) -> std::expected<void, std::string> {
                                // Any URL containing "fail" plays an opener with no handler, so
                                // its error text must reach the page unchanged.
                                if (url.find("fail") != std::string::npos)
                                  return std::unexpected("no handler for " + url);
                                rec->note(rec->opened, url);
                                return {};
                              }))
            .build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    app.emplace(std::move(*built));
    // invoke can only reach the commands once the window "main" exists on kLocal.
    ASSERT_TRUE(WebviewWindowBuilder(app->handle(), "main", kLocal).build());
  }
  void SetUp() override {
    // Grants all five commands. A test that needs another authority builds the app again.
    build(test_context({"plugin:shell|open", "plugin:opener|open_url", "plugin:dialog|message",
                        "plugin:dialog|save", "plugin:dialog|open"}));
  }

  // "ok:VALUE" or "err:VALUE" with the value as JSON.
  std::string call(const std::string& command, Json args) {
    // wait() yields nothing when no answer came, which is reported as "no answer".
    auto answer = backend->invoke("main", kLocal, command, std::move(args))->wait();
    if (!answer) return "no answer";
    // dump() writes JSON, so string values keep their quotes, as in ok:"Ok".
    return (answer->ok ? "ok:" : "err:") + answer->value.dump();
  }

  std::shared_ptr<testing::TestBackend> backend = std::make_shared<testing::TestBackend>();
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::optional<App> app;
};

struct Case {
  const char* name;
  Json args;
  std::string answer;
  std::vector<std::string> opened;
};

TEST_F(PluginTest, ShellOpensOnlyWebMailAndPhoneAddresses) {
  const Case cases[] = {
      {"https", {{"path", "https://example.com/a?b"}}, "ok:null", {"https://example.com/a?b"}},
      {"http in capitals", {{"path", "HTTP://EXAMPLE.COM"}}, "ok:null", {"http://example.com/"}},
      {"a space and a quote",
       {{"path", "https://example.com/a b\"c?d e"}},
       "ok:null",
       {"https://example.com/a%20b%22c?d%20e"}},
      {"no address",
       {{"path", "https://exa mple.com/"}},
       "err:\"invalid url https://exa mple.com/: invalid domain character\"",
       {}},
      {"mailto", {{"path", "mailto:a@example.com"}}, "ok:null", {"mailto:a@example.com"}},
      {"tel", {{"path", "tel:+4912345"}}, "ok:null", {"tel:+4912345"}},
      {"file",
       {{"path", "file:///etc/passwd"}},
       "err:\"refused to open file:///etc/passwd: only http, https, mailto and tel addresses "
       "may be opened\"",
       {}},
      {"script",
       {{"path", "javascript:alert(1)"}},
       "err:\"refused to open javascript:alert(1): "
       "only http, https, mailto and tel addresses may be opened\"",
       {}},
      {"a program path",
       {{"path", "/usr/bin/xterm"}},
       "err:\"refused to open /usr/bin/xterm: "
       "only http, https, mailto and tel addresses may be opened\"",
       {}},
      {"opener fails",
       {{"path", "https://fail.example/"}},
       "err:\"no handler for https://fail.example/\"",
       {}},
      {"no path",
       Json::object(),
       "err:\"invalid args `path` for command `open`: command open missing required key path\"",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before each case leaves only this case's URL in opened.
    recorded->opened.clear();
    EXPECT_EQ(call("plugin:shell|open", c.args), c.answer);
    EXPECT_EQ(recorded->opened, c.opened);
  }
}

TEST_F(PluginTest, ShellNamesSidecarsThroughItsResolver) {
  // The resolver's error comes back unchanged from sidecar().
  Shell shell([](const std::string& name) -> std::expected<std::filesystem::path, std::string> {
    if (name == "norva") return "/opt/norva/norva";
    return std::unexpected("current executable path has no parent");
  });
  EXPECT_EQ(shell.sidecar("norva")->program(), "/opt/norva/norva");
  EXPECT_EQ(shell.sidecar("other").error(), "current executable path has no parent");
  // The Shell that shell_plugin installs resolves sidecars in the folder of the running
  // executable.
  EXPECT_EQ(app->handle().state<Shell>().sidecar("norva")->program().parent_path(),
            std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path());
}

TEST_F(PluginTest, OpenerOpensUrlsInTheDefaultScope) {
  const Case cases[] = {
      {"https", {{"url", "https://example.com/"}}, "ok:null", {"https://example.com/"}},
      {"http", {{"url", "http://127.0.0.1:8080/x"}}, "ok:null", {"http://127.0.0.1:8080/x"}},
      {"mailto", {{"url", "mailto:a@example.com"}}, "ok:null", {"mailto:a@example.com"}},
      {"tel", {{"url", "tel:110"}}, "ok:null", {"tel:110"}},
      // What is opened is the parser's written form, never the page's text.
      {"in capitals", {{"url", "HTTPS://Example.COM"}}, "ok:null", {"https://example.com/"}},
      {"a space and a quote",
       {{"url", "https://example.com/a b\"c?d e\""}},
       "ok:null",
       {"https://example.com/a%20b%22c?d%20e%22"}},
      {"no address",
       {{"url", "https://exa mple.com/"}},
       "err:\"invalid url https://exa mple.com/: invalid domain character\"",
       {}},
      {"file",
       {{"url", "file:///etc/passwd"}},
       "err:\"not allowed to open url file:///etc/passwd\"",
       {}},
      {"data",
       {{"url", "data:text/html,x"}},
       "err:\"not allowed to open url data:text/html,x\"",
       {}},
      {"opener fails",
       {{"url", "https://fail.example/"}},
       "err:\"no handler for https://fail.example/\"",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded->opened.clear();
    EXPECT_EQ(call("plugin:opener|open_url", c.args), c.answer);
    EXPECT_EQ(recorded->opened, c.opened);
  }
}

// The scope is the one the application's opener permission declares.
TEST_F(PluginTest, OpenerTakesItsScopeFromThePermissionData) {
  AppContext context = test_context({"plugin:opener|open_url"});
  PermissionManifest opener;
  opener.permissions["allow-default-urls"] =
      CommandPermission{"allow-default-urls",
                        {},
                        {},
                        std::nullopt,
                        std::vector<Json>{{{"url", "https://*"}}},
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
  GrantTable table;
  // local_grant("main") grants the command to the local page of the window "main".
  table.allowed["plugin:opener|open_url"] = {local_grant("main")};
  context.authority = PermissionAuthority({{"opener", opener}}, std::move(table));
  // A fresh backend is made and the old app dropped before build, so the new app's window lives on
  // a clean backend.
  backend = std::make_shared<testing::TestBackend>();
  app.reset();
  build(std::move(context));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}), "ok:null");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "http://example.com/"}}),
            "err:\"not allowed to open url http://example.com/\"");
}

TEST_F(PluginTest, MessageAnswersOkOrCancel) {
  struct MessageCase {
    const char* name;
    Json args;
    bool pressed_ok;
    std::string answer, shown;
  };
  const MessageCase cases[] = {
      {"alert", {{"message", "hi"}}, true, "ok:\"Ok\"", "Demo|hi|Ok"},
      {"alert closed", {{"message", "hi"}}, false, "ok:\"Ok\"", "Demo|hi|Ok"},
      {"confirm accepted",
       {{"message", "sure?"}, {"buttons", "OkCancel"}},
       true,
       "ok:\"Ok\"",
       "Demo|sure?|OkCancel"},
      {"confirm declined",
       {{"message", "sure?"}, {"buttons", "OkCancel"}},
       false,
       "ok:\"Cancel\"",
       "Demo|sure?|OkCancel"},
      {"own title", {{"message", "m"}, {"title", "T"}}, true, "ok:\"Ok\"", "T|m|Ok"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorded->dialogs.clear();
    recorded->answer_ok = c.pressed_ok;
    EXPECT_EQ(call("plugin:dialog|message", c.args), c.answer);
    EXPECT_EQ(recorded->dialogs, std::vector<std::string>{c.shown});
  }
  EXPECT_EQ(call("plugin:dialog|message", Json::object()),
            "err:\"invalid args `message` for command `message`: command message missing "
            "required key message\"");
}

TEST_F(PluginTest, FileDialogsAnswerThePathOrNull) {
  recorded->chosen = "/tmp/chosen.zip";
  // Only the last part of defaultPath reaches the dialog, which logs "save export.zip".
  EXPECT_EQ(call("plugin:dialog|save", {{"defaultPath", "/somewhere/export.zip"}}),
            "ok:\"/tmp/chosen.zip\"");
  EXPECT_EQ(call("plugin:dialog|open", Json::object()), "ok:\"/tmp/chosen.zip\"");
  // A name that is no Unicode text reaches the page with U+FFFD in its place.
#ifdef _WIN32
  recorded->chosen = std::filesystem::path(L"C:\\\xD800.zip");
  const std::string replaced = "ok:\"C:\\\\\xEF\xBF\xBD.zip\"";
#else
  // A byte that is not UTF-8 is replaced by the UTF-8 form of U+FFFD in the answer.
  recorded->chosen = "/tmp/\xFF.zip";
  const std::string replaced = "ok:\"/tmp/\xEF\xBF\xBD.zip\"";
#endif
  EXPECT_EQ(call("plugin:dialog|save", Json::object()), replaced);
  EXPECT_EQ(call("plugin:dialog|open", Json::object()), replaced);
  recorded->chosen.reset();
  // A defaultPath nested under "options" is read too, which gives "save b.txt".
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "b.txt"}}}}), "ok:null");
  // With a non-ASCII folder and name, only the name reaches the dialog.
  EXPECT_EQ(call("plugin:dialog|save", {{"defaultPath", "/文件夹/导出.zip"}}), "ok:null");
  // "save " comes from the save call without a defaultPath, whose suggested name is empty.
  EXPECT_EQ(recorded->dialogs, (std::vector<std::string>{"save export.zip", "open", "save ", "open",
                                                         "save b.txt", "save 导出.zip"}));
}

}  // namespace
}  // namespace trellis::test
