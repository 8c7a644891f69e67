#include "platform/graphics/BmpRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define KARTINA_BYTE_SHUFFLE 1
#endif

namespace {

// 0x00BBGGRR as the bytes B, G, R, 0 (the inverse of BgrxToColor).
inline void StoreColorAsBgrx(TColor c, std::uint8_t *p) {
    std::uint32_t v = __builtin_bswap32(c) >> 8;
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// 24-bit rows converted four pixels at a time by one byte shuffle (SSSE3:
// every x86-64 processor since 2007 has it, but the baseline the program is
// built for does not, so it is chosen at run time). Each returns how many
// pixels it converted, from the start; the caller does the rest. Sixteen
// bytes are read or written at 3 * x, so the loops stop while 3 * x + 16
// still lies within the row's 3 * width bytes.
#if KARTINA_BYTE_SHUFFLE
bool HasByteShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

__attribute__((target("ssse3"))) std::size_t ShuffleBgrToColors(const std::uint8_t *src, TColor *dst,
                                                                std::size_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    std::size_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(bgr, order));
    }
    return x;
}

__attribute__((target("ssse3"))) std::size_t ShuffleColorsToBgr(const TColor *src, std::uint8_t *dst,
                                                                std::size_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
    std::size_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 3 * x), _mm_shuffle_epi8(colours, order));
    }
    return x;
}

std::size_t FastBgrToColors(const std::uint8_t *src, TColor *dst, std::size_t width) {
    return HasByteShuffle() ? ShuffleBgrToColors(src, dst, width) : 0;
}
std::size_t FastColorsToBgr(const TColor *src, std::uint8_t *dst, std::size_t width) {
    return HasByteShuffle() ? ShuffleColorsToBgr(src, dst, width) : 0;
}
#else
std::size_t FastBgrToColors(const std::uint8_t *, TColor *, std::size_t) { return 0; }
std::size_t FastColorsToBgr(const TColor *, std::uint8_t *, std::size_t) { return 0; }
#endif

}  // namespace

// Four bytes at a time (B, G, R and the next pixel's B) turned into
// 0x00BBGGRR; the last pixel is read bytewise so the read never passes the
// row.
void BgrRowToColors(const std::uint8_t *src, TColor *dst, std::size_t width) {
    if (width == 0) return;
    for (std::size_t x = FastBgrToColors(src, dst, width); x + 1 < width; ++x) dst[x] = BgrxToColor(src + 3 * x);
    const std::uint8_t *last = src + 3 * (width - 1);
    dst[width - 1] = TColor(last[2]) | (TColor(last[1]) << 8) | (TColor(last[0]) << 16);
}

// Each pixel one 4-byte store, whose fourth byte the next pixel overwrites;
// the last is stored bytewise so the row's end is never passed.
void ColorsToBgrRow(const TColor *src, std::uint8_t *dst, std::size_t width) {
    if (width == 0) return;
    for (std::size_t x = FastColorsToBgr(src, dst, width); x + 1 < width; ++x) StoreColorAsBgrx(src[x], dst + 3 * x);
    const TColor last = src[width - 1];
    std::uint8_t *end = dst + 3 * (width - 1);
    end[0] = std::uint8_t(last >> 16);
    end[1] = std::uint8_t(last >> 8);
    end[2] = std::uint8_t(last);
}
