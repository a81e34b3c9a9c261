/*
 * Helpers for reader tests: TOML text is parsed with toml++ and passed to read_file_config.
 * expect_fault checks that a refused document yields exactly the expected message, position and
 * key path.
 */
#pragma once

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>
#include <vector>

#include "serve/modules/config/file_reader.h"
#include "serve/modules/config/toml_values.h"

namespace norva::config::testing {

inline TomlResult<FileConfig> read_document(std::string_view text) {
  return read_file_config(toml::parse(text));
}

// One document that the reader must refuse, and what the error carries.
struct ReadFault {
  std::string document;
  std::string message;
  SourcePosition position;
  std::vector<std::string> key_path;
};

// ASSERT_FALSE returns from this helper on an accepted document, so error() is never read from a
// value result.
inline void expect_fault(const ReadFault& c) {
  SCOPED_TRACE(c.document);
  const auto result = read_document(c.document);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, c.message);
  EXPECT_EQ(result.error().position, std::optional(c.position));
  EXPECT_EQ(result.error().key_path, c.key_path);
}

}  // namespace norva::config::testing
