// Compares the parser with Node's built-in WHATWG URL class over the case
// table and a few inputs that only the comparison checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "trellis/url.h"
#include "trellis/url/tests/cases.h"

namespace trellis {
namespace {

// Each input goes to node as hex, so bytes that are no UTF-8 reach both
// parsers alike (node's decoder replaces them with U+FFFD too).
constexpr const char* kScript = R"(
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
for (const hex of lines) {
  const input = Buffer.from(hex, 'hex').toString('utf8');
  try {
    const u = new URL(input);
    console.log(JSON.stringify({ ok: true, href: u.href, hostname: u.hostname }));
  } catch (e) {
    console.log(JSON.stringify({ ok: false }));
  }
}
)";

constexpr std::string_view kExtraInputs[] = {
    "http://\xE2\x98\x83"
    ".net/",
    "http://.\xC3\xA4"
    ".com/",
    "http://\xC3\xA4"
    "..com/",
    "http://ab--\xC3\xA4"
    ".com/",
    "http://\xC3\xA4"
    "..com/",
    "http://.\xC3\xA4"
    ".com/",
    "http://\xC3\xA4"
    ".com./",
    "http://xn--a.com/",
    "http://xn--ls8h.la/",
    "http://\xEF\xBC\x9C"
    ".com/",
    "http://a\xE3\x80\x82"
    "b/",
    "http://\xE2\x80\x8D"
    ".com/",
    "http://a.\xC3\xA4"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
    "http://\xD8\xA7\xD9\x84"
    "a.com/",
    "http://\xF0\x9F\x92\xA9"
    ".la/",
    "http://\xE2\x84\xAA"
    ".com/",
    "http://a\xC2\xA0"
    "b/",
    "http://a..b/",
    "http://[::]/",
    "http://[0::0:0.0.0.1]/",
    "http://0x100000000/",
    "http://0xffffffff/",
    "http://00000000000000000000000000001/",
    "http://%30%78%37%66.1/",
    "http://h/%2e%2E/x",
    "http://h/a?\xF0\x9F\x98\x80'#\x7f",
    "non-spec:/.//p",
    "javascript:alert(1) ",
    "blob:http://h/uuid",
    "file://C:/x",
    "file:///C|/../../x",
    "file://localhost",
    "http://\xE0\xA0/",
    "http://h/\xED\xA0\x80",
};

// Hosts that the IDNA library refuses under IDNA2008 rules (symbols and
// emoji, "--" in the third and fourth place, labels over 63 bytes) while
// node's UTS #46 processing accepts them. No address the shell cares about is
// among them; they must fail cleanly rather than parse differently.
constexpr std::string_view kIdnaStricter[] = {
    "http://\xE2\x98\x83"
    ".net/",
    "http://ab--\xC3\xA4"
    ".com/",
    "http://xn--ls8h.la/",
    "http://a.\xC3\xA4"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
    "http://\xF0\x9F\x92\xA9"
    ".la/",
};

std::string to_hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {kDigits[c >> 4], kDigits[c & 0xF]};
  return out;
}

std::string run_node(const std::vector<std::string_view>& inputs) {
  auto dir = testing::TempDir();
  std::string list = dir + "url_inputs_" + std::to_string(::getpid()) + ".txt";
  std::string script = dir + "url_script_" + std::to_string(::getpid()) + ".js";
  std::ofstream(list) << [&] {
    std::string s;
    for (auto in : inputs) s += (in.empty() ? "" : to_hex(in)) + "\n";
    return s;
  }();
  std::ofstream(script) << kScript;
  std::string output;
  if (FILE* pipe = ::popen(("node " + script + " " + list).c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    ::pclose(pipe);
  }
  std::remove(list.c_str());
  std::remove(script.c_str());
  return output;
}

TEST(UrlNodeComparison, AgreesWithNode) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::vector<std::string_view> inputs;
  for (const auto& c : url_cases::kCases) {
    if (!c.input.empty()) inputs.push_back(c.input);
  }
  inputs.insert(inputs.end(), std::begin(kExtraInputs), std::end(kExtraInputs));
  std::istringstream lines(run_node(inputs));
  for (auto input : inputs) {
    SCOPED_TRACE(std::string(input));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "node gave no answer";
    auto node = nlohmann::json::parse(line);
    auto ours = Url::parse(input);
    if (std::ranges::find(kIdnaStricter, input) != std::end(kIdnaStricter)) {
      ASSERT_FALSE(ours.has_value());
      EXPECT_EQ(ours.error(), "invalid international domain name");
      continue;
    }
    EXPECT_EQ(ours.has_value(), node["ok"].get<bool>()) << (ours ? ours->href() : ours.error());
    if (!ours || !node["ok"].get<bool>()) continue;
    EXPECT_EQ(ours->href(), node["href"].get<std::string>());
    EXPECT_EQ(ours->host().value_or(""), node["hostname"].get<std::string>());
  }
}

}  // namespace
}  // namespace trellis
