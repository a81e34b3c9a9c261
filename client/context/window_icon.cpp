/*
 * Picks and decodes the program's embedded window icon. window_icon_images holds six encoded
 * images sorted smallest first. decode_icon rejects an empty image list or size, uses pick to
 * choose the image and hands its bytes, with the exact requested size, to the injected decoder.
 * embedded_icon_loader binds that call to the 32x32 fallback size. load_default_window_icon runs
 * any loader and turns a failure into a logged warning and an absent icon.
 */
#include "client/context/window_icon.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "client/context/embedded.h"
#include "trellis/acl/log.h"

namespace norva::context {
namespace {

constexpr int kFallbackIconSize = 32;

// What the size rule is given where the platform reports no icon metrics.
constexpr int kNoMetric = 0;

// Takes the first image whose side reaches the larger requested dimension, which is the smallest
// fitting image only because the list is ascending. If none fits, it takes the last, largest
// image. For example, 20x20 picks 24, 32x48 picks 48 and 300x300 picks 256. The caller must ensure
// the list is non-empty, since back() is read.
const IconImage* pick(std::span<const IconImage> images, IconSize size) {
  const int wanted = std::max(size.width, size.height);
  const auto fits =
      std::ranges::find_if(images, [wanted](const IconImage& i) { return i.size >= wanted; });
  return fits != images.end() ? &*fits : &images.back();
}

}  // namespace

// Each metric falls back on its own, so (0, 48) gives {32, 48}.
IconSize icon_request_size(int metric_width, int metric_height) {
  return {metric_width > 0 ? metric_width : kFallbackIconSize,
          metric_height > 0 ? metric_height : kFallbackIconSize};
}

// The array is built once and lives for the whole program, so the returned span stays valid. Its
// entries must stay in ascending order for pick to work.
std::span<const IconImage> window_icon_images() {
  static const std::array<IconImage, 6> kImages{{
      {16, embedded::window_icon_16()},
      {24, embedded::window_icon_24()},
      {32, embedded::window_icon_32()},
      {48, embedded::window_icon_48()},
      {64, embedded::window_icon_64()},
      {256, embedded::window_icon_256()},
  }};
  return kImages;
}

std::expected<trellis::Image, std::string> decode_icon(std::span<const IconImage> images,
                                                       IconSize size, const ImageDecoder& decode) {
  // This check must come before pick, which reads back() of the list.
  if (images.empty()) return std::unexpected("the program holds no icon image");
  if (size.width <= 0 || size.height <= 0) return std::unexpected("empty icon size requested");
  return decode(pick(images, size)->encoded, size.width, size.height);
}

IconLoader embedded_icon_loader(ImageDecoder decode) {
  return [decode = std::move(decode)] {
    // Both metrics are kNoMetric, so icon_request_size gives 32x32 and pick chooses the 32-pixel
    // image.
    return decode_icon(window_icon_images(), icon_request_size(kNoMetric, kNoMetric), decode);
  };
}

std::optional<trellis::Image> load_default_window_icon(const IconLoader& load) {
  auto image = load();
  // The decoded image is moved out of the expected into the optional rather than copied.
  if (image) return std::move(*image);
  trellis::log_facade(
      trellis::LogLevel::Warn, "trellis::image",
      fmt::format("failed to load the default window icon from the application icon resource: {}",
                  image.error()));
  return std::nullopt;
}

}  // namespace norva::context
