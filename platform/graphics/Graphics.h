// Pictures and drawing: TBitmap, its TCanvas and the colour type.
// Plain C++ with no GUI toolkit, so codecs, modules and tests use it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/kartina_module.h"

using TColor = std::uint32_t;  // 0x00BBGGRR

constexpr TColor clNone = 0x1FFFFFFFu;
constexpr TColor clInvalid = 0xFFFFFFFFu;  // what a read outside a picture gives
constexpr TColor clBlack = 0x00000000u;
constexpr TColor clWhite = 0x00FFFFFFu;

constexpr TColor RGB(int r, int g, int b) {
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
constexpr int GetRValue(TColor c) { return int(c & 0xFF); }
constexpr int GetGValue(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((c >> 16) & 0xFF); }

struct TPoint {
    int X = 0;
    int Y = 0;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

class TBitmap;

// Pixel memory. Large pictures get their own mapping with transparent huge
// pages asked for, so a new picture costs a few page faults rather than one
// per 4 KiB.
void *AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void *memory, std::size_t bytes);
// Asks for huge pages for a large block that has not been touched yet.
void AdviseHugePages(void *memory, std::size_t bytes);

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(AllocatePixelMemory(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) { FreePixelMemory(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PixelAllocator<U> &) const { return true; }
};

using PixelBuffer = std::vector<TColor, PixelAllocator<TColor>>;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
};

// The drawing surface of one bitmap. A new canvas has a solid black pen one
// pixel wide and a solid white brush. Everything drawn is clipped to the bitmap.
class TCanvas {
public:
    explicit TCanvas(TBitmap &owner) : owner_(owner) {}
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    TPen Pen;
    TBrush Brush;

    // Pixels[x, y]: clInvalid outside the bitmap; writes outside are ignored.
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

    // Copies source pixel for pixel with its top-left corner at (x, y).
    void Draw(int x, int y, const TBitmap *source);

    // Stretch copy of source's rectangle src into dest (source-copy mode).
    // A source rectangle with Right < Left or Bottom < Top mirrors the copy.
    // Source positions outside the source bitmap give white.
    void CopyRect(const TRect &dest, const TCanvas &source, const TRect &src);

    // Fills with the brush and frames with the pen; the corners are ordered and
    // the right and bottom edges are left out.
    void Rectangle(int x1, int y1, int x2, int y2);

    void MoveTo(int x, int y);
    // Draws from the pen position up to, not including, (x, y) and moves there.
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }

    void FillRect(const TRect &rect);  // with the brush, right and bottom left out

private:
    void SetPixelClipped(long long x, long long y, TColor color);

    TBitmap &owner_;
    TPoint penPos_;
};

// A picture of Width x Height pixels held as 0x00BBGGRR values, top row first.
// It is also the KartinaPicture that modules receive: the first member is the
// module operation table, and the class has no virtual functions.
class TBitmap : public KartinaPicture {
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap();
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Resizing keeps the overlapping top-left part; new pixels are white.
    // Throws EOutOfMemory for sizes that cannot be held.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);
    bool Empty() const { return width_ == 0 || height_ == 0; }

    TCanvas *Canvas() { return &canvas_; }
    const TCanvas *Canvas() const { return &canvas_; }

    // Direct row access for fast loops; nullptr outside the picture.
    TColor *ScanLine(int y) { return (y >= 0 && y < height_) ? pixels_.data() + std::size_t(y) * width_ : nullptr; }
    const TColor *ScanLine(int y) const {
        return (y >= 0 && y < height_) ? pixels_.data() + std::size_t(y) * width_ : nullptr;
    }
    TColor *Data() { return pixels_.data(); }
    const TColor *Data() const { return pixels_.data(); }

    TColor Pixel(int x, int y) const {
        return (x >= 0 && y >= 0 && x < width_ && y < height_) ? pixels_[std::size_t(y) * width_ + x] : clInvalid;
    }
    void SetPixel(int x, int y, TColor c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[std::size_t(y) * width_ + x] = c & 0x00FFFFFFu;
    }

    // Reads a BMP file (see BmpCodec.h) / writes an uncompressed 24-bit BMP.
    void LoadFromFile(const std::string &fileName);
    void SaveToFile(const std::string &fileName) const;

    // Makes this a copy of source, size and pixels.
    void Assign(const TBitmap &source);

    // Whether p is a live bitmap made by this process (modules may hand back
    // any pointer; the host checks with this before trusting it).
    static bool IsLive(const KartinaPicture *p);
    static TBitmap *FromPicture(KartinaPicture *p) { return static_cast<TBitmap *>(p); }

    // The largest number of pixels a bitmap may hold (1 GiB of pixel data).
    static constexpr std::int64_t MaxPixels = std::int64_t(1) << 28;
    static bool SizeAllowed(std::int64_t width, std::int64_t height);


private:
    void Reshape(int width, int height);

    int width_ = 0;
    int height_ = 0;
    PixelBuffer pixels_;
    TCanvas canvas_;
};

// The operation table every TBitmap carries.
const KartinaPictureOps &BitmapPictureOps();
