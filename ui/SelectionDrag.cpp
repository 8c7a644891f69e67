#include "ui/SelectionDrag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ui/Unit1.h"

std::string SelectionCaption(const LoadingPicture &slot) {
    return " (" + std::to_string(slot.X1) + " " + std::to_string(slot.Y1) + " " + std::to_string(slot.X2) + " " +
           std::to_string(slot.Y2) + ")";
}

void StartDrag(DragState drag, int X, int Y) {
    drag.Dragging = true;
    drag.StartX = X;
    drag.StartY = Y;
}

namespace {

// What the last rubber band left on a display image: the part its box
// covers, and the versions of the display image and of the picture right
// after it. While neither has changed since, the display image differs from
// the picture only in that part. (One drag at a time: a drag holds the mouse.)
struct LastBand {
    const TBitmap *display = nullptr;
    const TBitmap *picture = nullptr;
    std::uint64_t displayVersion = 0;
    std::uint64_t pictureVersion = 0;
    TRect covered{};
};
LastBand gLastBand;

// The box TCanvas::Rectangle fills from (x1, y1) to (x2, y2): corners
// ordered, right and bottom edges left out, clipped to the display image.
TRect BandArea(const TBitmap &display, int x1, int y1, int x2, int y2) {
    const int left = std::max(0, std::min(x1, x2)), right = std::min(display.Width(), std::max(x1, x2));
    const int top = std::max(0, std::min(y1, y2)), bottom = std::min(display.Height(), std::max(y1, y2));
    if (left >= right || top >= bottom) return {};
    return Rect(left, top, right, bottom);
}

bool OnlyLastBandChanged(const TBitmap &display, const TBitmap *picture) {
    const LastBand &last = gLastBand;
    return picture && last.display == &display && last.picture == picture && last.displayVersion == display.Version() &&
           last.pictureVersion == picture->Version() && display.Width() == picture->Width() &&
           display.Height() == picture->Height();
}

void RestoreFromPicture(TBitmap &display, const TBitmap &picture, const TRect &r) {
    const std::size_t bytes = std::size_t(r.Right - r.Left) * sizeof(TColor);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(display.ScanLine(y) + r.Left, picture.ScanLine(y) + r.Left, bytes);
}

}  // namespace

// The picture drawn whole and then the box is what every move shows. When
// nothing but the last box was drawn on the display image since, and the
// picture is unchanged, only the part that box covered is drawn back from
// the picture: the same pixels at the cost of the boxes rather than of the
// picture, and only those parts are shown anew.
void DrawRubberBand(TImage &image, const LoadingPicture &slot, DragState drag, int X, int Y) {
    TBitmap &shown = image.DisplayImage();
    const TBitmap *picture = slot.Bitmap;
    const bool onlyLastChanged = OnlyLastBandChanged(shown, picture);
    const TRect before = onlyLastChanged ? gLastBand.covered : TRect{};
    if (!onlyLastChanged) image.Canvas()->Draw(0, 0, picture);
    const TRect now = BandArea(shown, drag.StartX, drag.StartY, X, Y);
    image.DrawMarks(
        [&](TCanvas &canvas) {
            if (onlyLastChanged) RestoreFromPicture(shown, *picture, before);
            canvas.Rectangle(drag.StartX, drag.StartY, X, Y);
        },
        {before, now});
    if (picture)
        gLastBand = {&shown, picture, shown.Version(), picture->Version(), now};
    else
        gLastBand = {};
}

void FinishDrag(TImage &image, LoadingPicture &slot, DragState drag, int X, int Y) {
    drag.Dragging = false;
    image.Canvas()->Draw(0, 0, slot.Bitmap);
    slot.X1 = drag.StartX;
    slot.Y1 = drag.StartY;
    slot.X2 = X;
    slot.Y2 = Y;
    if (ApplyClickRule(slot)) return;  // a click selects the whole picture and draws no outline
    image.DrawMarks([&](TCanvas &canvas) {
        canvas.MoveTo(slot.X1, slot.Y1);
        canvas.LineTo(slot.X2, slot.Y1);
        canvas.LineTo(slot.X2, slot.Y2);
        canvas.LineTo(slot.X1, slot.Y2);
        canvas.LineTo(slot.X1, slot.Y1);
    });
    image.FrameMarks(Rect(std::min(slot.X1, slot.X2), std::min(slot.Y1, slot.Y2), std::max(slot.X1, slot.X2),
                          std::max(slot.Y1, slot.Y2)));
}

void PickColour(TImage &image, int X, int Y) { Form1->SetPanelColor(image.Canvas()->Pixels(X, Y)); }
