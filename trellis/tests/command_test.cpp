// Reading a string argument: the exact rejection texts a page receives.
#include "trellis/command.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

CommandCall make_call(CommandArgs args) {
  // The null first argument and the answer callback that drops its answer are enough here, since
  // only string_arg is exercised.
  return CommandCall(nullptr, "save_export_archive", std::move(args), "main", "main",
                     "trellis://localhost/", [](bool, nlohmann::json) {});
}

// Every rejection in the table below starts with this prefix.
constexpr const char* kPrefix = "invalid args `url` for command `save_export_archive`: ";

TEST(StringArgTest, RejectsMissingBytesAndWrongTypesWithTheShellsTexts) {
  using nlohmann::json;
  struct Case {
    const char* name;
    CommandArgs args;
    std::string reason;
  };
  // A missing key and a non-object payload share one text, and a bytes payload has its own. Every
  // other value is reported by type. Floats show ".0" when whole, 1e15 is written out in full,
  // 1e20 and 1.5e-7 use exponents, and 0.00012 stays in decimal form.
  const std::vector<Case> cases = {
      {"missing", json{{"fileName", "a"}}, "command save_export_archive missing required key url"},
      {"not an object", json::array({"url"}),
       "command save_export_archive missing required key url"},
      {"bytes", Bytes{1, 2},
       "command save_export_archive expected a value for key url but the IPC call used a bytes "
       "payload"},
      {"integer", json{{"url", 5}}, "invalid type: integer `5`, expected a string"},
      {"negative", json{{"url", -5}}, "invalid type: integer `-5`, expected a string"},
      {"float", json{{"url", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
      {"whole float", json{{"url", 2.0}}, "invalid type: floating point `2.0`, expected a string"},
      {"large float", json{{"url", 1e20}},
       "invalid type: floating point `1e20`, expected a string"},
      {"16 digits", json{{"url", 1e15}},
       "invalid type: floating point `1000000000000000.0`, expected a string"},
      {"small float", json{{"url", 1.5e-7}},
       "invalid type: floating point `1.5e-7`, expected a string"},
      {"tiny decimal", json{{"url", 0.00012}},
       "invalid type: floating point `0.00012`, expected a string"},
      {"boolean", json{{"url", true}}, "invalid type: boolean `true`, expected a string"},
      {"null", json{{"url", nullptr}}, "invalid type: null, expected a string"},
      {"sequence", json{{"url", json::array()}}, "invalid type: sequence, expected a string"},
      {"map", json{{"url", json::object()}}, "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = make_call(c.args).string_arg("url");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), kPrefix + c.reason);
  }
}

TEST(StringArgTest, ReadsAStringEvenWhenEmpty) {
  auto call = make_call(nlohmann::json{{"url", "http://127.0.0.1:1/x"}, {"fileName", ""}});
  EXPECT_EQ(call.string_arg("url"), "http://127.0.0.1:1/x");
  // An empty string is a valid value, not a missing one.
  EXPECT_EQ(call.string_arg("fileName"), "");
}

TEST(CommandCallTest, OnlyTheFirstAnswerOfAnyCopyCounts) {
  std::vector<std::pair<bool, nlohmann::json>> answers;
  CommandCall call(nullptr, "c", nlohmann::json::object(), "main", "main", "",
                   [&](bool ok, nlohmann::json value) { answers.emplace_back(ok, value); });
  // The copy shares the original's rule that only one answer counts.
  CommandCall copy = call;
  copy.reject("no");
  // Comes after the copy's reject, so it is dropped; the single answer recorded is the rejection
  // "no".
  call.resolve("yes");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_EQ(answers[0].second, "no");
}

}  // namespace
}  // namespace trellis
