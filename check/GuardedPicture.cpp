/*
 * Gives module code pictures whose memory reveals misuse. Each row of a guarded picture ends right
 * against an inaccessible page, so running past its end faults, and the gap before the row holds a
 * pattern that CheckBeforeStart examines before the memory is given up. Make enters a new picture
 * in the live list; destroying it takes it out, retires its memory and swaps its operations for
 * ones that count calls. Locate turns a faulting address back into a row and column. The list and
 * the counters last for the whole process and are not reset.
 */
#include "check/GuardedPicture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Graphics.h"

namespace guarded {
namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr unsigned char kPattern = 0xA5;
// Each guarded row costs two memory mappings of the process; beyond this many
// rows a picture is held without guards rather than run out of them.
constexpr int32_t kMostGuardedRows = 16384;

struct Picture : KartinaPicture {
    int32_t width = 0, height = 0;
    char *mapping = nullptr;  // guarded: [guard][row 0 pages][guard][row 1 pages][guard]...
    std::size_t mappingBytes = 0;
    std::size_t rowPages = 0;     // the bytes of one row rounded up to whole pages
    std::vector<uint32_t> plain;  // unguarded (very tall pictures)
};

std::size_t PageSize() {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}

std::vector<Picture *> &LiveList() {
    static std::vector<Picture *> live;
    return live;
}

int gForeignDestroys = 0;
int32_t gFirstBefore = -1;

bool Guarded(const Picture *p) { return p->mapping != nullptr; }
std::size_t RowBytes(const Picture *p) { return std::size_t(p->width) * sizeof(uint32_t); }
// With 4096-byte pages a row 101 pixels wide has 404 bytes in one page, so rows lie 8192 bytes
// apart and the block of row 2 starts at 4096 + 2 * 8192 = 20480.
char *Block(const Picture *p, int32_t y) {
    return p->mapping + PageSize() + std::size_t(y) * (p->rowPages + PageSize());
}

uint32_t *RowOf(Picture *p, int32_t y) {
    if (y < 0 || y >= p->height) return nullptr;
    if (!Guarded(p)) return p->plain.data() + std::size_t(y) * std::size_t(p->width);
    // Pushes the row to the end of its pages: 404 bytes in a 4096-byte block start at offset 3692,
    // and a pixel 101 would already lie in the guard.
    return reinterpret_cast<uint32_t *>(Block(p, y) + p->rowPages - RowBytes(p));
}

// Lays out the pixel memory for width x height, all white; false when the
// memory cannot be had.
bool Allocate(Picture *p, int32_t width, int32_t height) {
    p->width = width;
    p->height = height;
    if (height > kMostGuardedRows) {
        p->plain.assign(std::size_t(width) * std::size_t(height), kWhite);
        return true;
    }
    const std::size_t page = PageSize();
    p->rowPages = (std::size_t(width) * sizeof(uint32_t) + page - 1) / page * page;
    p->mappingBytes = page + std::size_t(height) * (p->rowPages + page);
    void *m =
        mmap(nullptr, p->mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return false;
    p->mapping = static_cast<char *>(m);
    bool ok = mprotect(p->mapping, page, PROT_NONE) == 0;
    for (int32_t y = 0; ok && y < height; ++y) {
        char *block = Block(p, y);
        ok = mprotect(block + p->rowPages, page, PROT_NONE) == 0;
        std::memset(block, kPattern, p->rowPages - RowBytes(p));
        std::fill_n(RowOf(p, y), width, kWhite);
    }
    // Changing the protection can fail halfway, for instance at the limit on mappings; the picture
    // then ends with no mapping, so the caller has nothing to release.
    if (!ok) {
        munmap(p->mapping, p->mappingBytes);
        p->mapping = nullptr;
    }
    return ok;
}

// Pixel memory given up by a resize or a destroy. It stays reserved, with
// no access and no memory behind it, so a row pointer kept past its
// validity faults and is recognised.
struct Retired {
    const char *begin, *end;
};
std::vector<Retired> &RetiredList() {
    static std::vector<Retired> retired;
    return retired;
}

void Release(Picture *p) {
    if (Guarded(p)) {
        // Drops the pages behind the mapping at once, so that retired memory costs address space
        // only. If access cannot be withdrawn, the range is unmapped instead and not listed as
        // retired.
        madvise(p->mapping, p->mappingBytes, MADV_DONTNEED);
        if (mprotect(p->mapping, p->mappingBytes, PROT_NONE) == 0)
            RetiredList().push_back({p->mapping, p->mapping + p->mappingBytes});
        else
            munmap(p->mapping, p->mappingBytes);
    }
    p->mapping = nullptr;
    std::vector<uint32_t>().swap(p->plain);
}

Picture *Cast(KartinaPicture *p) { return static_cast<Picture *>(p); }
const Picture *Cast(const KartinaPicture *p) { return static_cast<const Picture *>(p); }

int32_t OpWidth(const KartinaPicture *p) { return Cast(p)->width; }
int32_t OpHeight(const KartinaPicture *p) { return Cast(p)->height; }

uint32_t OpGetPixel(const KartinaPicture *p, int32_t x, int32_t y) {
    const Picture *q = Cast(p);
    if (x < 0 || x >= q->width || y < 0 || y >= q->height) return KARTINA_INVALID_COLOR;
    return RowOf(const_cast<Picture *>(q), y)[x];
}

void OpSetPixel(KartinaPicture *p, int32_t x, int32_t y, uint32_t color) {
    Picture *q = Cast(p);
    if (x < 0 || x >= q->width || y < 0 || y >= q->height) return;
    RowOf(q, y)[x] = color & 0x00FFFFFFu;
}

uint32_t *OpRow(KartinaPicture *p, int32_t y) { return RowOf(Cast(p), y); }

// The top-left part is kept and new area is white, as the host does.
int32_t OpResize(KartinaPicture *p, int32_t width, int32_t height) {
    if (!TBitmap::SizeAllowed(width, height)) return 0;
    Picture *q = Cast(p);
    // Must come before Release, which wipes the pattern and with it the evidence.
    CheckBeforeStart(q);
    Picture fresh;
    // The new memory is complete before the old is touched, so a failed resize leaves the picture
    // as it was.
    if (!Allocate(&fresh, width, height)) return 0;
    const int32_t keepWidth = std::min(width, q->width), keepHeight = std::min(height, q->height);
    for (int32_t y = 0; y < keepHeight; ++y)
        std::memcpy(RowOf(&fresh, y), RowOf(q, y), std::size_t(keepWidth) * sizeof(uint32_t));
    Release(q);
    // The header stays at its address and in the live list; only the memory changes hands. Picture
    // has no destructor that unmaps, so fresh can go out of scope without taking the mapping
    // along.
    q->width = fresh.width;
    q->height = fresh.height;
    q->mapping = fresh.mapping;
    q->mappingBytes = fresh.mappingBytes;
    q->rowPages = fresh.rowPages;
    q->plain.swap(fresh.plain);
    return 1;
}

KartinaPicture *OpCreate(int32_t width, int32_t height) { return Make(width, height, nullptr); }

// A destroyed picture keeps its header, pointing at operations that count
// every call, so using it afterwards is found instead of reading freed memory.
int gUsesAfterDestroy = 0;
int32_t DeadWidth(const KartinaPicture *) { return ++gUsesAfterDestroy, 0; }
int32_t DeadHeight(const KartinaPicture *) { return ++gUsesAfterDestroy, 0; }
uint32_t DeadGetPixel(const KartinaPicture *, int32_t, int32_t) { return ++gUsesAfterDestroy, KARTINA_INVALID_COLOR; }
void DeadSetPixel(KartinaPicture *, int32_t, int32_t, uint32_t) { ++gUsesAfterDestroy; }
int32_t DeadResize(KartinaPicture *, int32_t, int32_t) { return ++gUsesAfterDestroy, 0; }
uint32_t *DeadRow(KartinaPicture *, int32_t) { return ++gUsesAfterDestroy, nullptr; }
KartinaPicture *DeadCreate(int32_t width, int32_t height) { return ++gUsesAfterDestroy, Make(width, height, nullptr); }
// Counted with the foreign destroys, not as a use after destroying.
void DeadDestroy(KartinaPicture *) { ++gForeignDestroys; }

const KartinaPictureOps kDeadOps = {sizeof(KartinaPictureOps),
                                    DeadWidth,
                                    DeadHeight,
                                    DeadGetPixel,
                                    DeadSetPixel,
                                    DeadResize,
                                    DeadRow,
                                    DeadCreate,
                                    DeadDestroy};

void OpDestroy(KartinaPicture *p) {
    auto &live = LiveList();
    auto it = std::find(live.begin(), live.end(), p);
    // Until it is found, p is only compared and not dereferenced, so a stray pointer is counted
    // rather than followed. A second destroy through a kept function pointer also ends here.
    if (it == live.end()) {
        ++gForeignDestroys;
        return;
    }
    CheckBeforeStart(p);
    live.erase(it);
    Release(Cast(p));
    // The header is not deleted: the module may still hold the pointer, and its next call must
    // reach kDeadOps.
    p->ops = &kDeadOps;
}

const KartinaPictureOps kOps = {
    sizeof(KartinaPictureOps), OpWidth, OpHeight, OpGetPixel, OpSetPixel, OpResize, OpRow, OpCreate, OpDestroy};

}  // namespace

const KartinaPictureOps &Ops() { return kOps; }

// pixels holds width * height values, row after row without gaps; null leaves the picture white.
// Returns null if the size is refused or the memory cannot be had.
KartinaPicture *Make(int32_t width, int32_t height, const uint32_t *pixels) {
    if (!TBitmap::SizeAllowed(width, height)) return nullptr;
    auto *p = new Picture;
    p->ops = &kOps;
    if (!Allocate(p, width, height)) {
        delete p;
        return nullptr;
    }
    if (pixels)
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(RowOf(p, y), pixels + std::size_t(y) * std::size_t(width), RowBytes(p));
    LiveList().push_back(p);
    return p;
}

bool IsLive(const KartinaPicture *p) {
    const auto &live = LiveList();
    return std::find(live.begin(), live.end(), p) != live.end();
}

std::vector<KartinaPicture *> Live() { return {LiveList().begin(), LiveList().end()}; }
int32_t Width(const KartinaPicture *p) { return Cast(p)->width; }
int32_t Height(const KartinaPicture *p) { return Cast(p)->height; }
const uint32_t *Row(const KartinaPicture *p, int32_t y) { return RowOf(const_cast<Picture *>(Cast(p)), y); }

int ForeignDestroys() { return gForeignDestroys; }
int UsesAfterDestroy() { return gUsesAfterDestroy; }
int32_t FirstRowWrittenBeforeStart() { return gFirstBefore; }

void CheckBeforeStart(const KartinaPicture *picture) {
    const Picture *p = Cast(picture);
    if (!Guarded(p)) return;
    // A row that fills its pages exactly, such as 1024 pixels with 4096-byte pages, has no slack;
    // a write just before it hits a guard page instead.
    const std::size_t slack = p->rowPages - RowBytes(p);
    for (int32_t y = 0; y < p->height; ++y) {
        const char *block = Block(p, y);
        for (std::size_t i = 0; i < slack; ++i)
            if (static_cast<unsigned char>(block[i]) != kPattern) {
                if (gFirstBefore < 0) gFirstBefore = y;
                return;
            }
    }
}

GuardHit Locate(const void *address) {
    const char *a = static_cast<const char *>(address);
    const std::size_t page = PageSize();
    for (const Picture *p : LiveList()) {
        if (!Guarded(p) || a < p->mapping || a >= p->mapping + p->mappingBytes) continue;
        GuardHit hit;
        hit.found = true;
        hit.width = p->width;
        hit.height = p->height;
        // With 8192 bytes per row, offset 8200 gives (8200 - 4096) / 8192 = 0, the guard after row
        // 0, and offset 12288 gives row 1.
        const std::size_t offset = std::size_t(a - p->mapping);
        // The page before row 0 belongs to row 0; every other guard to the row before it.
        hit.row = offset < page ? 0 : int32_t((offset - page) / (p->rowPages + page));
        if (hit.row >= p->height) hit.row = p->height - 1;
        const char *start = reinterpret_cast<const char *>(RowOf(const_cast<Picture *>(p), hit.row));
        // Goes negative ahead of the row's start and reaches the width or more past its end: for a
        // 101-pixel row the guard begins at column 101.
        hit.column = start ? (a - start) / int64_t(sizeof(uint32_t)) : 0;
        return hit;
    }
    // Searched after the live pictures; a hit here tells only that a stale row pointer was used,
    // without a row or column.
    for (const Retired &r : RetiredList())
        if (a >= r.begin && a < r.end) {
            GuardHit hit;
            hit.retired = true;
            return hit;
        }
    return {};
}

}  // namespace guarded
