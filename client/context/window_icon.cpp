#include "client/context/window_icon.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "client/context/embedded.h"
#include "trellis/acl/log.h"

namespace norva::context {
namespace {

constexpr int kFallbackIconSize = 32;

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

std::string take_error(GError* error, std::string_view fallback) {
  std::string text = error ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return text;
}

const IconImage* pick(std::span<const IconImage> images, IconSize size) {
  const int wanted = std::max(size.width, size.height);
  const auto fits =
      std::ranges::find_if(images, [wanted](const IconImage& i) { return i.size >= wanted; });
  return fits != images.end() ? &*fits : &images.back();
}

std::expected<GObjectPtr<GdkPixbuf>, std::string> decode_png(const IconImage& image,
                                                             IconSize size) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_set_size(loader.get(), size.width, size.height);
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), image.encoded.data(), image.encoded.size(), &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error))
    return std::unexpected(take_error(error, "the icon image does not decode"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::unexpected("the icon image does not decode");
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

}  // namespace

IconSize icon_request_size(int metric_width, int metric_height) {
  return {metric_width > 0 ? metric_width : kFallbackIconSize,
          metric_height > 0 ? metric_height : kFallbackIconSize};
}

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
                                                       IconSize size) {
  if (images.empty()) return std::unexpected("the program holds no icon image");
  if (size.width <= 0 || size.height <= 0) return std::unexpected("empty icon size requested");
  auto pixbuf = decode_png(*pick(images, size), size);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  GdkPixbuf* p = pixbuf->get();
  trellis::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(p));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(p));
  const int stride = gdk_pixbuf_get_rowstride(p);
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(p);
  const std::size_t row = image.width * 4u;
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + static_cast<std::size_t>(y) * stride, row);
  return image;
}

std::optional<trellis::Image> load_default_window_icon(std::span<const IconImage> images,
                                                       IconSize size) {
  auto image = decode_icon(images, size);
  if (image) return std::move(*image);
  trellis::log_facade(
      trellis::LogLevel::Warn, "trellis::image",
      fmt::format("failed to load the default window icon from the application icon resource: {}",
                  image.error()));
  return std::nullopt;
}

}  // namespace norva::context
