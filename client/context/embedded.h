// Files compiled into the program at build time (see tools/embed_bytes.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace norva::context::embedded {

// assets/index.html, Brotli-compressed.
std::span<const std::uint8_t> placeholder_page_brotli();

// icons/window/N.png: the window icon, square, N pixels wide.
std::span<const std::uint8_t> window_icon_16();
std::span<const std::uint8_t> window_icon_24();
std::span<const std::uint8_t> window_icon_32();
std::span<const std::uint8_t> window_icon_48();
std::span<const std::uint8_t> window_icon_64();
std::span<const std::uint8_t> window_icon_256();

}  // namespace norva::context::embedded
