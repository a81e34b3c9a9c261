// The test binary doubles as the child program of its own tests: started
// with "--helper" it runs the actions named by its arguments instead.
#include <gtest/gtest.h>

#include <string_view>

#include "trellis/plugins/tests/helper.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--helper") {
    return trellis::testing::run_helper(argc - 2, argv + 2);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
