// The copy a run works on, made ahead while the user looks at the picture:
// a run takes it only once it holds the picture as it is at the run (it
// finishes one begun, or made of the picture before a change), so what
// the function reads, what the window shows and what undo restores are what
// they would be without it, however the picture changed while it was made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "core/AppState.h"
#include "core/RunCopy.h"
#include "tests/support/TestProgram.h"
#include "ui/RunAhead.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

// Large enough to be worth a copy ahead (more than 8 MiB), small enough to be quick.
constexpr int kWidth = 2000, kHeight = 1500;
TColor Shade(int x, int y) { return RGB(x, y, x + y); }
TColor Inverted(TColor c) { return ~c & 0x00FFFFFFu; }

class RunAheadTest : public ::testing::Test {
protected:
    RunAheadTest() {
        CopyShippedModules(dir.Path());
        ProgramOptions options = OnlyFolder(dir.Path());
        options.copyAhead = true;
        program = std::make_unique<TestProgram>(options);
    }
    static void Steps(int count) {
        for (int i = 0; i < count && PrepareRunCopyStep(Picture1.Bitmap); ++i) {}
    }
    // The event loop turns, as while the user looks, until the copy of
    // picture 1 is ready (at most 20 s).
    static bool WaitForTheCopy() {
        for (int i = 0; i < 4000 && !RunCopyReadyFor(*Picture1.Bitmap); ++i) {
            Application.ProcessMessages();
            usleep(5000);
        }
        return RunCopyReadyFor(*Picture1.Bitmap);
    }
    static void Invert1() {
        Form1->ComboBox1->SetText("Инверсия");
        Form1->Button1->Click();
    }
    TempDir dir;
    std::unique_ptr<TestProgram> program;
};

struct ChangeCase {
    const char *name;
    int stepsBefore;  // steps of the copy made before the change (-1: all)
    bool change;      // the picture is drawn on after those steps
    int stepsAfter;   // steps after the change (-1: all)
    bool copyReady;   // whether the copy is complete and of the picture as it is
};

class Changes : public RunAheadTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Changes, TheRunWorksOnThePictureAsItIsAtTheRun) {
    const ChangeCase &c = GetParam();
    PutPicture(1, MakePicture(kWidth, kHeight, Shade));
    Steps(c.stepsBefore < 0 ? 1 << 20 : c.stepsBefore);
    if (c.change) {
        Picture1.Bitmap->SetPixel(5, 1400, clBlack);
        Picture1.Bitmap->SetPixel(1999, 0, clWhite);
    }
    Steps(c.stepsAfter < 0 ? 1 << 20 : c.stepsAfter);
    EXPECT_EQ(RunCopyReadyFor(*Picture1.Bitmap), c.copyReady);
    std::unique_ptr<TBitmap> before(new TBitmap());
    before->Assign(*Picture1.Bitmap);
    (void)before->Data();  // a copy of its own, whatever the run does

    Invert1();
    ASSERT_TRUE(program->responder.boxes.empty());
    const TBitmap &shown = *Form2->Image1->Picture().Bitmap();
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 3) {
            ASSERT_EQ(Picture1.Bitmap->Pixel(x, y), Inverted(before->Pixel(x, y))) << x << "," << y;
            ASSERT_EQ(shown.Pixel(x, y), Picture1.Bitmap->Pixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(Picture1.Bitmap->Pixel(5, 1400), c.change ? clWhite : Inverted(Shade(5, 1400)));
    EXPECT_EQ(Picture1.Bitmap->Pixel(1999, 0), c.change ? clBlack : Inverted(Shade(1999, 0)));

    Form1->SpeedButton7->Click();
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 3) ASSERT_EQ(Picture1.Bitmap->Pixel(x, y), before->Pixel(x, y));
    EXPECT_EQ(Picture1.Bitmap->Pixel(5, 1400), before->Pixel(5, 1400));
}

INSTANTIATE_TEST_SUITE_P(Cases, Changes,
                         ::testing::Values(ChangeCase{"NoCopy", 0, false, 0, false},
                                           ChangeCase{"HalfACopy", 2, false, 0, false},
                                           ChangeCase{"WholeCopy", -1, false, 0, true},
                                           ChangeCase{"ChangedAfterTheCopy", -1, true, 0, false},
                                           ChangeCase{"ChangedWhileCopying", 2, true, -1, true},
                                           ChangeCase{"ChangedAndCopiedAgain", -1, true, -1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A copy made of one picture is never taken by another of the same size,
// however alike: a picture opened since has a Version of its own.
TEST_F(RunAheadTest, ACopyOfAnEarlierPictureIsNotTaken) {
    PutPicture(1, MakePicture(kWidth, kHeight, Shade));
    Steps(1 << 20);
    ASSERT_TRUE(RunCopyReadyFor(*Picture1.Bitmap));
    PutPicture(1, MakePicture(kWidth, kHeight, [](int, int) { return TColor(0x00404040); }));
    EXPECT_FALSE(RunCopyReadyFor(*Picture1.Bitmap));
    Invert1();
    EXPECT_EQ(Picture1.Bitmap->Pixel(100, 100), Inverted(0x00404040));
}

// The open button starts the copy ahead; the event loop's turns make it
// while the user looks at the picture (and the listed function's worker maps
// it), and an Apply takes it.
TEST_F(RunAheadTest, AnOpenedPictureIsCopiedAheadWhileTheProgramWaits) {
    const std::string path = dir.File("big.bmp");
    std::unique_ptr<TBitmap> picture(MakePicture(kWidth, kHeight, Shade));
    picture->SaveToFile(path);
    Form1->ComboBox1->SetText("Инверсия");
    program->responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
    Form1->SpeedButton1->Click();
    EXPECT_TRUE(WaitForTheCopy());
    Invert1();
    EXPECT_FALSE(RunCopyReadyFor(*Picture1.Bitmap));
    EXPECT_EQ(Picture1.Bitmap->Pixel(10, 20), Inverted(Shade(10, 20)));
    EXPECT_EQ(UndoBitmap->Pixel(10, 20), Shade(10, 20));
    // The next copy, of the inverted picture, mapped by the same worker: a
    // second run inverts it back.
    EXPECT_TRUE(WaitForTheCopy());
    Invert1();
    EXPECT_EQ(Picture1.Bitmap->Pixel(10, 20), Shade(10, 20));
    EXPECT_EQ(Form2->Image1->Picture().Bitmap()->Pixel(1999, 1499), Shade(1999, 1499));
    EXPECT_TRUE(program->responder.boxes.empty());
}

}  // namespace
