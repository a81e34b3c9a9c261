/*
 * Decodes an encoded image into a tightly packed RGBA buffer. decode_rgba feeds the bytes to a
 * GdkPixbuf loader that scales to the requested size, then adds an alpha channel. decode_image
 * copies that pixbuf into an Image row by row, dropping each row's padding. GLib errors come back
 * as strings inside std::expected.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "trellis/platform.h"

namespace trellis {
namespace {

// Lets unique_ptr release GObjects with g_object_unref, so the loader and the pixbuf are dropped
// on every return path.
struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Takes the GError's message and frees the error, or uses the fallback when no error was set.
std::string take_error(GError* error, std::string_view fallback) {
  std::string text = error ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return text;
}

std::expected<GObjectPtr<GdkPixbuf>, std::string> decode_rgba(std::span<const std::uint8_t> encoded,
                                                              int width, int height) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_set_size(loader.get(), width, height);
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error))
    return std::unexpected(take_error(error, "the icon image does not decode"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::unexpected("the icon image does not decode");
  // gdk_pixbuf_add_alpha with FALSE returns a new four-channel pixbuf even when the source has
  // three; the loader's own pixbuf stays with the loader.
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

}  // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded, int width,
                                               int height) {
  auto pixbuf = decode_rgba(encoded, width, height);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  GdkPixbuf* p = pixbuf->get();
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(p));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(p));
  const int stride = gdk_pixbuf_get_rowstride(p);
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(p);
  // Example: a 16-pixel-wide image has 64-byte rows here, while the pixbuf stride may be larger
  // for alignment, so each row is copied on its own.
  const std::size_t row = image.width * 4u;
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + static_cast<std::size_t>(y) * stride, row);
  return image;
}

}  // namespace trellis
