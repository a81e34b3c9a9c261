/*
 * Tests the client's constant context: the embedded asset table serving one compressed placeholder
 * page, the icon size rule and image choice, icon decoding through an injected decoder, and the
 * assembled AppContext. FakeDecoder takes the platform decoder's place so a test can see which
 * encoded image was chosen by address and can force a failure. The last test checks every field of
 * the settings and package identity, the icon state, the permission counts and that the context
 * owns its asset table.
 */
#include "client/context/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "client/context/window_icon.h"

namespace norva::context {
namespace {

// The expected decoded page, compared byte for byte; the size assertion below pins the literal's
// own byte count, so an edit to its text or whitespace fails there first.
const std::string kPlaceholderPage =
    "<!doctype html>\n"
    "<html lang=\"zh-CN\">\n"
    "  <head>\n"
    "    <meta charset=\"UTF-8\" />\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
    "    <title>Norva</title>\n"
    "  </head>\n"
    "  <body>\n"
    "    <p>Norva \u6b63\u5728\u542f\u52a8\u672c\u5730\u670d\u52a1\u2026</p>\n"
    "  </body>\n"
    "</html>\n";

// Copies bytes into a string so comparisons and failure output read as text.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetTable, ServesThePlaceholderPageByteForByte) {
  ASSERT_EQ(kPlaceholderPage.size(), 258u);
  const AssetTable table = make_asset_table();
  const auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(text(*page), kPlaceholderPage);
  // files() holds the stored compressed form, which must be smaller than the page that get()
  // returns decompressed.
  EXPECT_LT(table.files().at("/index.html").size(), kPlaceholderPage.size());
  // Lookups are exact: no prefix match, and the leading slash is required.
  EXPECT_FALSE(table.get("/index.htm"));
  EXPECT_FALSE(table.get("index.html"));
  const auto all = table.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "/index.html");
  EXPECT_EQ(text(all[0].second), kPlaceholderPage);
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
}

TEST(AssetTable, DamagedStreamsGiveNothing) {
  const auto stored = make_asset_table().files().at("/index.html");
  // Decompression must give nothing, not partial output, for a stream cut short, a stream followed
  // by an extra byte, and bytes that are no stream.
  EXPECT_FALSE(brotli_decompress(stored.first(stored.size() - 1)));  // cut short
  std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress(std::vector<std::uint8_t>{0xff, 0xff, 0xff}));
}

TEST(WindowIcon, SizeRuleReplacesEachMetricOnItsOwn) {
  struct Case {
    int w, h;
    IconSize expected;
  };
  // A metric at or below zero becomes 32 on its own while the other is kept: 0x48 gives 32x48,
  // 48x-1 gives 48x32.
  for (const Case& c : {Case{0, 48, {32, 48}}, Case{0, 0, {32, 32}}, Case{-5, 16, {32, 16}},
                        Case{48, -1, {48, 32}}, Case{64, 64, {64, 64}}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(icon_request_size(c.w, c.h), c.expected);
  }
}

// Stands in for the platform's decoder: remembers which image it was given
// and answers a blank image of the asked size, or fails on request.
struct FakeDecoder {
  std::vector<const std::uint8_t*> given;
  bool fail = false;
  // The lambda captures this, so the FakeDecoder must outlive every decoder it hands out.
  ImageDecoder decoder() {
    return [this](std::span<const std::uint8_t> encoded, int width,
                  int height) -> std::expected<trellis::Image, std::string> {
      // The pointer, not a copy, is recorded so the test can tell which of the table's images was
      // decoded.
      given.push_back(encoded.data());
      if (fail) return std::unexpected("not a picture");
      trellis::Image image;
      image.width = static_cast<std::uint32_t>(width);
      image.height = static_cast<std::uint32_t>(height);
      // Four bytes per pixel for RGBA.
      image.rgba.assign(image.width * image.height * 4u, 0);
      return image;
    };
  }
};

TEST(WindowIcon, DecodesTheSmallestImageThatCoversTheRequest) {
  const auto images = window_icon_images();
  struct Case {
    IconSize size;
    int picked;
  };
  // The chosen image is the smallest covering both sides: 32x48 picks 48, 20x20 picks 24; a
  // request larger than every image, 300x300, falls back to 256.
  for (const Case& c : {Case{{32, 32}, 32}, Case{{32, 48}, 48}, Case{{20, 20}, 24},
                        Case{{16, 16}, 16}, Case{{300, 300}, 256}}) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    FakeDecoder fake;
    const auto image = decode_icon(images, c.size, fake.decoder());
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.size.width));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.size.height));
    const auto picked = std::ranges::find(images, c.picked, &IconImage::size);
    ASSERT_NE(picked, images.end());
    // Exactly one decode call, on the chosen image's bytes.
    EXPECT_EQ(fake.given, std::vector<const std::uint8_t*>{picked->encoded.data()});
  }
}

TEST(WindowIcon, AFailureLeavesTheIconAbsent) {
  FakeDecoder failing{.fail = true};
  FakeDecoder working;
  // The decoder's error text comes back unchanged.
  EXPECT_EQ(decode_icon(window_icon_images(), {32, 32}, failing.decoder()).error(),
            "not a picture");
  // An empty image list and a zero-width request both fail before the decoder is called, which is
  // why given stays empty.
  EXPECT_FALSE(decode_icon({}, {32, 32}, working.decoder()));
  EXPECT_FALSE(decode_icon(window_icon_images(), {0, 32}, working.decoder()));
  EXPECT_TRUE(working.given.empty());
  // A failing decode leaves the default window icon absent.
  EXPECT_FALSE(load_default_window_icon(embedded_icon_loader(failing.decoder())));
  EXPECT_TRUE(load_default_window_icon(embedded_icon_loader(working.decoder())));
}

TEST(AppContext, HoldsTheClientsConstantData) {
  // Held in an optional so it can be destroyed after the context is built, showing the context
  // keeps its own copy.
  std::optional<AssetTable> caller(make_asset_table());
  FakeDecoder decoder;
  AppContext context = app_context_thread(*caller, embedded_icon_loader(decoder.decoder()));
  const AssetTable copy = *caller;
  caller.reset();  // the context keeps its own table

  const AppSettings& s = context.settings;
  EXPECT_EQ(s.product_name, "Norva");
  EXPECT_EQ(s.version, "0.1.0");
  EXPECT_EQ(s.identifier, "com.norva.desktop");
  ASSERT_TRUE(std::holds_alternative<AppSettings::FrontendDist>(s.frontend_source));
  EXPECT_EQ(std::get<AppSettings::FrontendDist>(s.frontend_source).folder, "frontend");
  EXPECT_TRUE(s.windows.empty());
  EXPECT_FALSE(s.csp || s.dev_csp || s.freeze_prototype);
  EXPECT_EQ(s.csp_rewrite_opt_out, (std::variant<bool, std::vector<std::string>>(false)));
  EXPECT_TRUE(s.plugin_settings.empty());
  EXPECT_EQ(s.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(s.external_binaries, std::vector<std::string>{"binaries/norva"});
  const auto* mode = std::get_if<trellis::InstallerMode>(&s.webview_install_mode);
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->silent);

  const PackageIdentity& p = context.package;
  EXPECT_EQ(p.name, "Norva");
  EXPECT_EQ(p.version, (trellis::SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(p.authors, "Norva");
  EXPECT_EQ(p.description, "Norva desktop client");
  EXPECT_EQ(p.package_name, "norva-client");

  EXPECT_FALSE(context.app_icon);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // Both counts follow from the permission data: thirteen manifest specs and the grants resolved
  // from main-window.
  EXPECT_EQ(context.authority.manifests().size(), 13u);
  EXPECT_EQ(context.authority.allowed().size(), 95u);
  // Assets are held through a base pointer; the cast checks the concrete type before comparing
  // with the copy.
  const auto* assets = dynamic_cast<const AssetTable*>(context.assets.get());
  ASSERT_TRUE(assets);
  EXPECT_EQ(*assets, copy);
  EXPECT_EQ(text(*context.assets->get("/index.html")), kPlaceholderPage);
  EXPECT_FALSE(context.plugin_global_scripts);
}

}  // namespace
}  // namespace norva::context
