// The platform test binary. Started with "--record-url FILE URL" it plays a
// default browser that writes the URL it was given to FILE.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

int record_url(const char* file, const char* url) {
  std::string temporary = std::string(file) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return 125;
  std::fputs(url, out);
  std::fclose(out);
  return std::rename(temporary.c_str(), file) == 0 ? 0 : 126;  // appears whole
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string_view(argv[1]) == "--record-url") return record_url(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
