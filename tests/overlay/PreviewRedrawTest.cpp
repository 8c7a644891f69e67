// The overlay preview draws back only what the last preview covered while
// nothing else drew on the display image and picture 1 is unchanged; after
// anything else (an outline, a function run, an undo, a mix, an open) it
// draws picture 1 whole. Either way a move shows picture 1 as it is now with
// the overlay at the pointer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

TColor Ramp1(int x, int y) { return RGB(7 * x + 3, 11 * y + 5, 200 - x - y); }
TColor Ramp2(int x, int y) { return RGB(250 - 9 * x, 13 * y + 1, 40 + x + 2 * y); }
TColor Ramp3(int x, int y) { return RGB(40 * x + 9, 255 - 30 * y, 128 + x); }

constexpr int kW = 30, kH = 20;

// Overlay mode on with the overlay cut from picture 2's part (1, 1)-(7, 6).
void OverlayOn() {
    Picture2.X1 = 1, Picture2.Y1 = 1, Picture2.X2 = 7, Picture2.Y2 = 6;
    Form1->CheckBox3->SetChecked(true);
}

class PreviewRedraw : public ::testing::Test {
protected:
    PreviewRedraw() {
        CopyTestModule("rows_module", dir.Path());
        program = std::make_unique<TestProgram>(dir.Path());
        PutPicture(1, MakePicture(kW, kH, Ramp1));
        PutPicture(2, MakePicture(10, 8, Ramp2));
        Form2->Show();
        Form1->UpDown1->SetPosition(50);
        OverlayOn();
    }
    static void Move(int x, int y) { Form2->Image1MouseMove(nullptr, TShiftState{}, x, y); }

    // What a preview at (X, Y) shows: picture 1 now, the overlay opaque on it.
    static bool ShowsPreviewAt(int X, int Y) {
        const TCanvas *shown = Form2->Image1->Canvas();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int ox = x - X, oy = y - Y;
                const bool over = ox >= 0 && oy >= 0 && ox < OverlayBitmap->Width() && oy < OverlayBitmap->Height();
                const TColor want = over ? OverlayBitmap->Pixel(ox, oy) : Picture1.Bitmap->Pixel(x, y);
                if (shown->Pixels(x, y) != want) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                    return false;
                }
            }
        return true;
    }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
};

struct Between {
    const char *name;
    std::function<void()> act;
};

class RedrawAfter : public PreviewRedraw, public ::testing::WithParamInterface<Between> {};

TEST_P(RedrawAfter, AMoveShowsPicture1AsItIsNowWithTheOverlay) {
    Move(3, 2);
    Move(12, 9);  // a move after a move: only the last overlay's part is drawn back
    ASSERT_TRUE(ShowsPreviewAt(12, 9));
    GetParam().act();
    Move(20, 4);
    EXPECT_TRUE(ShowsPreviewAt(20, 4));
    Move(21, 5);
    EXPECT_TRUE(ShowsPreviewAt(21, 5));
}

void NothingElse() {}
void Outline() {
    Form1->CheckBox3->SetChecked(false);
    Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, TShiftState{}, 2, 2);
    Form2->Image1MouseUp(nullptr, TMouseButton::mbLeft, TShiftState{}, 25, 15);
    OverlayOn();
}
void DrawnOnTheDisplay() { Form2->Image1->Canvas()->Rectangle(0, 0, kW, kH); }
void FunctionRun() {
    Form1->ComboBox1->SetText("rowfill");
    Form1->Button1->Click();
    ASSERT_EQ(Picture1.Bitmap->Pixel(15, 15), TColor(0x00112233));
}
void Mix() { RunOverlayPass(14, 3); }
void MixThenUndo() {
    RunOverlayPass(14, 3);
    Form1->SpeedButton7->Click();
}
void Open() { PutPicture(1, MakePicture(kW, kH, Ramp3)); }
void PictureWrittenAlone() { Picture1.Bitmap->SetPixel(2, 17, clBlack); }  // away from every overlay

INSTANTIATE_TEST_SUITE_P(Cases, RedrawAfter,
                         ::testing::Values(Between{"NothingElse", NothingElse}, Between{"Outline", Outline},
                                           Between{"DrawnOnTheDisplay", DrawnOnTheDisplay},
                                           Between{"FunctionRun", FunctionRun}, Between{"Mix", Mix},
                                           Between{"MixThenUndo", MixThenUndo}, Between{"Open", Open},
                                           Between{"PictureWrittenAlone", PictureWrittenAlone}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
