// Turning overlay mode on and off, the cut of the overlay and the preview.
#include <algorithm>

#include "tests/overlay/OverlayFixture.h"

namespace {

// Drives overlay mode through Form1's CheckBox3 and checks the refusal, the cut and the preview.
// Ticking needs a bitmap in both slots; it cuts OverlayBitmap out of Picture2 by the corners
// stored at that moment and sets OverlayMode, and a mouse move then paints picture 1 with that cut
// on window 1's display image. Pictures and corners live in shared program state, so a test must
// put them in place before it calls Tick. Expected bitmaps are built pixel by pixel from the ramps
// or from Picture1 as it stands.
const char *const kRefusal = "Должно быть открыто оба рисунка";

struct RefusalCase {
    const char *name;
    bool picture1;
    bool picture2;
};

class Refusal : public OverlayTest, public ::testing::WithParamInterface<RefusalCase> {};

// Comparing the whole list of texts also catches a second message, for instance one raised while
// the box is being unticked again.
TEST_P(Refusal, ShowsTheMessageOnceAndLeavesTheModeOff) {
    if (GetParam().picture1) PutPicture(1, MakePicture(4, 4, Ramp1));
    if (GetParam().picture2) PutPicture(2, MakePicture(4, 4, Ramp2));
    Tick();
    EXPECT_EQ(program.responder.Texts(), std::vector<std::string>{kRefusal});
    EXPECT_FALSE(Form1->CheckBox3->Checked());
    EXPECT_FALSE(OverlayMode);
    EXPECT_EQ(OverlayBitmap, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Slots, Refusal,
                         ::testing::Values(RefusalCase{"Neither", false, false},
                                           RefusalCase{"OnlyPicture1", true, false},
                                           RefusalCase{"OnlyPicture2", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

using Mode = OverlayTest;

// What counts is that the slot holds a bitmap, not that the bitmap has any pixels.
TEST_F(Mode, AnEmptyPictureFromAFailedOpenCountsAsOpen) {
    PutPicture(1, new TBitmap());
    PutPicture(2, MakePicture(3, 3, Ramp2));
    Tick();
    EXPECT_TRUE(program.responder.boxes.empty());
    EXPECT_TRUE(OverlayMode);
    ASSERT_NE(OverlayBitmap, nullptr);
}

TEST_F(Mode, TickingDrawsNothingAndUntickingWipesThePreview) {
    PutPicture(1, MakePicture(6, 5, Ramp1));
    PutPicture(2, MakePicture(3, 3, Ramp2));
    // Ramp1(2, 2) is RGB(17, 27, 196), so a black dot here can only be this marker: it must
    // outlive the tick and be gone after the untick.
    Form2->Image1->Canvas()->SetPixels(2, 2, clBlack);
    Tick();
    EXPECT_EQ(Form2->Image1->Canvas()->Pixels(2, 2), clBlack);
    Tick(false);
    EXPECT_FALSE(OverlayMode);
    EXPECT_TRUE(SamePixels(*Shown(6, 5), *Picture1.Bitmap));
}

TEST_F(Mode, EachTickCutsAFreshSnapshotAndFreesTheOldOne) {
    StartOverlay(6, 5, 5, 5, 0, 0, 2, 2);
    TBitmap *first = OverlayBitmap;
    Picture2.Bitmap->SetPixel(0, 0, clBlack);  // later changes to picture 2 do not reach the overlay
    EXPECT_EQ(OverlayBitmap->Pixel(0, 0), Ramp2(0, 0));
    Tick(false);
    EXPECT_EQ(OverlayBitmap, first);  // unticking keeps it
    // The corners take effect at the next tick: |1 - 4| by |1 - 2| gives the 3x1 cut checked
    // below.
    Select2(1, 1, 4, 2);
    Tick();
    // The old pointer may dangle by now, so it is only looked up and never dereferenced.
    EXPECT_FALSE(TBitmap::IsLive(first));
    EXPECT_EQ(OverlayBitmap->Width(), 3);
    EXPECT_EQ(OverlayBitmap->Height(), 1);
    EXPECT_EQ(OverlayBitmap->Pixel(0, 0), Ramp2(1, 1));
}

struct CutCase {
    const char *name;
    int x1, y1, x2, y2;
};

class Cut : public OverlayTest, public ::testing::WithParamInterface<CutCase> {};

// The overlay is |X1 - X2| x |Y1 - Y2|; it holds the same columns and rows
// of picture 2 as the ordered selection, reversed along each axis whose
// corners were dragged backwards, and white wherever it lies off picture 2.
TEST_P(Cut, CopiesTheSelectionInItsDraggedOrientation) {
    const CutCase &c = GetParam();
    const int w2 = 6, h2 = 5;
    PutPicture(1, MakePicture(4, 4, Ramp1));
    PutPicture(2, MakePicture(w2, h2, Ramp2));
    Select2(c.x1, c.y1, c.x2, c.y2);
    Tick();
    ASSERT_NE(OverlayBitmap, nullptr);
    const int w = std::abs(c.x1 - c.x2), h = std::abs(c.y1 - c.y2);
    auto expected = std::make_unique<TBitmap>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dragged from 4 to 1, x = 0, 1, 2 reads columns 3, 2, 1: the same columns as 1 to 4
            // forwards, mirrored. The extra -1 keeps the starting corner exclusive when going
            // backwards.
            int sx = c.x2 >= c.x1 ? c.x1 + x : c.x1 - 1 - x;
            int sy = c.y2 >= c.y1 ? c.y1 + y : c.y1 - 1 - y;
            // PastLeftTopBackwards reads columns 1, 0, -1, -2 and rows 0, -1, so only two of its
            // 4x2 pixels come from picture 2 and the other six are white.
            bool inside = sx >= 0 && sy >= 0 && sx < w2 && sy < h2;
            expected->SetPixel(x, y, inside ? Ramp2(sx, sy) : clWhite);
        }
    EXPECT_TRUE(SamePixels(*OverlayBitmap, *expected));
}

INSTANTIATE_TEST_SUITE_P(Selections, Cut,
                         ::testing::Values(CutCase{"Plain", 1, 1, 4, 3}, CutCase{"RightToLeft", 4, 1, 1, 3},
                                           CutCase{"BottomToTop", 1, 3, 4, 1}, CutCase{"BothBackwards", 4, 3, 1, 1},
                                           CutCase{"Whole", 0, 0, 6, 5}, CutCase{"ZeroWidth", 2, 0, 2, 5},
                                           CutCase{"ZeroHeight", 0, 2, 6, 2}, CutCase{"PastRightBottom", 4, 3, 8, 7},
                                           CutCase{"PastLeftTopBackwards", 2, 1, -2, -1},
                                           CutCase{"FarOutside", 40, 40, 43, 42}),
                         [](const auto &info) { return std::string(info.param.name); });

// Picture 1 with the overlay pasted opaquely at (X, Y), clipped.
std::unique_ptr<TBitmap> WithOverlayAt(int X, int Y) {
    auto expected = CopyOf(*Picture1.Bitmap);
    // There is no bounds test here: clipping relies on SetPixel ignoring positions off the bitmap,
    // such as those from X = -2. Call it after the move under test, since it reads both bitmaps as
    // they are now.
    for (int y = 0; y < OverlayBitmap->Height(); ++y)
        for (int x = 0; x < OverlayBitmap->Width(); ++x) expected->SetPixel(X + x, Y + y, OverlayBitmap->Pixel(x, y));
    return expected;
}

struct PreviewCase {
    const char *name;
    int x, y;
};

class Preview : public OverlayTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(Preview, ShowsPicture1WithTheOpaqueOverlayAtThePointerOnly) {
    StartOverlay(8, 6, 6, 5, 1, 1, 4, 4);
    // The key matches a colour that does occur in the overlay, and transparency 0 would hide the
    // overlay altogether, so a preview that used either setting would differ.
    SetKey(true, OverlayBitmap->Pixel(1, 1));  // neither key nor transparency apply
    SetTransparency(0);
    Move(2, 2);  // an earlier preview is wiped by the next
    Move(GetParam().x, GetParam().y);
    EXPECT_TRUE(SamePixels(*Shown(8, 6), *WithOverlayAt(GetParam().x, GetParam().y)));
    // The same text is expected for every pointer position, even one far outside the picture.
    EXPECT_EQ(Form2->Caption(), " (0 0 8 6)");  // the move's own caption comes first
}

INSTANTIATE_TEST_SUITE_P(Pointers, Preview,
                         ::testing::Values(PreviewCase{"Inside", 3, 1}, PreviewCase{"AtTheCorner", 0, 0},
                                           PreviewCase{"ClippedRightBottom", 6, 5},
                                           PreviewCase{"ClippedLeftTop", -2, -1}, PreviewCase{"Outside", 50, 50}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Mode, AnEmptyOverlayPreviewsPicture1Alone) {
    StartOverlay(8, 6, 6, 5, 2, 0, 2, 5);
    // The marker proves that the move redraws even though a 0x5 overlay has nothing to paint.
    Form2->Image1->Canvas()->SetPixels(3, 3, clBlack);
    Move(3, 3);
    EXPECT_TRUE(SamePixels(*Shown(8, 6), *Picture1.Bitmap));
}

TEST_F(Mode, ThePreviewFollowsPicture1AsItIsNow) {
    StartOverlay(8, 6, 6, 5, 0, 0, 2, 2);
    // Only picture 1 changes after the tick; the overlay stays the one cut from picture 2.
    PutPicture(1, MakePicture(8, 6, Ramp3));
    Move(1, 1);
    EXPECT_TRUE(SamePixels(*Shown(8, 6), *WithOverlayAt(1, 1)));
}

}  // namespace
