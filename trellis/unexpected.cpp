// serde's wording for a value of the wrong kind, as a Rust-written shell
// would report it to a page; floats follow the shortest round-trip digits
// laid out as ryu does ("1.0", "1e20", "1.5e-7").
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "trellis/command.h"

namespace trellis {
namespace {

// Shortest round-trip digits of `value` and the decimal exponent `point`, so
// that value = 0.DIGITS * 10^point.
void shortest_digits(double value, std::string& digits, int& point) {
  std::string plain = fmt::format("{}", value);
  std::string mantissa = plain;
  int exponent = 0;
  if (auto e = plain.find('e'); e != std::string::npos) {
    mantissa = plain.substr(0, e);
    exponent = std::atoi(plain.c_str() + e + 1);
  }
  auto dot = mantissa.find('.');
  int int_len = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  digits = mantissa;
  if (dot != std::string::npos) digits.erase(dot, 1);
  int lead = 0;
  while (lead + 1 < static_cast<int>(digits.size()) && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  point = int_len - lead + exponent;
}

std::string format_float_like_ryu(double value) {
  std::string sign = std::signbit(value) ? "-" : "";
  value = std::fabs(value);
  if (value == 0) return sign + "0.0";
  std::string digits;
  int kk = 0;  // 10^(kk-1) <= value < 10^kk
  shortest_digits(value, digits, kk);
  const int length = static_cast<int>(digits.size());
  if (length <= kk && kk <= 16) return sign + digits + std::string(kk - length, '0') + ".0";
  if (0 < kk && kk <= 16) return sign + digits.substr(0, kk) + "." + digits.substr(kk);
  if (-5 < kk && kk <= 0) return sign + "0." + std::string(-kk, '0') + digits;
  std::string mantissa = length == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return sign + mantissa + "e" + std::to_string(kk - 1);
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float_like_ryu(value.get<double>()));
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      return "null";
  }
  return "null";
}

}  // namespace trellis
