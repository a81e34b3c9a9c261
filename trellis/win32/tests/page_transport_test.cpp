// The bridge script with the chrome.webview transport, run in Node against a
// stand-in for WebView2's chrome.webview: requests carry ids and the
// document's channel, answers settle only the request they name, the key
// stays out of the page's reach, and frames other than the top one get
// nothing.
#include "trellis/win32/page_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "trellis/app_core.h"
#include "trellis/bridge.h"

namespace trellis::win32 {
namespace {

// Only the transport matters here.
class TransportBackend final : public Backend {
 public:
  // init succeeds without keeping the host. run, quit and stop do nothing, and post returns false
  // without running its call.
  std::expected<void, std::string> init(std::weak_ptr<BackendHost>) override { return {}; }
  void run(std::function<void()>) override {}
  void quit() override {}
  bool post(std::function<void()>) override { return false; }
  bool on_main_thread() const override { return true; }
  void stop() override {}
  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      const WebviewWindowBuilder::Spec&, const WindowSetup&) override {
    // Always fails with the text "no windows".
    return std::unexpected("no windows");
  }
  // The one member these tests depend on: it selects the chrome.webview transport for the script
  // built from a core that holds this backend.
  std::string page_transport() const override { return chrome_webview_transport(); }
};

// Loads the page's script (argv[2]) into a fake window, as WebView2 would at
// document creation, then plays a page and the host; prints one JSON report.
constexpr const char* kPage = R"js(
const script = require('fs').readFileSync(process.argv[2], 'utf8');
const stringify = JSON.stringify;
const topFrame = process.argv[3] === 'top';
const sent = [];
let deliver = null;
globalThis.window = globalThis;
window.top = topFrame ? window : {};
window.chrome = { webview: {
  postMessage(text) { sent.push(text); },
  addEventListener(type, f) { if (type === 'message') deliver = f; },
} };
(0, eval)(script);
const report = { bridge: typeof window.__TRELLIS__ };
if (!topFrame) { console.log(stringify(report)); return; }
// The page's own scripts run now; they replace what they can.
const seen = [];
window.chrome.webview.postMessage = (text) => seen.push(text);
JSON.stringify = () => 'spoiled';
const invoke = window.__TRELLIS__.invoke;
const results = {};
invoke('plugin:echo|say', { text: 'hi' }).then((v) => { results.first = v; });
invoke('greet').then((v) => { results.second = v; }, (e) => { results.second_error = e; });
const requests = sent.map((text) => JSON.parse(text));
const bodies = requests.map((r) => JSON.parse(r.body));
// Another document's answer with the same number, then the right ones, the
// second first; an answer given twice settles once.
deliver({ data: { channel: 'another document', id: requests[0].id, reply: '{"ok":true,"value":"wrong"}' } });
deliver({ data: { channel: requests[1].channel, id: requests[1].id, reply: '{"ok":false,"value":"refused"}' } });
deliver({ data: { channel: requests[0].channel, id: requests[0].id, reply: '{"ok":true,"value":"hi"}' } });
deliver({ data: { channel: requests[0].channel, id: requests[0].id, reply: '{"ok":true,"value":"again"}' } });
deliver({ data: null });
setTimeout(() => {
  report.ids = requests.map((r) => r.id);
  report.same_channel = requests[0].channel === requests[1].channel;
  report.bodies = bodies;
  report.results = results;
  report.page_saw = seen.length;
  report.key_in_window = Object.keys(window).some((k) => String(window[k]).includes(bodies[0].key));
  console.log(stringify(report));
}, 10);
)js";

// Writes the Node driver and the script under test into a fresh temporary directory, runs node
// with the frame word, joins its stdout, deletes the files and parses what it printed. Every
// failure ends in a null or discarded JSON value, which is not an object, so each test's is_object
// assertion catches it.
nlohmann::json run_page(const std::string& script, const char* frame) {
  // mkdtemp replaces the six X's in place, so the buffer must be writable and end with them.
  char dir[] = "/tmp/transport-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string page = std::string(dir) + "/page.js", init = std::string(dir) + "/init.js";
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // node reads them.
  std::ofstream(page) << kPage;
  std::ofstream(init) << script;
  // The paths go into the shell unquoted; mkdtemp's replacement characters include no spaces.
  const std::string command = "node " + page + " " + init + " " + frame;
  std::string output;
  // If popen fails, output stays empty and the parse below gives a discarded value.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // fgets stops at a newline or at 4095 characters, so a long line arrives in several pieces and
    // is appended unchanged.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  // The cleanup runs whether or not node ran. rmdir succeeds only once both files are gone.
  std::remove(page.c_str());
  std::remove(init.c_str());
  ::rmdir(dir);
  // With exceptions off, empty or malformed output gives a discarded value instead of throwing.
  return nlohmann::json::parse(output, nullptr, false);
}

// Builds the script from a core that has this backend and the given invoke key, then wraps it with
// top_document_only. The frame test depends on that wrapper.
std::string page_script(const std::string& key) {
  AppCore core;
  core.backend = std::make_shared<TransportBackend>();
  core.invoke_key = key;
  return top_document_only(page_init_script(core));
}

TEST(ChromeWebviewTransport, RequestsCarryIdsAndAnswersSettleTheirOwnRequest) {
  // The key is 32 characters, so the key_in_window check looks for a string that cannot match by
  // accident.
  const std::string key = "0123456789abcdef0123456789abcdef";
  const auto report = run_page(page_script(key), "top");
  ASSERT_TRUE(report.is_object()) << "node gave no report";
  EXPECT_EQ(report["bridge"], "object");
  // Ids follow call order from 1: "plugin:echo|say" gets 1 and "greet" gets 2.
  EXPECT_EQ(report["ids"], nlohmann::json({1, 2}));
  EXPECT_TRUE(report["same_channel"]);
  EXPECT_EQ(report["bodies"][0],
            nlohmann::json({{"key", key}, {"cmd", "plugin:echo|say"}, {"args", {{"text", "hi"}}}}));
  EXPECT_EQ(report["bodies"][1]["cmd"], "greet");
  // first takes "hi" only from the answer on its own channel. It ignores "wrong" from the other
  // document and the repeated "again". second rejects with "refused", so only second_error is set.
  EXPECT_EQ(report["results"], nlohmann::json({{"first", "hi"}, {"second_error", "refused"}}));
  // Replacing the page's chrome.webview and JSON after start-up sees nothing.
  EXPECT_EQ(report["page_saw"], 0);
  // Turns every own key of window into a string and checks that none contains the key.
  EXPECT_FALSE(report["key_in_window"]);
}

TEST(ChromeWebviewTransport, FramesOtherThanTheTopOneGetNoBridge) {
  // Any word other than "top" makes window.top a plain object, so the script sees itself inside a
  // frame.
  const auto report = run_page(page_script("k"), "frame");
  ASSERT_TRUE(report.is_object()) << "node gave no report";
  EXPECT_EQ(report["bridge"], "undefined");
}

// Checks decode_page_request and encode_page_reply directly, without Node.
TEST(ChromeWebviewTransport, RequestsAndRepliesRoundTrip) {
  const auto request = decode_page_request(R"({"channel":"c","id":3,"body":"{\"cmd\":\"x\"}"})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->channel, "c");
  EXPECT_EQ(request->id, 3u);
  EXPECT_EQ(request->body, R"({"cmd":"x"})");
  // A body that is not valid UTF-8 still encodes: the reply carries ok false, with U+FFFD (bytes
  // EF BF BD) in place of the 0xFF byte.
  const auto reply = nlohmann::json::parse(encode_page_reply(*request, false, "no \xff"));
  EXPECT_EQ(reply["channel"], "c");
  EXPECT_EQ(reply["id"], 3);
  EXPECT_EQ(reply["reply"], "{\"ok\":false,\"value\":\"no \xEF\xBF\xBD\"}");
  // Rejected inputs: empty text, a non-object, a non-string channel, a fractional id, and a
  // missing body.
  for (const char* bad : {"", "[]", R"({"channel":1,"id":3,"body":""})",
                          R"({"channel":"c","id":1.5,"body":""})", R"({"channel":"c","id":3})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_page_request(bad));
  }
}

}  // namespace
}  // namespace trellis::win32
