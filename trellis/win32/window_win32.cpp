/*
 * Loads icon resources from the running module and turns them into RGBA pixel images.
 * load_icon_image loads an HICON at the requested size and takes its color and mask bitmaps. It
 * reads each bitmap back as 32-bit BGRA rows through bgra_of and swaps the channels into an Image.
 * The icon and both bitmaps are released before the result is built. icon_metrics gives the
 * system's standard icon size, using 32 for any metric that is not positive.
 */
#include <vector>

#include "trellis/win32/wide.h"
#include "trellis/win32/window.h"

namespace trellis::win32 {

namespace {

HICON load_icon(int id, IconSize size) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                         IMAGE_ICON, size.width, size.height, 0));
}

// Pixels of a 32-bit top-down DIB of `bitmap`.
std::vector<std::uint8_t> bgra_of(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks GetDIBits for top-down rows, so row 0 of the buffer is the icon's top
  // row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  // A partial copy counts as failure, and the empty vector is the failure signal that
  // load_icon_image checks for.
  if (rows != height) pixels.clear();
  return pixels;
}

}  // namespace

IconSize icon_metrics() {
  const int width = ::GetSystemMetrics(SM_CXICON), height = ::GetSystemMetrics(SM_CYICON);
  return {width > 0 ? width : 32, height > 0 ? height : 32};
}

std::expected<Image, std::string> load_icon_image(int id, IconSize size) {
  HICON icon = load_icon(id, size);
  if (icon == nullptr) return std::unexpected("LoadImageW: " + last_error_text());
  ICONINFO parts{};
  const bool got = ::GetIconInfo(icon, &parts);
  // The error text is captured before DestroyIcon runs, so that call cannot replace the last
  // error.
  const std::string failure = got ? "" : "GetIconInfo: " + last_error_text();
  ::DestroyIcon(icon);
  if (!got) return std::unexpected(failure);
  std::vector<std::uint8_t> color = bgra_of(parts.hbmColor, size.width, size.height);
  std::vector<std::uint8_t> mask = bgra_of(parts.hbmMask, size.width, size.height);
  ::DeleteObject(parts.hbmColor);
  ::DeleteObject(parts.hbmMask);
  if (color.empty() || mask.empty()) return std::unexpected("GetDIBits: " + last_error_text());
  // BGRA to RGBA. An image without alpha takes its transparency from the mask.
  bool has_alpha = false;
  // If every alpha byte is zero, the color bitmap carries no alpha, and the mask decides
  // transparency instead.
  for (std::size_t i = 3; i < color.size(); i += 4) has_alpha = has_alpha || color[i] != 0;
  Image image{{}, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
  image.rgba.resize(color.size());
  for (std::size_t i = 0; i < color.size(); i += 4) {
    image.rgba[i] = color[i + 2];
    image.rgba[i + 1] = color[i + 1];
    image.rgba[i + 2] = color[i];
    // A nonzero mask pixel (its blue byte is tested) marks a transparent pixel and gets alpha 0;
    // any other pixel gets 255.
    image.rgba[i + 3] = has_alpha ? color[i + 3] : (mask[i] != 0 ? 0 : 255);
  }
  return image;
}

HICON load_app_icon(IconSize size) { return load_icon(kAppIconResource, size); }

}  // namespace trellis::win32
