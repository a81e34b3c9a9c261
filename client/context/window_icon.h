// The default window icon: the client's icon images, embedded in the program
// and decoded to RGBA at the size the system asks for, or whatever else the
// platform takes it from (the executable's icon resource on Windows).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "trellis/context.h"

namespace norva::context {

struct IconSize {
  int width = 0, height = 0;
  friend bool operator==(const IconSize&, const IconSize&) = default;
};

// The system's icon metrics, each taken on its own: zero or less becomes 32.
IconSize icon_request_size(int metric_width, int metric_height);

// One encoded (PNG) square image of the icon.
struct IconImage {
  int size = 0;
  std::span<const std::uint8_t> encoded;
};

// The six embedded images (16, 24, 32, 48, 64, 256), smallest first.
std::span<const IconImage> window_icon_images();

// Turns one encoded image into RGBA rows at exactly width x height: the
// platform's decoder (trellis::decode_image) in the program.
using ImageDecoder = std::function<std::expected<trellis::Image, std::string>(
    std::span<const std::uint8_t> encoded, int width, int height)>;

// Decodes the smallest image at least as large as `size` (else the largest),
// scaled to exactly `size`, as RGBA rows top to bottom. The error is the
// decoder's message, or says that there is no image or the size is empty.
std::expected<trellis::Image, std::string> decode_icon(std::span<const IconImage> images,
                                                       IconSize size, const ImageDecoder& decode);

// Gives the default window icon as RGBA rows top to bottom, or says why not.
using IconLoader = std::function<std::expected<trellis::Image, std::string>()>;

// The embedded images through `decode` (decode_icon) at the size rule's
// fallback, 32 x 32: for a platform that reports no icon metrics.
IconLoader embedded_icon_loader(ImageDecoder decode);

// Runs `load`; a failure offers the warning to Trellis's log facade (target
// "trellis::image") and leaves the icon absent.
std::optional<trellis::Image> load_default_window_icon(const IconLoader& load);

}  // namespace norva::context
