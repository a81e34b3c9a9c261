#include "trellis/bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>

#include "trellis/app_core.h"
#include "trellis/url.h"

namespace trellis {
namespace {

// The key lives only in this closure: page scripts can call invoke() but
// cannot read the key or forge a message carrying it.
constexpr const char* kBridgeScript = R"js((function () {
  if (window.__TRELLIS__) return;
  const key = "{KEY}";
{TRANSPORT}  const stringify = JSON.stringify, parse = JSON.parse;
  const toBytes = (view) => Array.prototype.slice.call(new Uint8Array(view.buffer || view,
      view.byteOffset || 0, view.byteLength));
  function invoke(cmd, args) {
    const msg = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) msg.bytes = toBytes(args);
    else msg.args = args === undefined ? {} : args;
    return post(stringify(msg)).then(function (text) {
      const answer = parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }
  Object.defineProperty(window, "__TRELLIS__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false
  });
})();
)js";

// The WebKit transport: a script message handler whose promise carries the
// answer. Taken before any page script runs, so a page that replaces them
// never sees a message (and with it the key).
constexpr const char* kWebkitTransport =
    R"js(  const handler = window.webkit.messageHandlers.{HANDLER};
  const post = handler.postMessage.bind(handler);
)js";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool is_ip_host(const std::string& host) {
  if (host.starts_with('[')) return true;
  // The parser writes any host that ends in a number as dotted-decimal IPv4.
  return !host.empty() &&
         std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_hex_escape(std::string_view text, std::size_t at) {
  return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' &&
         std::all_of(text.begin() + at + 2, text.begin() + at + 6,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

unsigned hex_value(std::string_view text, std::size_t at) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at + 2, 4)), nullptr, 16));
}

// A page's strings are UTF-16 and may hold a lone surrogate, which the
// page's JSON.stringify writes as an escape that no UTF-8 text can hold.
// Such an escape reads as U+FFFD, as the web platform itself converts it
// whenever script text becomes UTF-8; the call then goes through.
std::string without_lone_surrogates(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      continue;
    }
    if (!is_hex_escape(json, i)) {  // any other escape: keep it and what it escapes
      out.append(json.substr(i, 2));
      ++i;
      continue;
    }
    const unsigned unit = hex_value(json, i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool paired = high && is_hex_escape(json, i + 6) && hex_value(json, i + 6) >= 0xDC00 &&
                        hex_value(json, i + 6) <= 0xDFFF;
    if (paired) {
      out.append(json.substr(i, 12));
      i += 11;
    } else {
      out.append(unit >= 0xD800 && unit <= 0xDFFF ? std::string_view("\\ufffd")
                                                  : json.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

}  // namespace

std::string make_invoke_key() {
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", device());
  return key;
}

std::string page_init_script(const AppCore& core) {
  std::string transport = core.backend ? core.backend->page_transport() : std::string();
  if (transport.empty()) transport = kWebkitTransport;
  std::string script = replace_all(kBridgeScript, "{TRANSPORT}", transport);
  script = replace_all(script, "{KEY}", core.invoke_key);
  script = replace_all(script, "{HANDLER}", kBridgeHandlerName);
  for (const auto& plugin : core.plugins) {
    auto page = plugin->page_script();
    if (!page.empty()) script += page + "\n";
  }
  if (core.context && core.context->plugin_global_scripts)
    for (const auto& global : *core.context->plugin_global_scripts) script += global + "\n";
  return script;
}

std::string encode_page_message(const std::string& key, const std::string& command,
                                const CommandArgs& args) {
  nlohmann::json msg{{"key", key}, {"cmd", command}};
  if (const auto* bytes = std::get_if<Bytes>(&args))
    msg["bytes"] = *bytes;
  else
    msg["args"] = std::get<nlohmann::json>(args);
  return msg.dump();
}

std::expected<PageCall, std::string> decode_page_message(const std::string& message,
                                                         const std::string& key) {
  auto msg = nlohmann::json::parse(without_lone_surrogates(message), nullptr, false);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
    return std::unexpected("malformed command message");
  auto sent_key = msg.find("key");
  if (sent_key == msg.end() || !sent_key->is_string() || *sent_key != key)
    return std::unexpected(
        fmt::format("command {} without the invoke key", msg["cmd"].get<std::string>()));
  PageCall call{msg["cmd"].get<std::string>(), nlohmann::json::object()};
  if (auto bytes = msg.find("bytes"); bytes != msg.end() && bytes->is_array()) {
    Bytes raw;
    for (const auto& b : *bytes)
      raw.push_back(b.is_number_unsigned() && b.get<std::uint64_t>() < 256 ? b.get<unsigned char>()
                                                                           : 0);
    call.args = std::move(raw);
  } else if (auto args = msg.find("args"); args != msg.end()) {
    call.args = *args;
  }
  return call;
}

LocalContentRules local_content_rules(const AppSettings& settings) {
  LocalContentRules rules;  // custom scheme "trellis", host "localhost"
  if (const auto* front = std::get_if<AppSettings::FrontendUrl>(&settings.frontend_source)) {
    if (auto url = Url::parse(front->url))
      rules.frontend_url = FrontendUrlBase{url->scheme(), url->host(), url->port()};
  }
  return rules;
}

std::optional<CallerOrigin> classify_page_url(const std::string& url,
                                              const LocalContentRules& rules) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  PageAddress page{parsed->scheme(), parsed->host(), parsed->host() && !is_ip_host(*parsed->host()),
                   parsed->port(),   parsed->href(), parsed->origin()};
  return classify_page(page, rules);
}

}  // namespace trellis
