#include "overlay/Overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/system/SysUtils.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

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

TColor Mix(TColor picture, TColor overlay, int p) {
    TColor result = 0;
    if (const MixTable *table = TableFor(p)) {
        for (int c = 0; c < 3; ++c)
            result |= TColor((*table)[Channel(overlay, c) * 256 + Channel(picture, c)]) << (8 * c);
        return result;
    }
    // A position outside 0..100 cannot come from the up-down control; should
    // one ever arrive, it is computed directly and clamped to a channel.
    const double t = TransparencyFactor(p);
    for (int c = 0; c < 3; ++c)
        result |= TColor(std::clamp(MixChannel(t, Channel(overlay, c), Channel(picture, c)), 0, 255)) << (8 * c);
    return result;
}

// ---- the pass ----

// The progress after column i. With N = 0 (picture 1 of at most 50 pixels)
// i * H / N cannot be formed; the caption then shows i * 100 / W, rounded
// half to even, which is the value i * H / N approaches when N is taken as
// W * H / 100 without rounding: it counts up from "0%" like the ordinary
// progress and never divides by zero, since W >= 1 whenever a column exists.
std::string ProgressCaption(int i, int H, std::int64_t N, int W) {
    const std::int64_t percent =
        N != 0 ? DivRoundHalfEven(std::int64_t(i) * H, N) : DivRoundHalfEven(std::int64_t(i) * 100, W);
    return std::to_string(percent) + "%";
}

// Mixes column i of picture 1 with the overlay whose top-left corner is at
// (X, Y), over rows 0..H-1. Only the rows the overlay covers are visited;
// every other position keeps its pixel, so the result is that of walking the
// whole column.
void MixColumn(TBitmap &picture, const TBitmap &overlay, int i, int H, int X, int Y) {
    const std::int64_t column = std::int64_t(i) - X;
    if (column < 0 || column >= overlay.Width() || i >= picture.Width()) return;
    const std::int64_t first = std::max<std::int64_t>(0, Y);
    const std::int64_t end = std::min<std::int64_t>(H, std::int64_t(Y) + overlay.Height());
    for (std::int64_t j = first; j < end; ++j) {
        const int row = int(j);
        picture.SetPixel(i, row, BlendPixel(picture.Pixel(i, row), overlay.Pixel(int(column), int(j - Y))));
    }
}

void RedrawPicture1() { Form2->Image1->Canvas()->Draw(0, 0, Picture1.Bitmap); }

// |a - b| as a picture side; a distance no picture can have is refused as
// an impossible size, like any other picture too large to hold.
int SideBetween(std::int32_t a, std::int32_t b) {
    const std::int64_t side = std::llabs(std::int64_t(a) - b);
    if (side > std::numeric_limits<int>::max()) throw EOutOfMemory("Out of memory");
    return int(side);
}

// A new overlay picture: picture 2's selection copied with the corners in
// their stored order, so a selection dragged right to left or bottom to top
// comes out mirrored. The stretch copy takes the same columns and rows as an
// unmirrored copy, in reverse order, and gives white wherever the selection
// reaches beyond picture 2.
std::unique_ptr<TBitmap> CutOverlay() {
    auto cut = std::make_unique<TBitmap>();
    cut->SetWidth(SideBetween(Picture2.X1, Picture2.X2));
    cut->SetHeight(SideBetween(Picture2.Y1, Picture2.Y2));
    cut->Canvas()->CopyRect(Rect(0, 0, cut->Width(), cut->Height()), *Picture2.Bitmap->Canvas(),
                            Rect(Picture2.X1, Picture2.Y1, Picture2.X2, Picture2.Y2));
    return cut;
}

}  // namespace

void TForm1::CheckBox3Click(TObject *) {
    if (!Picture1.Bitmap || !Picture2.Bitmap) {
        ShowMessage("Должно быть открыто оба рисунка");
        CheckBox3->SetChecked(false, false);  // quietly: the message shows once per tick
        return;
    }
    if (!CheckBox3->Checked()) {
        OverlayMode = false;
        RedrawPicture1();
        return;
    }
    OverlayMode = true;
    std::unique_ptr<TBitmap> cut = CutOverlay();
    delete OverlayBitmap;
    OverlayBitmap = cut.release();
}

// Everything else that draws on the display image (the rubber band just
// before this in the same move, a function run, an undo, an open) can run
// between two moves, so the preview cannot know what is left of the last one
// and redraws picture 1 whole; Draw copies row by row.
void DrawOverlayPreview(int X, int Y) {
    TCanvas *display = Form2->Image1->Canvas();
    display->Draw(0, 0, Picture1.Bitmap);
    display->Draw(X, Y, OverlayBitmap);
}

// Other handlers run inside the pump after every column and may replace or
// resize picture 1, re-cut the overlay or free either, so both are looked up
// afresh for every column and nothing of them is kept across a pump but W
// and N. Between two pumps nothing else runs, so a column sees one picture
// and one overlay throughout.
void RunOverlayPass(int X, int Y) {
    if (!Picture1.Bitmap) return;  // overlay mode cannot be on without it; no snapshot to take
    Unit2::SaveUndo();
    Unit2::Busy1 = true;
    const int W = Picture1.Bitmap->Width();
    const std::int64_t N = DivRoundHalfEven(std::int64_t(W) * Picture1.Bitmap->Height(), 100);
    for (int i = 0; i < W; ++i) {
        TBitmap *picture = Picture1.Bitmap;
        const int H = picture ? picture->Height() : 0;
        if (picture && OverlayBitmap) MixColumn(*picture, *OverlayBitmap, i, H, X, Y);
        Form2->SetCaption(ProgressCaption(i, H, N, W));
        Application.ProcessMessages();
    }
    Unit2::Busy1 = false;
    RedrawPicture1();
}

TColor BlendPixel(TColor P, TColor O) {
    // All 32 bits are compared: a panel colour with a non-zero top byte (the
    // no-colour value among them) never equals a pixel.
    if (Form1->CheckBox4->Checked() && O == Form1->Panel1->Color()) return P;
    return Mix(P, O, Form1->UpDown1->Position());
}
