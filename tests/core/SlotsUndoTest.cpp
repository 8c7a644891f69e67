// Picture slots and the one-level undo shared by both windows.
#include <gtest/gtest.h>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// Exercises the two global picture slots, the single undo snapshot they share and the rule that
// turns a click into a selection. Most undo tests follow one order: put a picture in a slot, save
// the snapshot, change the picture, then undo and compare. The pictures are filled from a colour
// ramp that depends on the position, so a pixel restored to the wrong place shows up as a wrong
// colour.
TColor Ramp(int x, int y) { return RGB(x, y, 7); }

class SlotsUndo : public ::testing::Test {
protected:
    // Declared before the program because the program is built from its path; members are
    // destroyed in reverse, so the folder also outlives the program.
    TempDir dir;
    TestProgram program{dir.Path()};
};

TEST_F(SlotsUndo, ClearPictureEmptiesTheSlot) {
    PutPicture(1, MakePicture(4, 3, Ramp), "/x/a.bmp");
    Picture1.X1 = 5;
    ClearPicture(Picture1);
    EXPECT_EQ(Picture1.Bitmap, nullptr);
    EXPECT_EQ(Picture1.FileName, "");
    // The OR is 0 only when all four coordinates are 0.
    EXPECT_EQ(Picture1.X1 | Picture1.X2 | Picture1.Y1 | Picture1.Y2, 0);
}

TEST_F(SlotsUndo, UndoRestoresThePictureItWasTakenOfAndDisablesTheButton) {
    PutPicture(1, MakePicture(4, 3, Ramp));
    PutPicture(2, MakePicture(2, 2, Ramp));
    Unit2::SaveUndo();
    EXPECT_TRUE(UndoFromWindow1);
    EXPECT_TRUE(Form1->SpeedButton7->Enabled());
    // The ramp always has blue 7, so black differs from every pixel of it and the undo has
    // something visible to restore.
    Picture1.Bitmap->SetPixel(1, 1, clBlack);
    Form1->SpeedButton7->Click();
    EXPECT_EQ(Picture1.Bitmap->Pixel(1, 1), Ramp(1, 1));
    EXPECT_FALSE(Form1->SpeedButton7->Enabled());
    EXPECT_EQ(Form2->Image1->Canvas()->Pixels(1, 1), Ramp(1, 1));
}

TEST_F(SlotsUndo, ASnapshotOfPicture2ReplacesOneOfPicture1) {
    PutPicture(1, MakePicture(4, 3, Ramp));
    PutPicture(2, MakePicture(2, 2, Ramp));
    Unit2::SaveUndo();
    // Overwrites the snapshot just taken of Picture1, so the undo below reaches Picture2 alone.
    Unit3::SaveUndo();
    EXPECT_FALSE(UndoFromWindow1);
    Picture1.Bitmap->SetPixel(0, 0, clBlack);
    Picture2.Bitmap->SetPixel(0, 0, clBlack);
    Form1->SpeedButton7Click(nullptr);
    EXPECT_EQ(Picture2.Bitmap->Pixel(0, 0), Ramp(0, 0));
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), clBlack);  // no longer undoable
}

TEST_F(SlotsUndo, UndoBringsBackTheSizeAndShowsItButLeavesSelectionAndNameAlone) {
    PutPicture(1, MakePicture(4, 3, Ramp), "/x/a.bmp");
    // Coordinates outside the 4 by 3 picture, to show that undo neither resets nor clamps them.
    Picture1.X1 = 1, Picture1.Y1 = 2, Picture1.X2 = -5, Picture1.Y2 = 700;
    Unit2::SaveUndo();
    Picture1.Bitmap->SetSize(8, 6);  // as a function that grew it
    Form2->Image1->SetWidth(8);
    Form2->Image1->SetHeight(6);
    Form1->SpeedButton7Click(nullptr);
    EXPECT_EQ(Picture1.Bitmap->Width(), 4);
    EXPECT_EQ(Picture1.Bitmap->Height(), 3);
    // The window shows the restored picture whole, at its own size.
    EXPECT_EQ(Form2->Image1->Width(), 4);
    EXPECT_EQ(Form2->Image1->Height(), 3);
    EXPECT_TRUE(SamePixels(*Form2->Image1->Picture().Bitmap(), *Picture1.Bitmap));
    EXPECT_EQ(Picture1.X1, 1);
    EXPECT_EQ(Picture1.Y2, 700);
    EXPECT_EQ(Picture1.FileName, "/x/a.bmp");
}

TEST_F(SlotsUndo, UndoWritesIntoWhateverPictureTheSlotHoldsNow) {
    PutPicture(1, MakePicture(4, 3, Ramp), "/x/a.bmp");
    Unit2::SaveUndo();
    // The new picture takes the slot after the snapshot, so undo puts the old 4 by 3 pixels under
    // the new name.
    PutPicture(1, MakePicture(10, 10, [](int, int) { return clBlack; }), "/x/b.bmp");
    Form1->SpeedButton7Click(nullptr);
    EXPECT_EQ(Picture1.FileName, "/x/b.bmp");
    EXPECT_EQ(Picture1.Bitmap->Width(), 4);
    EXPECT_EQ(Picture1.Bitmap->Pixel(3, 2), Ramp(3, 2));
    // Still the width of the 10 by 10 picture, although the restored one is only 4 wide: undo does
    // not touch the selection.
    EXPECT_EQ(Picture1.X2, 10);
}

TEST_F(SlotsUndo, AnEmptyPictureSnapshotsAndRestoresAsEmpty) {
    PutPicture(1, new TBitmap());
    Unit2::SaveUndo();
    // Grown after the snapshot, so that a return to 0 by 0 can be told from no undo at all.
    Picture1.Bitmap->SetSize(3, 3);
    Form1->SpeedButton7Click(nullptr);
    EXPECT_EQ(Picture1.Bitmap->Width(), 0);
    EXPECT_EQ(Picture1.Bitmap->Height(), 0);
}

struct ClickCase {
    int x1, y1, x2, y2;
    int e1, f1, e2, f2;  // expected X1 Y1 X2 Y2
};

class ClickRule : public SlotsUndo, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickRule, SmallMovesSelectTheWholePicture) {
    const ClickCase &c = GetParam();
    PutPicture(1, MakePicture(640, 480, Ramp));
    Picture1.X1 = c.x1, Picture1.Y1 = c.y1, Picture1.X2 = c.x2, Picture1.Y2 = c.y2;
    ApplyClickRule(Picture1);
    EXPECT_EQ(Picture1.X1, c.e1);
    EXPECT_EQ(Picture1.Y1, c.f1);
    EXPECT_EQ(Picture1.X2, c.e2);
    EXPECT_EQ(Picture1.Y2, c.f2);
}

// A drag counts as a click when it moves less than 4 pixels both ways: (10, 10) to (13, 7) moves 3
// and 3 and selects all of 640 by 480, while 4 in one direction is enough to keep the drag. Kept
// corners are neither sorted nor clamped, as the last two cases show.
INSTANTIATE_TEST_SUITE_P(Cases, ClickRule,
                         ::testing::Values(ClickCase{10, 10, 13, 7, 0, 0, 640, 480},
                                           ClickCase{10, 10, 14, 10, 10, 10, 14, 10},
                                           ClickCase{10, 10, 10, 6, 10, 10, 10, 6},
                                           ClickCase{100, 50, 20, 10, 100, 50, 20, 10},
                                           ClickCase{0, 0, -5, 700, 0, 0, -5, 700}));

// Without a bitmap there is no size to select, so the one-pixel move gives 0 in all four
// coordinates.
TEST_F(SlotsUndo, AClickInASlotWithoutAPictureSelectsNothing) {
    Picture2.X1 = 5, Picture2.Y1 = 5, Picture2.X2 = 6, Picture2.Y2 = 6;
    ApplyClickRule(Picture2);
    EXPECT_EQ(Picture2.X1 | Picture2.Y1 | Picture2.X2 | Picture2.Y2, 0);
}

}  // namespace
