#include "overlay/Overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

namespace {

// ---- the pixel mix ----

// t = p / 100, divided in extended precision and kept as a double.
double TransparencyFactor(int p) { return static_cast<double>(static_cast<long double>(p) / 100.0L); }

// One channel: O*t, then 1 - t, then (1 - t)*P, then the sum, each step in
// 80-bit extended precision, rounded to the nearest with halves to even.
int MixChannel(double t, int overlay, int picture) {
    const long double tt = t;
    const long double overlayPart = static_cast<long double>(overlay) * tt;
    const long double keep = 1.0L - tt;
    const long double picturePart = keep * static_cast<long double>(picture);
    const long double sum = overlayPart + picturePart;
    return static_cast<int>(std::nearbyintl(sum));
}

// The mix of one channel depends only on p and the two channel values, so
// each p gets a 256 x 256 table of results, built the first time that p is
// used (0.6 ms) and kept: index overlay * 256 + picture.
constexpr int MaxTransparency = 100;
using MixTable = std::array<std::uint8_t, 256 * 256>;

const MixTable *TableFor(int p) {
    static std::array<std::unique_ptr<MixTable>, MaxTransparency + 1> tables;
    if (p < 0 || p > MaxTransparency) return nullptr;
    std::unique_ptr<MixTable> &table = tables[p];
    if (!table) {
        auto built = std::make_unique<MixTable>();
        const double t = TransparencyFactor(p);
        for (int o = 0; o < 256; ++o)
            for (int q = 0; q < 256; ++q) (*built)[o * 256 + q] = static_cast<std::uint8_t>(MixChannel(t, o, q));
        table = std::move(built);
    }
    return table.get();
}

int Channel(TColor c, int index) { return static_cast<int>((c >> (8 * index)) & 0xFFu); }

TColor MixByTable(const MixTable &table, TColor picture, TColor overlay) {
    return TColor(table[(overlay & 0xFFu) << 8 | (picture & 0xFFu)]) |
           TColor(table[(overlay & 0xFF00u) | (picture >> 8 & 0xFFu)]) << 8 |
           TColor(table[(overlay >> 8 & 0xFF00u) | (picture >> 16 & 0xFFu)]) << 16;
}

TColor Mix(TColor picture, TColor overlay, int p) {
    TColor result = 0;
    if (const MixTable *table = TableFor(p)) return MixByTable(*table, picture, overlay);
    // A position outside 0..100 cannot come from the up-down control; should
    // one ever arrive, it is computed directly and clamped to a channel.
    const double t = TransparencyFactor(p);
    for (int c = 0; c < 3; ++c)
        result |= TColor(std::clamp(MixChannel(t, Channel(overlay, c), Channel(picture, c)), 0, 255)) << (8 * c);
    return result;
}

}  // namespace

TColor MixPixel(TColor P, TColor O, const MixSettings &settings) {
    // All 32 bits are compared: a key colour with a non-zero top byte (the
    // no-colour value among them) never equals a pixel.
    if (settings.UseKey && O == settings.Key) return P;
    return Mix(P, O, settings.Transparency);
}

std::int64_t PassProgressDivisor(int W, int H) { return DivRoundHalfEven(std::int64_t(W) * H, 100); }

// With N = 0 (picture 1 of at most 50 pixels) i * H / N cannot be formed;
// the caption then shows i * 100 / W, rounded half to even, which is the
// value i * H / N approaches when N is taken as W * H / 100 without rounding:
// it counts up from "0%" like the ordinary progress and never divides by
// zero, since W >= 1 whenever a column exists.
std::string ProgressCaption(int i, int H, std::int64_t N, int W) {
    const std::int64_t percent =
        N != 0 ? DivRoundHalfEven(std::int64_t(i) * H, N) : DivRoundHalfEven(std::int64_t(i) * 100, W);
    return std::to_string(percent) + "%";
}

// Only the rows the overlay covers are visited; every other position keeps
// its pixel, so the result is that of walking the whole column. The column
// is walked through raw rows, with the table for the transparency looked up
// once: this loop is the whole cost of a pass.
void MixColumn(TBitmap &picture, const TBitmap &overlay, int i, int X, int Y, const MixSettings &settings) {
    const int height = picture.Height();
    const std::int64_t column = std::int64_t(i) - X;
    if (column < 0 || column >= overlay.Width() || i >= picture.Width()) return;
    const std::int64_t first = std::max<std::int64_t>(0, Y);
    const std::int64_t end = std::min<std::int64_t>(height, std::int64_t(Y) + overlay.Height());
    if (first >= end) return;
    const MixTable *table = TableFor(settings.Transparency);
    if (!table) {
        for (std::int64_t j = first; j < end; ++j) {
            const int row = int(j);
            picture.SetPixel(i, row, MixPixel(picture.Pixel(i, row), overlay.Pixel(int(column), int(j - Y)), settings));
        }
        return;
    }
    const std::size_t pictureStride = std::size_t(picture.Width());
    const std::size_t overlayStride = std::size_t(overlay.Width());
    TColor *p = picture.ScanLine(int(first)) + i;
    const TColor *o = overlay.Data() + std::size_t(first - Y) * overlayStride + std::size_t(column);
    const bool useKey = settings.UseKey;
    const TColor key = settings.Key;
    for (std::int64_t j = first; j < end; ++j, p += pictureStride, o += overlayStride) {
        const TColor overlayPixel = *o;
        // A keyed pixel keeps its colour; like every stored pixel, without a
        // top byte.
        *p = useKey && overlayPixel == key ? *p & 0x00FFFFFFu : MixByTable(*table, *p, overlayPixel);
    }
}

namespace {
// |a - b| as a picture side; a distance no picture can have is refused as
// an impossible size, like any other picture too large to hold.
int SideBetween(std::int32_t a, std::int32_t b) {
    const std::int64_t side = std::llabs(std::int64_t(a) - b);
    if (side > std::numeric_limits<int>::max()) throw EOutOfMemory();
    return int(side);
}
}  // namespace

// The corners are taken in their stored order, so a selection dragged right
// to left or bottom to top comes out mirrored. The stretch copy takes the
// same columns and rows as an unmirrored copy, in reverse order, and gives
// white wherever the selection reaches beyond the picture.
std::unique_ptr<TBitmap> CutOverlay(const LoadingPicture &slot) {
    const int width = SideBetween(slot.X1, slot.X2), height = SideBetween(slot.Y1, slot.Y2);
    // The cut, and the display image of picture 1, which the first preview
    // gives pixels of its own, must fit before overlay mode starts.
    const TBitmap *picture1 = Picture1.Bitmap;
    EnsurePixelMemoryFits(PictureBytes(width, height, 1) +
                          (picture1 ? PictureBytes(picture1->Width(), picture1->Height(), 1) : 0));
    auto cut = std::make_unique<TBitmap>();
    cut->SetWidth(width);
    cut->SetHeight(height);
    cut->Canvas()->CopyRect(Rect(0, 0, cut->Width(), cut->Height()), *slot.Bitmap->Canvas(),
                            Rect(slot.X1, slot.Y1, slot.X2, slot.Y2));
    return cut;
}

namespace {

// What the last preview left on a display image: the part the overlay
// covered, and the versions of the display image and of the picture right
// after it. While neither has changed since, the display image differs from
// the picture only in that part.
struct LastPreview {
    const TBitmap *display = nullptr;
    const TBitmap *picture = nullptr;
    std::uint64_t displayVersion = 0;
    std::uint64_t pictureVersion = 0;
    TRect covered{};
};
LastPreview gLastPreview;

// The part of the display image an overlay with its top-left corner at
// (X, Y) covers (empty when none).
TRect Covered(const TBitmap &display, const TBitmap *overlay, int X, int Y) {
    if (!overlay) return {};
    const long long left = std::max(0, X), top = std::max(0, Y);
    const long long right = std::min<long long>(display.Width(), (long long)X + overlay->Width());
    const long long bottom = std::min<long long>(display.Height(), (long long)Y + overlay->Height());
    if (left >= right || top >= bottom) return {};
    return Rect(int(left), int(top), int(right), int(bottom));
}

bool OnlyLastPreviewChanged(const TBitmap &display, const TBitmap *picture) {
    const LastPreview &last = gLastPreview;
    return picture && last.display == &display && last.picture == picture && last.displayVersion == display.Version() &&
           last.pictureVersion == picture->Version() && display.Width() == picture->Width() &&
           display.Height() == picture->Height();
}

// The picture's pixels back into the part of the display image that r covers.
void Restore(TBitmap &display, const TBitmap &picture, const TRect &r) {
    const std::size_t bytes = std::size_t(r.Right - r.Left) * sizeof(TColor);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(display.ScanLine(y) + r.Left, picture.ScanLine(y) + r.Left, bytes);
}

}  // namespace

// The picture drawn whole and then the overlay is what every preview shows.
// When nothing but the last preview drew on the display image since, and the
// picture is unchanged, only the part the last overlay covered is drawn back
// from the picture before the overlay goes to its new place: the same pixels
// at the cost of the overlay's size rather than the picture's, and only those
// two parts are shown anew. Anything else (the rubber band just before this
// in the same move, an outline, a function run, an undo, an open, a mix)
// changes a version, and the picture is drawn whole.
void DrawOverlayPreview(TImage &image, const TBitmap *picture, const TBitmap *overlay, int X, int Y) {
    TBitmap &shown = image.DisplayImage();
    const bool onlyLastChanged = OnlyLastPreviewChanged(shown, picture);
    const TRect before = onlyLastChanged ? gLastPreview.covered : TRect{};
    if (!onlyLastChanged) image.Canvas()->Draw(0, 0, picture);
    // Drawn on, a display image that shares the picture's pixels gets its own.
    if (picture && overlay && shown.SharesPixelsWith(*picture))
        EnsurePixelMemoryFits(PictureBytes(shown.Width(), shown.Height(), 1));
    const TRect now = Covered(shown, overlay, X, Y);
    image.DrawMarks(
        [&](TCanvas &display) {
            if (onlyLastChanged) Restore(shown, *picture, before);
            display.Draw(X, Y, overlay);
        },
        {before, now});
    if (picture)
        gLastPreview = {&shown, picture, shown.Version(), picture->Version(), now};
    else
        gLastPreview = {};
}

// Only a preview that nothing has drawn over since is taken back; anything
// else on the display image (an outline, a rubber band) is left as it is.
void HideOverlayPreview(TImage &image, const TBitmap *picture) {
    if (image.Picture().Empty()) return;
    TBitmap &shown = image.DisplayImage();
    if (!OnlyLastPreviewChanged(shown, picture)) return;
    const TRect before = gLastPreview.covered;
    image.DrawMarks([&](TCanvas &) { Restore(shown, *picture, before); }, {before});
    gLastPreview.covered = {};
    gLastPreview.displayVersion = shown.Version();
}
