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

// Pixel memory that pictures share until one of them writes. Large blocks and
// guarded ones get a mapping of their own that ends at an inaccessible page,
// so a write past the last pixel faults at once; large freed blocks are kept
// a while for the next picture of the same size.
class PixelBlock {
public:
    // count pixels, contents undefined. Throws EOutOfMemory.
    PixelBlock(std::size_t count, bool guarded);
    // width x height pixels in a memory file that a module's worker process
    // maps too (see SharedPixels.h), contents undefined. Throws EOutOfMemory.
    struct Shared {};
    PixelBlock(int width, int height, Shared);
    // Takes over the memory file fd that holds width x height pixels (made by
    // a worker). Throws EOutOfMemory when it cannot be mapped; fd is then closed.
    PixelBlock(int fd, int width, int height);
    ~PixelBlock();
    PixelBlock(const PixelBlock &) = delete;
    PixelBlock &operator=(const PixelBlock &) = delete;

    TColor *Data() const { return data_; }
    std::size_t Count() const { return count_; }
    // Whether an inaccessible page follows the last pixel.
    bool Guarded() const { return mapped_ != 0; }
    // The memory file of a shared block, else -1.
    int SharedFd() const { return fd_; }
    // A shared block freed lately and kept for reuse, taken out of the
    // keeping (it goes back when freed again); null when none is kept.
    static std::shared_ptr<PixelBlock> TakeKeptShared();

    // Makes the block's memory present on a thread of its own while the
    // caller writes it from the start (a decoder), so the kernel's work on
    // fresh pages runs beside the writer's rather than in its way. A block
    // freed meanwhile stops it first.
    void PopulateInBackground();

    // The pixels [first, first + count) are not needed any more: the whole
    // pages among them go back to the system (a block of its own mapping;
    // they read as zero afterwards).
    void Discard(std::size_t first, std::size_t count);

    // Pixels [WhiteBegin, WhiteEnd) read as white but are not filled yet
    // (their memory is untouched); the first write fills them.
    std::size_t WhiteBegin = 0;
    std::size_t WhiteEnd = 0;

private:
    struct Bare {};
    PixelBlock(std::size_t count, Bare);
    // Maps the pixel file fd as this block's memory (closing it on failure).
    void TakeFile(int fd, int width, int height);

    struct Populator;
    std::unique_ptr<Populator> populator_;
    TColor *data_ = nullptr;
    std::size_t count_ = 0;
    void *base_ = nullptr;
    std::size_t mapped_ = 0;      // 0: taken from the heap
    int fd_ = -1;                 // a shared block's memory file
    std::uint64_t identity_ = 0;  // and its identity (PixelFileIdentity)
};

// Frees the large blocks kept for reuse (before a big allocation that might
// not fit otherwise).
void ReleaseKeptPixelMemory();
// The bytes of the blocks kept for reuse.
std::size_t KeptPixelMemory();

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

    // The bitmap this canvas draws on.
    TBitmap &Owner() { return owner_; }
    const TBitmap &Owner() const { return owner_; }

    void FillRect(const TRect &rect);  // with the brush, right and bottom left out

private:
    void SetPixelClipped(long long x, long long y, TColor color);

    TBitmap &owner_;
    TPoint penPos_;
};

// A picture of Width x Height pixels held as 0x00BBGGRR values, top row first.
// It is also the KartinaPicture that modules receive: the first member is the
// module operation table, and the class has no virtual functions.
//
// Pictures share pixels: Assign and a Draw(0, 0, ...) of a picture of the
// same size take the source's pixels without copying, and whichever picture
// is written next (any non-const access: ScanLine, Data, SetPixel, a canvas
// operation) first copies them, so each behaves as a picture of its own. A new
// or resized picture is white without memory until a pixel is written.
// Pointers from the non-const ScanLine and Data stay valid until the picture
// is resized, assigned or drawn over whole; those from the const ones until
// the picture is next written.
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

    // Direct row access for fast loops; nullptr outside the picture. The
    // non-const forms make the pixels the picture's own first.
    TColor *ScanLine(int y) { return (y >= 0 && y < height_) ? Writable() + std::size_t(y) * width_ : nullptr; }
    const TColor *ScanLine(int y) const;
    TColor *Data() { return Empty() ? nullptr : Writable(); }
    const TColor *Data() const;

    TColor Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return clInvalid;
        const std::size_t i = std::size_t(y) * width_ + x;
        return data_ && !InWhite(i) ? data_[i] : clWhite;
    }
    void SetPixel(int x, int y, TColor c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) Writable()[std::size_t(y) * width_ + x] = c & 0x00FFFFFFu;
    }

    // For a writer that stores every pixel next (a decoder, a whole copy):
    // gives the picture pixels of its own without filling them, contents
    // undefined until written. Returns the first row (nullptr when empty).
    TColor *BeginOverwrite();
    // For a writer about to store rows first .. last - 1 in turn: makes
    // their memory present in one system call rather than one page fault a
    // page (on a virtual machine each fault costs more than its zeroing).
    // Rows are taken RowsToPopulateAtOnce() at a time (about 1 MiB), so a
    // file that ends early leaves little more than it supplied in memory.
    void PopulateRows(int first, int last);
    int RowsToPopulateAtOnce() const;
    // After BeginOverwrite, for a writer that will not store rows
    // first .. last - 1 (a file that ends early): they read as white from now
    // on and cost no memory until the picture is next written.
    void LeaveRowsWhite(int first, int last);

    // Reads a BMP file (see BmpRead.h) / writes an uncompressed 24-bit BMP.
    void LoadFromFile(const std::string &fileName);
    void SaveToFile(const std::string &fileName) const;

    // Makes this a copy of source, size and pixels (sharing them until one
    // of the two is written).
    void Assign(const TBitmap &source);

    // Keeps this picture's pixels, from now on, in memory that ends at an
    // inaccessible page, so a write past the last row faults inside the
    // writer instead of corrupting other memory. For pictures handed to
    // foreign code (modules); stays on through resizes.
    void SetEndGuard(bool on);
    bool EndGuard() const { return endGuard_; }
    // From now on the picture's large pixel blocks are memory files a
    // module's worker maps, as PrepareForModule makes them: for a picture
    // read for a module, which then copies nothing.
    void SetModuleMemory(bool on) { moduleMemory_ = on; }
    // Makes the pixels the picture's own, guarded at their end and in a
    // memory file a module's worker process can map (SharedPixelsFd), ready
    // for a module that may write through row() at once.
    void PrepareForModule();
    // The memory file of the pixels after PrepareForModule (-1: no pixels).
    int SharedPixelsFd() const { return pixels_ ? pixels_->SharedFd() : -1; }
    // Takes width x height pixels from a memory file a worker made (the
    // picture owns fd from then on). Throws EOutOfMemory.
    void AdoptSharedPixels(int width, int height, int fd);
    // Takes a shared block of width x height pixels that a worker filled.
    void AdoptSharedBlock(int width, int height, std::shared_ptr<PixelBlock> block);
    // Another process wrote the pixels in place: the picture's Version moves on.
    void PixelsChangedElsewhere() { Touch(); }

    // Changes with every change of the pixels or the size, to a number no
    // picture of this process had before: two equal readings of one picture
    // mean nothing was drawn on it in between, and a picture made since never
    // shows a number seen on another.
    std::uint64_t Version() const { return version_; }

    // Whether two pictures hold the very same pixel memory (tests).
    bool SharesPixelsWith(const TBitmap &other) const { return pixels_ && pixels_ == other.pixels_; }
    // Whether the picture has pixel memory at all (a new picture has none
    // until written).
    bool HasPixelMemory() const { return pixels_ != nullptr; }

    // Whether p is a live bitmap made by this process (modules may hand back
    // any pointer; the host checks with this before trusting it).
    static bool IsLive(const KartinaPicture *p);
    static TBitmap *FromPicture(KartinaPicture *p) { return static_cast<TBitmap *>(p); }

    // The largest number of pixels a bitmap may hold (1 GiB of pixel data).
    static constexpr std::int64_t MaxPixels = std::int64_t(1) << 28;
    static bool SizeAllowed(std::int64_t width, std::int64_t height);

    // How many pictures of its size the program holds at once for one it
    // reads from a file: the picture, the display image it is drawn into, and
    // the undo snapshot taken before a run.
    static constexpr int CopiesOfAnOpenedPicture = 3;
    // Throws EOutOfMemory "Out of memory" unless CopiesOfAnOpenedPicture
    // pictures of width x height fit in the memory available now (kept
    // blocks are given back first when that makes the difference).
    static void EnsureOpenedPictureFits(std::int64_t width, std::int64_t height);

private:
    friend class TCanvas;
    TColor *Writable() {
        Touch();
        if (!writable_) MakeWritable(true);
        return data_;
    }
    void Touch() { version_ = ++lastVersion_; }
    void MakeWritable(bool keepPixels);
    bool InWhite(std::size_t i) const { return i - whiteBegin_ < whiteEnd_ - whiteBegin_; }
    void FillPendingWhite() const;
    void CopyPixelsTo(TColor *out) const;
    void MovePixelsTo(PixelBlock &to);
    void Reshape(int width, int height);
    void TakePixels(const TBitmap &source);
    void DropPixels();

    int width_ = 0;
    int height_ = 0;
    // Null: every pixel white. Shared with the pictures that took the same
    // pixels; writable_ says the block is this picture's alone.
    mutable std::shared_ptr<PixelBlock> pixels_;
    mutable TColor *data_ = nullptr;
    mutable bool writable_ = false;
    // The block's pixels that read as white without being filled, as this
    // picture last saw them (a sharer that filled them since leaves them
    // white, so a stale range still reads right).
    mutable std::size_t whiteBegin_ = 0;
    mutable std::size_t whiteEnd_ = 0;
    bool endGuard_ = false;
    bool moduleMemory_ = false;
    static inline std::uint64_t lastVersion_ = 0;
    std::uint64_t version_ = ++lastVersion_;
    TCanvas canvas_;
};

// The operation table every TBitmap carries.
const KartinaPictureOps &BitmapPictureOps();
