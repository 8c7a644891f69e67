// Picture 1, its display image and the undo snapshot share their pixels
// until one of them is written: whatever writes one (an outline, a rubber
// band, a preview, a mix, the snapshot itself) leaves the other two as they
// were.
#include "tests/overlay/OverlayFixture.h"

namespace {

constexpr int kW = 12, kH = 10;

struct WriteCase {
    const char *name;
    std::function<void()> write;
    bool pictureChanges;  // the case writes picture 1 itself (the mix)
};

class SharedDisplay : public OverlayTest, public ::testing::WithParamInterface<WriteCase> {};

// The two assertions before the write are the precondition: if nothing were shared, the
// comparisons after it would prove nothing about sharing.
TEST_P(SharedDisplay, WritingOneLeavesTheOthersAsTheyWere) {
    PutPicture(1, MakePicture(kW, kH, Ramp1));
    PutPicture(2, MakePicture(6, 5, Ramp2));
    Unit2::SaveUndo();
    ASSERT_TRUE(Form2->Image1->Picture().Bitmap()->SharesPixelsWith(*Picture1.Bitmap));
    ASSERT_TRUE(UndoBitmap->SharesPixelsWith(*Picture1.Bitmap));
    const auto original = CopyOf(*Picture1.Bitmap);
    // A failed ASSERT inside a writer returns from that writer only, so the comparisons below
    // still run.
    GetParam().write();
    EXPECT_TRUE(SamePixels(*UndoBitmap, *original));
    if (GetParam().pictureChanges) {
        // The mix has to alter picture 1, or the case would pass without a write, and the display
        // has to follow the new pixels.
        EXPECT_FALSE(SamePixels(*Picture1.Bitmap, *original));
        EXPECT_TRUE(SamePixels(*Shown(kW, kH), *Picture1.Bitmap));
    } else {
        // The display is not compared here, because these writers draw on it and it is meant to
        // differ.
        EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *original));
    }
}

void Outline() {
    Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, TShiftState{}, 1, 1);
    Form2->Image1MouseUp(nullptr, TMouseButton::mbLeft, TShiftState{}, 8, 7);
    // Shows that the display really was drawn on at the corner where the drag began; otherwise an
    // outline that drew nothing would pass.
    ASSERT_NE(Form2->Image1->Canvas()->Pixels(1, 1), Picture1.Bitmap->Pixel(1, 1));
}
// There is no mouse up, so the drag is still open when the test compares the pixels.
void RubberBand() {
    Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, TShiftState{}, 2, 2);
    Form2->Image1MouseMove(nullptr, TShiftState{}, 9, 8);
    ASSERT_NE(Form2->Image1->Canvas()->Pixels(2, 2), Picture1.Bitmap->Pixel(2, 2));
}
void PreviewMove() {
    // The selection stays inside picture 2, which is 6 x 5.
    Picture2.X1 = 0, Picture2.Y1 = 0, Picture2.X2 = 4, Picture2.Y2 = 4;
    // Overlay mode has to be on before the mouse moves, since the move is what draws the preview.
    Form1->CheckBox3->SetChecked(true);
    Form2->Image1MouseMove(nullptr, TShiftState{}, 3, 3);
    ASSERT_NE(Form2->Image1->Canvas()->Pixels(3, 3), Picture1.Bitmap->Pixel(3, 3));
}
void Mix() {
    Picture2.X1 = 0, Picture2.Y1 = 0, Picture2.X2 = 4, Picture2.Y2 = 4;
    Form1->CheckBox3->SetChecked(true);
    RunOverlayPass(3, 3);
}

class SharedSnapshot : public OverlayTest {};

// The opposite direction needs its own test, because the parameterized one expects the snapshot to
// stay unchanged.
TEST_F(SharedSnapshot, WritingTheSnapshotLeavesPictureAndDisplay) {
    PutPicture(1, MakePicture(kW, kH, Ramp1));
    Unit2::SaveUndo();
    const auto original = CopyOf(*Picture1.Bitmap);
    UndoBitmap->Canvas()->Rectangle(0, 0, 5, 5);
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *original));
    EXPECT_TRUE(SamePixels(*Shown(kW, kH), *original));
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedDisplay,
                         ::testing::Values(WriteCase{"Outline", Outline, false},
                                           WriteCase{"RubberBand", RubberBand, false},
                                           WriteCase{"Preview", PreviewMove, false}, WriteCase{"Mix", Mix, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
