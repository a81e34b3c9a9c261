#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "client/context/app_context.h"

namespace norva::context {
namespace {

std::string head(const std::filesystem::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

// Width and height from a PNG's header chunk; nothing when it is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& file) {
  const std::string bytes = head(file, 24);
  if (bytes.size() < 24 || !bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
  };
  return std::pair(word(16), word(20));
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
      std::uint32_t expected = 128;
      if (path.ends_with("32x32.png")) expected = 32;
      if (path.ends_with("@2x.png")) expected = 256;
      EXPECT_EQ(png_size(file), std::pair(expected, expected));
    } else if (file.extension() == ".icns") {
      EXPECT_EQ(head(file, 4), "icns");
    } else {
      EXPECT_EQ(head(file, 4), std::string("\0\0\1\0", 4));
    }
  }
}

}  // namespace
}  // namespace norva::context
