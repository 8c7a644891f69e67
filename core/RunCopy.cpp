#include "core/RunCopy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

namespace {

struct RunCopy {
    std::shared_ptr<PixelBlock> Block;
    int Width = 0;
    int Height = 0;
    std::uint64_t Version = 0;  // of the picture the rows were copied from
    int RowsDone = 0;
};
RunCopy Prepared;

// Below this a run's copy costs little either way.
constexpr std::size_t kWorthPreparing = std::size_t(8) << 20;
// About what one step copies: a few milliseconds into fresh memory, so the
// windows stay responsive between steps.
constexpr std::size_t kStepBytes = std::size_t(4) << 20;
constexpr std::uintptr_t kPage = 4096;

std::size_t PictureBytesOf(const TBitmap &picture) {
    return std::size_t(picture.Width()) * std::size_t(picture.Height()) * sizeof(TColor);
}

bool Complete() { return Prepared.Block && Prepared.RowsDone == Prepared.Height; }

bool Serves(const TBitmap &picture) {
    return Prepared.Width == picture.Width() && Prepared.Height == picture.Height() &&
           Prepared.Version == picture.Version();
}

// Makes the memory of rows [first, last) present in one system call, not one
// fault a page (on a virtual machine each fault costs more than its zeroing).
void PopulateRows(TColor *rows, std::size_t count) {
    const auto begin = reinterpret_cast<std::uintptr_t>(rows) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(rows + count) + kPage - 1) & ~(kPage - 1);
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);  // a hint: errors change nothing
}

bool StartCopy(const TBitmap &picture) {
    DropPreparedRunCopy();
    // Never at the cost of what the user does next: a copy that does not fit
    // now is not made.
    if (!BlockFits(PictureBytesOf(picture))) return false;
    try {
        Prepared.Block = std::make_shared<PixelBlock>(picture.Width(), picture.Height(), PixelBlock::Shared{});
    } catch (const EOutOfMemory &) {
        return false;
    }
    Prepared.Width = picture.Width();
    Prepared.Height = picture.Height();
    return true;
}

}  // namespace

bool PrepareRunCopyStep(const TBitmap *picture) {
    if (!picture || picture->Empty() || PictureBytesOf(*picture) < kWorthPreparing) return false;
    if (Prepared.Block && Serves(*picture)) {
        if (Complete()) return false;
    } else if (!Prepared.Block || Prepared.Width != picture->Width() || Prepared.Height != picture->Height()) {
        if (!StartCopy(*picture)) return false;
        Prepared.Version = picture->Version();
        Prepared.RowsDone = 0;
    } else {
        // The picture changed since: its rows again, into the same memory.
        Prepared.Version = picture->Version();
        Prepared.RowsDone = 0;
    }
    const std::size_t rowBytes = std::size_t(Prepared.Width) * sizeof(TColor);
    const int rows = int(std::max<std::size_t>(1, kStepBytes / rowBytes));
    const int first = Prepared.RowsDone, last = std::min(Prepared.Height, first + rows);
    TColor *out = Prepared.Block->Data() + std::size_t(first) * std::size_t(Prepared.Width);
    PopulateRows(out, std::size_t(last - first) * std::size_t(Prepared.Width));
    for (int y = first; y < last; ++y, out += Prepared.Width) std::memcpy(out, picture->ScanLine(y), rowBytes);
    Prepared.RowsDone = last;
    return !Complete();
}

bool UsePreparedRunCopy(TBitmap &picture) {
    // A copy begun, or one of the picture before its last change, is
    // finished here: its memory is present already, which a run's own copy
    // would have to find first.
    if (!Prepared.Block || Prepared.Width != picture.Width() || Prepared.Height != picture.Height()) return false;
    while (PrepareRunCopyStep(&picture)) {}
    if (!RunCopyReadyFor(picture)) return false;
    std::shared_ptr<PixelBlock> block = std::move(Prepared.Block);
    Prepared = RunCopy{};
    picture.AdoptSharedBlock(picture.Width(), picture.Height(), std::move(block));
    return true;
}

void DropPreparedRunCopy() { Prepared = RunCopy{}; }

bool RunCopyReadyFor(const TBitmap &picture) { return Complete() && Serves(picture); }

const PixelBlock *ReadyRunCopy(const TBitmap &picture) {
    return RunCopyReadyFor(picture) ? Prepared.Block.get() : nullptr;
}
