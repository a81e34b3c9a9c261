// Build-time generator: joins square 32-bit PNG images into one Windows icon
// file, each image kept as PNG inside it (Windows reads such icons since
// Vista), in the order given.
//
//   make_ico OUTPUT INPUT.png...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The side of a square PNG whose pixels are 8-bit RGBA, which an icon
// directory calls 32 bits per pixel.
int png_side(const Bytes& png, const std::string& path) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, then the IHDR chunk: length, type, width, height, bit depth,
  // colour type.
  if (png.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()) ||
      std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
    throw std::runtime_error(path + " is no PNG image");
  const std::uint32_t width = big_endian(png, 16), height = big_endian(png, 20);
  if (width != height || width < 1 || width > 256)
    throw std::runtime_error(path + " is not square with a side of 1 to 256 pixels");
  if (png[24] != 8 || png[25] != 6) throw std::runtime_error(path + " is not 8-bit RGBA");
  return static_cast<int>(width);
}

void put16(Bytes& out, unsigned value) {
  out.push_back(value & 0xff);
  out.push_back(value >> 8 & 0xff);
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_ico OUTPUT INPUT.png...\n");
    return 2;
  }
  std::vector<Bytes> images;
  for (int i = 2; i < argc; ++i) images.push_back(read_file(argv[i]));
  // Header (reserved, type 1 = icon, count), then one 16-byte entry each.
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int side = png_side(images[i], argv[i + 2]);
    // A side of 256 is written as 0; no palette; one plane of 32 bits.
    out.push_back(side % 256);
    out.push_back(side % 256);
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "make_ico: %s\n", e.what());
  return 1;
}
