#include "platform/graphics/Graphics.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/graphics/BmpRead.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/system/Memory.h"
#include "platform/system/SharedPixels.h"
#include "platform/system/SysUtils.h"

namespace {

std::unordered_set<const KartinaPicture *> &LiveBitmaps() {
    static std::unordered_set<const KartinaPicture *> live;
    return live;
}

int32_t OpWidth(const KartinaPicture *p) { return static_cast<const TBitmap *>(p)->Width(); }
int32_t OpHeight(const KartinaPicture *p) { return static_cast<const TBitmap *>(p)->Height(); }
uint32_t OpGetPixel(const KartinaPicture *p, int32_t x, int32_t y) {
    return static_cast<const TBitmap *>(p)->Pixel(x, y);
}
void OpSetPixel(KartinaPicture *p, int32_t x, int32_t y, uint32_t c) { static_cast<TBitmap *>(p)->SetPixel(x, y, c); }
int32_t OpResize(KartinaPicture *p, int32_t w, int32_t h) {
    if (!TBitmap::SizeAllowed(w, h)) return 0;
    try {
        static_cast<TBitmap *>(p)->SetSize(w, h);
    } catch (...) {
        return 0;
    }
    return 1;
}
uint32_t *OpRow(KartinaPicture *p, int32_t y) { return static_cast<TBitmap *>(p)->ScanLine(y); }
KartinaPicture *OpCreate(int32_t w, int32_t h) {
    if (!TBitmap::SizeAllowed(w, h)) return nullptr;
    try {
        // What a module makes is written by the module: guarded like the
        // picture it was handed.
        auto *made = new TBitmap(w, h);
        made->SetEndGuard(true);
        return made;
    } catch (...) {
        return nullptr;
    }
}
void OpDestroy(KartinaPicture *p) {
    // Only pictures of ours are freed; anything else handed in is ignored.
    if (TBitmap::IsLive(p)) delete static_cast<TBitmap *>(p);
}

const KartinaPictureOps kOps = {
    sizeof(KartinaPictureOps), OpWidth, OpHeight, OpGetPixel, OpSetPixel, OpResize, OpRow, OpCreate, OpDestroy};

}  // namespace

const KartinaPictureOps &BitmapPictureOps() { return kOps; }

// ---- pixel memory ----

namespace {
constexpr std::size_t kLargePixels = std::size_t(8) << 20;  // from 8 MiB on: a mapping of its own
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kPopulatePiece = std::size_t(1) << 20;
std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// Large mappings freed lately, kept for the next block of the same size:
// previews, passes and runs free and take blocks of one size over and over,
// and fresh pages cost the kernel's zeroing on every first touch.
struct KeptMapping {
    void *base;
    std::size_t size;
};
constexpr std::size_t kMaxKept = 2;
constexpr std::size_t kMaxKeptBytes = std::size_t(1) << 30;
std::vector<KeptMapping> &Kept() {
    static std::vector<KeptMapping> kept;
    return kept;
}

void *TakeKeptMapping(std::size_t size) {
    auto &kept = Kept();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->size != size) continue;
        void *base = it->base;
        kept.erase(it);
        return base;
    }
    return nullptr;
}

void KeepOrUnmap(void *base, std::size_t size) {
    if (size < kLargePixels || size > kMaxKeptBytes) {
        munmap(base, size);
        return;
    }
    auto &kept = Kept();
    auto keptBytes = [&] {
        std::size_t total = 0;
        for (const KeptMapping &m : kept) total += m.size;
        return total;
    };
    while (!kept.empty() && (kept.size() >= kMaxKept || keptBytes() + size > kMaxKeptBytes)) {
        munmap(kept.front().base, kept.front().size);
        kept.erase(kept.begin());
    }
    // Until it is taken again the kernel may reclaim its pages under memory
    // pressure instead of swapping: kept memory then costs the system
    // nothing, and a block whose pages were reclaimed reads as zero pages,
    // which is as good as any contents to a block whose contents are undefined.
    madvise(base, size - kPage, MADV_FREE);
    kept.push_back({base, size});
}

// Throws EOutOfMemory unless a fresh block of bytes fits in the memory
// available (the kernel would not refuse it, but end the process once it is
// touched); the blocks kept for reuse are given back first when that helps.
void EnsureFreshBlockFits(std::size_t bytes) {
    if (bytes < kLargePixels || BlockFits(bytes)) return;
    ReleaseKeptPixelMemory();
    EnsureBlockFits(bytes);
}

// A mapping whose last page is inaccessible: the pixels end right before it.
// No huge pages are asked for: measured side by side, fresh huge pages made
// whole-picture work slower and its times bimodal (on virtual machines whose
// host reclaims free memory they are sometimes backed lazily), while the
// decoders already make their rows present a piece at a time.
void *MapGuarded(std::size_t size) {
    if (void *base = TakeKeptMapping(size)) return base;
    EnsureFreshBlockFits(size);
    void *base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    if (mprotect(static_cast<char *>(base) + size - kPage, kPage, PROT_NONE) != 0) {
        munmap(base, size);
        return nullptr;
    }
    return base;
}
}  // namespace

PixelBlock::PixelBlock(std::size_t count, bool guarded) : count_(count) {
    const std::size_t bytes = count * sizeof(TColor);
    if (!guarded && bytes < kLargePixels) {
        data_ = static_cast<TColor *>(std::malloc(bytes ? bytes : 1));
        if (!data_) throw EOutOfMemory();
        return;
    }
    const bool large = bytes >= kLargePixels;
    const std::size_t withGuard = RoundUp(bytes, kPage) + kPage;
    const std::size_t size = large ? RoundUp(withGuard, kHugePage) : withGuard;
    base_ = MapGuarded(size);
    if (!base_) throw EOutOfMemory();
    mapped_ = size;
    data_ = reinterpret_cast<TColor *>(static_cast<char *>(base_) + size - kPage - bytes);
}

namespace {
// Shared blocks freed lately, kept for the next one of the same size, as
// KeptMapping does for the others: a run makes one each time.
struct KeptShared {
    int fd;
    void *base;
    std::size_t mapped;
    std::size_t count;
    std::uint64_t identity;
};
std::vector<KeptShared> &KeptFiles() {
    static std::vector<KeptShared> kept;
    return kept;
}
// Freed for good: a worker that kept it mapped lets it go too.
void FreeShared(int fd, void *base, std::size_t mapped, std::uint64_t identity) {
    munmap(base, mapped);
    close(fd);
    PixelFileGone(identity);
}
void DropKeptShared(const KeptShared &k) { FreeShared(k.fd, k.base, k.mapped, k.identity); }
// A run keeps the undo snapshot's block, the slot's and one a function made.
constexpr std::size_t kMaxKeptShared = 3;
}  // namespace

std::shared_ptr<PixelBlock> PixelBlock::TakeKeptShared() {
    auto &kept = KeptFiles();
    if (kept.empty()) return nullptr;
    const KeptShared k = kept.back();
    kept.pop_back();
    std::shared_ptr<PixelBlock> block(new PixelBlock(k.count, Bare{}));
    block->fd_ = k.fd;
    block->identity_ = k.identity;
    block->base_ = k.base;
    block->mapped_ = k.mapped;
    block->data_ =
        reinterpret_cast<TColor *>(static_cast<char *>(k.base) + k.mapped - kPage - k.count * sizeof(TColor));
    return block;
}

PixelBlock::PixelBlock(int width, int height, Shared) : count_(std::size_t(width) * std::size_t(height)) {
    auto &kept = KeptFiles();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->count != count_) continue;
        fd_ = it->fd;
        identity_ = it->identity;
        base_ = it->base;
        mapped_ = it->mapped;
        data_ = reinterpret_cast<TColor *>(static_cast<char *>(base_) + mapped_ - kPage - count_ * sizeof(TColor));
        kept.erase(it);
        return;
    }
    EnsureFreshBlockFits(count_ * sizeof(TColor));
    int fd = CreatePixelFile(width, height);
    if (fd < 0) throw EOutOfMemory();
    TakeFile(fd, width, height);
}

PixelBlock::PixelBlock(int fd, int width, int height) : count_(std::size_t(width) * std::size_t(height)) {
    TakeFile(fd, width, height);
}

void PixelBlock::TakeFile(int fd, int width, int height) {
    SharedPixelMapping map;
    if (!MapPixelFile(fd, width, height, false, map)) {
        close(fd);
        throw EOutOfMemory();
    }
    fd_ = fd;
    identity_ = PixelFileIdentity(fd);
    base_ = map.Base;
    mapped_ = map.Mapped;
    data_ = map.Pixels;
}

struct PixelBlock::Populator {
    std::atomic<bool> stop{false};
    std::thread thread;
};

PixelBlock::PixelBlock(std::size_t count, Bare) : count_(count) {}

void PixelBlock::PopulateInBackground() {
    if (!mapped_ || populator_) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data_) & ~(kPage - 1);
    const std::size_t bytes = RoundUp(reinterpret_cast<std::uintptr_t>(data_ + count_), kPage) - begin;
    auto populator = std::make_unique<Populator>();
    try {
        populator->thread = std::thread([p = populator.get(), begin, bytes] {
            constexpr std::size_t kPiece = std::size_t(4) << 20;
            for (std::size_t at = 0; at < bytes && !p->stop; at += kPiece)
                madvise(reinterpret_cast<void *>(begin + at), std::min(kPiece, bytes - at), MADV_POPULATE_WRITE);
        });
    } catch (const std::system_error &) {
        return;  // no thread: the writer makes the pages present as it goes
    }
    populator_ = std::move(populator);
}

PixelBlock::~PixelBlock() {
    if (populator_) {
        populator_->stop = true;
        populator_->thread.join();
    }
    if (fd_ >= 0) {
        auto &kept = KeptFiles();
        if (count_ * sizeof(TColor) >= kLargePixels) {
            while (kept.size() >= kMaxKeptShared) {
                DropKeptShared(kept.front());
                kept.erase(kept.begin());
            }
            kept.push_back({fd_, base_, mapped_, count_, identity_});
        } else {
            FreeShared(fd_, base_, mapped_, identity_);
        }
    } else if (mapped_) {
        KeepOrUnmap(base_, mapped_);
    } else {
        std::free(data_);
    }
}

void PixelBlock::Discard(std::size_t first, std::size_t count) {
    if (!mapped_ || fd_ >= 0 || first >= count_) return;
    count = std::min(count, count_ - first);
    const auto begin = RoundUp(reinterpret_cast<std::uintptr_t>(data_ + first), kPage);
    const auto end = reinterpret_cast<std::uintptr_t>(data_ + first + count) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

void ReleaseKeptPixelMemory() {
    for (const KeptMapping &m : Kept()) munmap(m.base, m.size);
    Kept().clear();
    for (const KeptShared &k : KeptFiles()) DropKeptShared(k);
    KeptFiles().clear();
}

std::size_t KeptPixelMemory() {
    std::size_t total = 0;
    for (const KeptMapping &m : Kept()) total += m.size;
    for (const KeptShared &k : KeptFiles()) total += k.mapped;
    return total;
}

namespace {
// The row that const ScanLine gives for a row that is still white without
// memory: one white row as wide as the widest asked for. A wider one is made
// beside the narrower ones, which stay, so no row handed out ever moves.
const TColor *WhiteRow(int width) {
    static std::vector<std::vector<TColor>> rows;
    if (rows.empty() || rows.back().size() < std::size_t(width)) {
        OrOutOfMemory([&] { rows.emplace_back(std::size_t(width), clWhite); });
    }
    return rows.back().data();
}

void FillWhite(TColor *from, std::size_t count) { std::fill(from, from + count, clWhite); }
}  // namespace

// ---- TBitmap ----

TBitmap::TBitmap() : KartinaPicture{&kOps}, canvas_(*this) { LiveBitmaps().insert(this); }

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() { LiveBitmaps().erase(this); }

bool TBitmap::IsLive(const KartinaPicture *p) { return p && LiveBitmaps().count(p) != 0; }

bool TBitmap::SizeAllowed(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
           (width == 0 || height <= MaxPixels / width);
}

void TBitmap::EnsureOpenedPictureFits(std::int64_t width, std::int64_t height) {
    // Small pictures cost less than reading the system's figures.
    constexpr std::uint64_t kAlwaysFits = std::uint64_t(16) << 20;
    if (PictureBytes(width, height, CopiesOfAnOpenedPicture) <= kAlwaysFits) return;
    if (PictureFits(width, height, CopiesOfAnOpenedPicture)) return;
    ReleaseKeptPixelMemory();
    EnsurePictureFits(width, height, CopiesOfAnOpenedPicture);
}

void TBitmap::SetWidth(int width) { Reshape(width, height_); }
void TBitmap::SetHeight(int height) { Reshape(width_, height); }
void TBitmap::SetSize(int width, int height) { Reshape(width, height); }

const TColor *TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_) return nullptr;
    const std::size_t at = std::size_t(y) * width_;
    return data_ && !InWhite(at) ? data_ + at : WhiteRow(width_);
}

const TColor *TBitmap::Data() const {
    if (Empty()) return nullptr;
    if (!data_)
        const_cast<TBitmap *>(this)->MakeWritable(true);
    else
        FillPendingWhite();
    return data_;
}

void TBitmap::DropPixels() {
    pixels_.reset();
    data_ = nullptr;
    writable_ = false;
    whiteBegin_ = whiteEnd_ = 0;
}

void TBitmap::TakePixels(const TBitmap &source) {
    pixels_ = source.pixels_;
    data_ = source.data_;
    whiteBegin_ = source.whiteBegin_;
    whiteEnd_ = source.whiteEnd_;
    writable_ = false;
    source.writable_ = false;
}

// Filling the pending white in place changes nothing any sharer reads.
void TBitmap::FillPendingWhite() const {
    if (whiteEnd_ == whiteBegin_) return;
    if (pixels_->WhiteEnd > pixels_->WhiteBegin) {
        FillWhite(data_ + pixels_->WhiteBegin, pixels_->WhiteEnd - pixels_->WhiteBegin);
        pixels_->WhiteBegin = pixels_->WhiteEnd = 0;
    }
    whiteBegin_ = whiteEnd_ = 0;
}

void TBitmap::CopyPixelsTo(TColor *out) const {
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    const std::size_t begin = std::min(whiteBegin_, count), end = std::min(std::max(whiteEnd_, begin), count);
    std::memcpy(out, data_, begin * sizeof(TColor));
    FillWhite(out + begin, end - begin);
    std::memcpy(out + end, data_ + end, (count - end) * sizeof(TColor));
}

// The same for a block this picture alone holds, a piece at a time: each
// piece's memory is made present in one call, and the pages copied go back
// to the system at once, so the two blocks together never hold much more
// than one picture.
void TBitmap::MovePixelsTo(PixelBlock &to) {
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    FillPendingWhite();
    TColor *out = to.Data();
    for (std::size_t at = 0, n = 0; at < count; at += n) {
        // Pieces end where the source's huge pages do, so each goes back whole.
        const auto from = reinterpret_cast<std::uintptr_t>(data_ + at);
        n = std::min((RoundUp(from + 1, kHugePage) - from) / sizeof(TColor), count - at);
        const auto begin = reinterpret_cast<std::uintptr_t>(out + at) & ~(kPage - 1);
        const auto end = RoundUp(reinterpret_cast<std::uintptr_t>(out + at + n), kPage);
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);  // a hint only
        std::memcpy(out + at, data_ + at, n * sizeof(TColor));
        pixels_->Discard(at, n);
    }
}

// Gives the picture a block of its own (guarded when asked for), with its
// pixels copied into it when keepPixels, white when it had none.
void TBitmap::MakeWritable(bool keepPixels) {
    if (Empty()) return;
    const bool guardOk = !endGuard_ || (pixels_ && pixels_->Guarded());
    if (pixels_ && pixels_.use_count() == 1 && guardOk) {
        if (keepPixels) FillPendingWhite();
        pixels_->WhiteBegin = pixels_->WhiteEnd = whiteBegin_ = whiteEnd_ = 0;
        writable_ = true;
        return;
    }
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    if (!keepPixels) DropPixels();  // its memory may come straight back
    auto block = moduleMemory_ && count * sizeof(TColor) >= kLargePixels
                     ? std::make_shared<PixelBlock>(width_, height_, PixelBlock::Shared{})
                     : std::make_shared<PixelBlock>(count, endGuard_);
    if (moduleMemory_ && !keepPixels && block->SharedFd() >= 0) block->PopulateInBackground();
    if (keepPixels) {
        if (data_)
            CopyPixelsTo(block->Data());
        else
            FillWhite(block->Data(), count);
    }
    pixels_ = std::move(block);
    data_ = pixels_->Data();
    whiteBegin_ = whiteEnd_ = 0;
    writable_ = true;
}

void TBitmap::LeaveRowsWhite(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, height_);
    if (first >= last || !data_ || !writable_) return;
    Touch();
    whiteBegin_ = pixels_->WhiteBegin = std::size_t(first) * width_;
    whiteEnd_ = pixels_->WhiteEnd = std::size_t(last) * width_;
    writable_ = false;  // the next write fills them
}

void TBitmap::PopulateRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, height_);
    if (first >= last || !data_ || !writable_ || !pixels_->Guarded()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data_ + std::size_t(first) * width_) & ~(kPage - 1);
    const auto end = RoundUp(reinterpret_cast<std::uintptr_t>(data_ + std::size_t(last) * width_), kPage);
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);  // only a hint: errors change nothing
}

int TBitmap::RowsToPopulateAtOnce() const {
    return width_ > 0 ? int(std::max<std::size_t>(1, kPopulatePiece / (std::size_t(width_) * sizeof(TColor)))) : 1;
}

TColor *TBitmap::BeginOverwrite() {
    Touch();
    MakeWritable(false);
    return data_;
}

void TBitmap::Reshape(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == width_ && height == height_) return;
    if (!SizeAllowed(width, height)) throw EOutOfMemory();
    Touch();
    if (!pixels_ || width == 0 || height == 0) {
        // All white stays all white without memory.
        if (width == 0 || height == 0) DropPixels();
        width_ = width;
        height_ = height;
        return;
    }
    auto block = std::make_shared<PixelBlock>(std::size_t(width) * std::size_t(height), endGuard_);
    const int keepW = std::min(width, width_), keepH = std::min(height, height_);
    TColor *out = block->Data();
    for (int y = 0; y < keepH; ++y, out += width) {
        std::memcpy(out, static_cast<const TBitmap *>(this)->ScanLine(y), std::size_t(keepW) * sizeof(TColor));
        FillWhite(out + keepW, std::size_t(width - keepW));
    }
    FillWhite(out, std::size_t(height - keepH) * std::size_t(width));
    pixels_ = std::move(block);
    data_ = pixels_->Data();
    whiteBegin_ = whiteEnd_ = 0;
    writable_ = true;
    width_ = width;
    height_ = height;
}

void TBitmap::Assign(const TBitmap &source) {
    if (&source == this) return;
    Touch();
    width_ = source.width_;
    height_ = source.height_;
    TakePixels(source);
}

void TBitmap::LoadFromFile(const std::string &fileName) { LoadBmpFile(fileName, *this); }
void TBitmap::SaveToFile(const std::string &fileName) const { SaveBmpFile(fileName, *this); }

void TBitmap::SetEndGuard(bool on) { endGuard_ = on; }

void TBitmap::PrepareForModule() {
    endGuard_ = true;
    if (Empty()) return;
    Touch();
    if (pixels_ && pixels_.use_count() == 1 && pixels_->SharedFd() >= 0) {
        MakeWritable(true);
        return;
    }
    auto block = std::make_shared<PixelBlock>(width_, height_, PixelBlock::Shared{});
    // Pixels no other picture shares need not stay where they are: a move
    // gives their memory back as it goes.
    if (data_ && pixels_.use_count() == 1)
        MovePixelsTo(*block);
    else if (data_)
        CopyPixelsTo(block->Data());
    else
        FillWhite(block->Data(), block->Count());
    AdoptSharedBlock(width_, height_, std::move(block));
}

void TBitmap::AdoptSharedBlock(int width, int height, std::shared_ptr<PixelBlock> block) {
    Touch();
    width_ = width;
    height_ = height;
    pixels_ = std::move(block);
    data_ = pixels_->Data();
    whiteBegin_ = whiteEnd_ = 0;
    writable_ = true;
}

void TBitmap::AdoptSharedPixels(int width, int height, int fd) {
    Touch();
    if (width <= 0 || height <= 0) {
        if (fd >= 0) close(fd);
        DropPixels();
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        return;
    }
    AdoptSharedBlock(width, height, std::make_shared<PixelBlock>(fd, width, height));
}

// ---- TCanvas ----

TColor TCanvas::Pixels(int x, int y) const { return owner_.Pixel(x, y); }
void TCanvas::SetPixels(int x, int y, TColor color) { owner_.SetPixel(x, y, color); }

void TCanvas::Draw(int x, int y, const TBitmap *source) {
    if (!source || source->Empty()) return;
    if (source == &owner_) return;  // drawing a bitmap onto itself at any place changes nothing we rely on
    if (x == 0 && y == 0 && source->Width() == owner_.Width() && source->Height() == owner_.Height()) {
        // The whole picture: its pixels are shared until one of the two is written.
        owner_.Touch();
        owner_.TakePixels(*source);
        return;
    }
    int x0 = std::max(0, x), y0 = std::max(0, y);
    long long x1 = std::min<long long>(owner_.Width(), (long long)x + source->Width());
    long long y1 = std::min<long long>(owner_.Height(), (long long)y + source->Height());
    if (x0 >= x1 || y0 >= y1) return;
    std::size_t count = std::size_t(x1 - x0);
    if (!source->data_) {  // an all-white source
        for (int row = y0; row < y1; ++row) FillWhite(owner_.ScanLine(row) + x0, count);
        return;
    }
    if (x == 0 && count == std::size_t(owner_.Width()) && count == std::size_t(source->Width()) &&
        source->whiteBegin_ == source->whiteEnd_) {
        // Whole rows of equal width lie back to back in both: one block copy,
        // which for large pictures bypasses the cache.
        std::memcpy(owner_.ScanLine(y0), source->ScanLine(y0 - y), count * std::size_t(y1 - y0) * sizeof(TColor));
        return;
    }
    for (int row = y0; row < y1; ++row)
        std::memcpy(owner_.ScanLine(row) + x0, source->ScanLine(row - y) + (x0 - x), count * sizeof(TColor));
}

void TCanvas::CopyRect(const TRect &dest, const TCanvas &source, const TRect &src) {
    const TBitmap &from = source.owner_;
    int dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
    int sw = src.Right - src.Left, sh = src.Bottom - src.Top;
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    // Each destination pixel takes the source pixel whose span covers its
    // centre; a negative source extent walks the source backwards, which
    // mirrors the copy while taking the same columns and rows as the
    // unmirrored one.
    int dLeft = std::min(dest.Left, dest.Right), dTop = std::min(dest.Top, dest.Bottom);
    int adw = std::abs(dw), adh = std::abs(dh);
    int sLeft = std::min(src.Left, src.Right), sTop = std::min(src.Top, src.Bottom);
    int asw = std::abs(sw), ash = std::abs(sh);
    bool mirrorX = (sw < 0) != (dw < 0), mirrorY = (sh < 0) != (dh < 0);
    std::vector<int> srcX(adw);
    for (int i = 0; i < adw; ++i) {
        int k = int(((long long)(2 * i + 1) * asw) / (2LL * adw));
        srcX[i] = sLeft + (mirrorX ? asw - 1 - k : k);
    }
    for (int j = 0; j < adh; ++j) {
        int ty = dTop + j;
        TColor *out = owner_.ScanLine(ty);
        if (!out) continue;
        int k = int(((long long)(2 * j + 1) * ash) / (2LL * adh));
        int sy = sTop + (mirrorY ? ash - 1 - k : k);
        const TColor *in = from.ScanLine(sy);
        for (int i = 0; i < adw; ++i) {
            int tx = dLeft + i;
            if (tx < 0 || tx >= owner_.Width()) continue;
            int sx = srcX[i];
            out[tx] = (in && sx >= 0 && sx < from.Width()) ? in[sx] : clWhite;
        }
    }
}

namespace {
// The half-open span [lo, hi) of a range clipped to [0, size).
struct Span {
    int lo, hi;
    bool Empty() const { return lo >= hi; }
};
Span Clip(int lo, int hi, int size) { return {std::max(lo, 0), std::min(hi, size)}; }
}  // namespace

void TCanvas::FillRect(const TRect &r) {
    Span xs = Clip(std::min(r.Left, r.Right), std::max(r.Left, r.Right), owner_.Width());
    Span ys = Clip(std::min(r.Top, r.Bottom), std::max(r.Top, r.Bottom), owner_.Height());
    if (xs.Empty() || ys.Empty()) return;
    TColor brush = Brush.Color & 0x00FFFFFFu;
    for (int y = ys.lo; y < ys.hi; ++y) std::fill(owner_.ScanLine(y) + xs.lo, owner_.ScanLine(y) + xs.hi, brush);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    if (r <= l || b <= t) return;
    FillRect(Rect(l, t, r, b));
    // The frame runs along the outermost pixels that are inside: columns l and
    // r - 1, rows t and b - 1. Only the part on the bitmap is walked.
    TColor pen = Pen.Color & 0x00FFFFFFu;
    Span xs = Clip(l, r, owner_.Width()), ys = Clip(t, b, owner_.Height());
    for (int x = xs.lo; x < xs.hi; ++x) {
        owner_.SetPixel(x, t, pen);
        owner_.SetPixel(x, b - 1, pen);
    }
    for (int y = ys.lo; y < ys.hi; ++y) {
        owner_.SetPixel(l, y, pen);
        owner_.SetPixel(r - 1, y, pen);
    }
}

void TCanvas::MoveTo(int x, int y) { penPos_ = {x, y}; }

// The line takes n = max(|dx|, |dy|) steps along its major axis, one pixel a
// step, the start drawn and the end left out; at step k the minor coordinate
// is the start's plus k * dminor / n rounded to the nearest, halves away from
// the start. Because each step moves one pixel along the major axis, only the
// steps whose major coordinate lies on the bitmap are walked: the cost is
// bounded by the bitmap's size whatever the coordinates.
void TCanvas::LineTo(int x, int y) {
    const long long x0 = penPos_.X, y0 = penPos_.Y;
    penPos_ = {x, y};
    const long long dx = x - x0, dy = y - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return;
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const long long major0 = alongX ? x0 : y0, dMajor = alongX ? dx : dy, dMinor = alongX ? dy : dx;
    const long long minor0 = alongX ? y0 : x0;
    const long long size = alongX ? owner_.Width() : owner_.Height();
    const int step = dMajor > 0 ? 1 : -1;
    // Steps k with 0 <= major0 + step * k < size.
    long long kLo = step > 0 ? -major0 : major0 - (size - 1);
    long long kHi = step > 0 ? size - 1 - major0 : major0;
    kLo = std::max(kLo, 0LL);
    kHi = std::min(kHi, n - 1);
    const TColor pen = Pen.Color & 0x00FFFFFFu;
    const __int128 absMinor = dMinor < 0 ? -(__int128)dMinor : (__int128)dMinor;
    const int minorStep = dMinor < 0 ? -1 : 1;
    for (long long k = kLo; k <= kHi; ++k) {
        long long offset = (long long)((2 * (__int128)k * absMinor + n) / (2 * (__int128)n));
        long long major = major0 + step * k, minor = minor0 + minorStep * offset;
        if (alongX)
            SetPixelClipped(major, minor, pen);
        else
            SetPixelClipped(minor, major, pen);
    }
}

void TCanvas::SetPixelClipped(long long x, long long y, TColor color) {
    if (x < 0 || y < 0 || x >= owner_.Width() || y >= owner_.Height()) return;
    owner_.SetPixel(int(x), int(y), color);
}
