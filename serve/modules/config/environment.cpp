/*
 * Reads variables through an Environment and drops values that are not valid UTF-8; set_var also
 * passes the value through trim_non_empty, so a blank value counts as unset.
 */
#include "serve/modules/config/environment.h"

#include "serve/modules/config/text.h"
#include "serve/modules/config/values.h"

namespace norva::config {

std::optional<std::string> unicode_var(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> set_var(const Environment& env, std::string_view name) {
  auto value = unicode_var(env, name);
  if (!value) return std::nullopt;
  return trim_non_empty(*value);
}

}  // namespace norva::config
