#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/context/app_context.h"

namespace norva::context {
namespace {

std::string head(const std::filesystem::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

// The packaging inputs named by the settings exist beside the context's
// sources and are what their names say.
TEST(BundleIcons, EveryListedIconIsThere) {
  const std::filesystem::path root = NORVA_CONTEXT_SOURCE_DIR;
  for (const std::string& path : app_settings().bundle_icons) {
    SCOPED_TRACE(path);
    const auto file = root / path;
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    if (file.extension() == ".png") {
      int width = 0, height = 0;
      ASSERT_TRUE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height));
      const int expected = path.ends_with("32x32.png") ? 32 : path.ends_with("@2x.png") ? 256 : 128;
      EXPECT_EQ(width, expected);
      EXPECT_EQ(height, expected);
    } else if (file.extension() == ".icns") {
      EXPECT_EQ(head(file, 4), "icns");
    } else {
      EXPECT_EQ(head(file, 4), std::string("\0\0\1\0", 4));
    }
  }
}

}  // namespace
}  // namespace norva::context
