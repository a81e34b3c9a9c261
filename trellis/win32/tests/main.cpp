/*
 * Returns run_child's exit code when it gives one; otherwise runs every gtest test.
 */
#include <gtest/gtest.h>

#include "trellis/win32/tests/child.h"

int main(int argc, char** argv) {
  if (auto code = trellis::win32::testing::run_child(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
