// Semantic Versioning 2.0.0 texts for the package identity.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "trellis/context.h"

namespace trellis {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Accepts ASCII letters, digits and "-" only.
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects empty or non-digit text, and a leading zero except in "0" itself. A value beyond uint64
// makes from_chars fail with an out-of-range result, which is reported as too large.
std::expected<std::uint64_t, std::string> numeric(std::string_view part, std::string_view what) {
  if (part.empty() || !std::ranges::all_of(part, is_digit))
    return std::unexpected(fmt::format("{} version must be a number, got \"{}\"", what, part));
  if (part.size() > 1 && part[0] == '0')
    return std::unexpected(fmt::format("{} version has a leading zero: \"{}\"", what, part));
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return std::unexpected(fmt::format("{} version is too large: \"{}\"", what, part));
  return value;
}

// Dot-separated identifiers; pre-release numeric ones may not have leading zeros.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view text,
                                                                 bool pre_release) {
  std::vector<std::string> out;
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  // Splits on every "."; an empty piece, as in "rc..1" or after a trailing dot, is an error.
  for (std::size_t start = 0;;) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view id = text.substr(start, dot - start);
    if (id.empty()) return std::unexpected(fmt::format("empty {} identifier", what));
    if (!std::ranges::all_of(id, is_identifier_char))
      return std::unexpected(fmt::format("invalid character in {} identifier \"{}\"", what, id));
    // Only all-digit pre-release identifiers are checked here: "01" fails and "0a" passes, while
    // build metadata may have "001".
    if (pre_release && id.size() > 1 && id[0] == '0' && std::ranges::all_of(id, is_digit))
      return std::unexpected(fmt::format("pre-release identifier has a leading zero: \"{}\"", id));
    out.emplace_back(id);
    if (dot == text.size()) return out;
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The "+" is split off first so that hyphens in build metadata are not taken as a pre-release:
  // "1.0.0+build-5" has no pre-release.
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(core.substr(plus + 1), false);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // The first "-" starts the pre-release, so "1.0.0-rc-1" gives the single identifier "rc-1".
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(core.substr(dash + 1), true);
    if (!pre) return std::unexpected(pre.error());
    v.pre_release = std::move(*pre);
    core = core.substr(0, dash);
  }
  const std::size_t dot1 = core.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos)
    return std::unexpected(fmt::format("expected major.minor.patch, got \"{}\"", text));
  auto major = numeric(core.substr(0, dot1), "major");
  auto minor = numeric(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  auto patch = numeric(core.substr(dot2 + 1), "patch");
  // All three parts are parsed before any is checked, and the error reported is the first one in
  // major, minor, patch order.
  for (const auto* part : {&major, &minor, &patch})
    if (!*part) return std::unexpected(part->error());
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  // Identifiers are rejoined with "." and parsed numbers never carry leading zeros, so a text that
  // parses is written back unchanged.
  if (!pre_release.empty()) text += fmt::format("-{}", fmt::join(pre_release, "."));
  if (!build.empty()) text += fmt::format("+{}", fmt::join(build, "."));
  return text;
}

}  // namespace trellis
