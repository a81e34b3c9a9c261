// The plug-ins' page scripts in a real WebKit page: link clicks reach the
// opener exactly once, alert() and confirm() become message boxes.
#include <gmock/gmock.h>

#include <mutex>
#include <thread>

#include "trellis/gtk/tests/gui_harness.h"
#include "trellis/plugins/dialog.h"
#include "trellis/plugins/opener.h"
#include "trellis/plugins/shell.h"

namespace trellis::test {
namespace {

using ::testing::UnorderedElementsAre;

// Each link tries one case: a click on a child bubbling up to a _blank link, a Ctrl-click the page
// cancels, a Ctrl-click on a link with no target, and _blank links with ftp: and mailto:
// addresses. Each report is awaited, so reports arrive in page order.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><body>
<a id="blank" href="https://example.com/blank" target="_blank"><span id="inner">x</span></a>
<a id="plain" href="https://example.com/plain">y</a>
<a id="ctrl" href="https://example.com/ctrl">z</a>
<a id="ftp" href="ftp://example.com/f" target="_blank">w</a>
<a id="mail" href="mailto:a@example.com" target="_blank">m</a>
<script>
function click(id, init) {
  document.getElementById(id).dispatchEvent(new MouseEvent("click",
      Object.assign({ bubbles: true, cancelable: true, button: 0 }, init || {})));
}
function report(text) { return window.__TRELLIS__.invoke("report", { text: String(text) }); }
(async () => {
  click("inner");
  document.getElementById("plain").addEventListener("click", e => e.preventDefault());
  click("plain", { ctrlKey: true });
  click("ctrl", { ctrlKey: true });
  click("ftp");
  click("mail");
  await report("alert returned " + alert("hello"));
  await report("confirm " + await confirm("sure?"));
  await report("confirm " + await confirm("really?"));
  await report("done");
})();
</script>)";

TEST(PageScriptGui, LinksReachTheOpenerOnceAndDialogsReplaceAlertAndConfirm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run through scripts/test";
  // Guards opened and shown, which the opener and message callbacks fill; reports is filled by the
  // invoke handler alone.
  std::mutex mutex;
  std::vector<std::string> opened, shown, reports;
  // Counts the OK/Cancel boxes, so the first confirm is answered yes and every later one no.
  int confirms = 0;
  Builder builder;
  builder.plugin(shell_plugin())
      .plugin(dialog_plugin(
          {},
          [&](const std::string&, const std::string& text, MessageButtons b) {
            std::lock_guard lock(mutex);
            shown.push_back(text + (b == MessageButtons::OkCancel ? " ok/cancel" : " ok"));
            // The && skips the increment for plain boxes: "hello" (Ok) answers false and leaves
            // confirms at 0, "sure?" answers true and makes it 1, "really?" answers false.
            return b == MessageButtons::OkCancel && confirms++ == 0;  // yes, then no
          }))
      .plugin(opener_plugin(true,
                            [&](const std::string& url) -> std::expected<void, std::string> {
                              std::lock_guard lock(mutex);
                              opened.push_back(url);
                              return {};
                            }))
      .invoke_handler([&](CommandCall call) {
        if (call.command() != "report") return false;
        std::string text = call.string_arg("text").value_or("?");
        reports.push_back(text);
        call.resolve(nullptr);
        // "done" is the page's last report, so exiting with 0 here ends the run with the status
        // checked below.
        if (text == "done") call.app().exit(0);
        return true;
      })
      .setup([](AppHandle& app) -> std::expected<void, std::string> {
        // Every window the page asks for is denied; the _blank links are still expected at the
        // opener.
        if (!WebviewWindowBuilder(app, "main", "trellis://localhost/index.html")
                 .on_new_window(
                     [](const Url&, const NewWindowFeatures&) { return NewWindowResponse::Deny; })
                 .build())
          return std::unexpected("no window");
        return {};
      });
  AppContext context =
      test_context({"plugin:shell|open", "plugin:opener|open_url", "plugin:dialog|message"});
  auto assets = std::make_shared<MapAssets>();
  assets->files["/index.html"] = kPage;
  context.assets = assets;
  EXPECT_EQ(run_app(builder, std::move(context)), 0);
  // Taken after the run so the callbacks' writes are read under the same lock.
  std::lock_guard lock(mutex);
  // The ftp: link and the cancelled plain link must not reach the opener; the order of the opens
  // is not checked.
  EXPECT_THAT(opened, UnorderedElementsAre("https://example.com/blank", "https://example.com/ctrl",
                                           "mailto:a@example.com"));
  EXPECT_EQ(reports, (std::vector<std::string>{"alert returned undefined", "confirm true",
                                               "confirm false", "done"}));
  // Only the two confirm boxes are required; the alert's "hello ok" box may be among them too.
  EXPECT_THAT(shown, ::testing::IsSupersetOf({"sure? ok/cancel", "really? ok/cancel"}));
}

}  // namespace
}  // namespace trellis::test
