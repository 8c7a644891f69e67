// Pixel rows between the picture's 0x00BBGGRR values and a bitmap file's
// bytes: the conversions reading and writing share, with a byte-shuffle fast
// path chosen at run time where the processor has one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/graphics/Graphics.h"

// Bytes B, G, R, X as 0x00BBGGRR: read little-endian they are 0xXXRRGGBB,
// which byte-reversed and shifted gives 0x00BBGGRR.
inline TColor BgrxToColor(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return __builtin_bswap32(v) >> 8;
}

// width 24-bit B, G, R triples as picture pixels; never reads past the
// row's 3 * width bytes.
void BgrRowToColors(const std::uint8_t *src, TColor *dst, std::size_t width);
// width picture pixels as 24-bit B, G, R triples; never writes past the
// row's 3 * width bytes.
void ColorsToBgrRow(const TColor *src, std::uint8_t *dst, std::size_t width);
