// The mixing pass: what it mixes, its progress caption and what may happen
// inside its message pumps.
#include "tests/overlay/OverlayFixture.h"

namespace {

// Presses on window 1's image and checks the pass that mixes the overlay into picture 1 column by
// column, setting the caption and pumping messages after each one. A PumpObserver created before
// the press records those captions and can run an action between two columns, which is how the
// later tests change the mode, the overlay or the picture midway. The pass writes into
// Picture1.Bitmap in place, so each expected result starts from a copy taken before the press or
// inside the pump.
struct PressCase {
    const char *name;
    int p;
    int x, y;
    Qt::MouseButton button;
};

class PassPress : public OverlayTest, public ::testing::WithParamInterface<PressCase> {};

// Picture 1 8x6, a 3x3 overlay; the press point is the overlay's top-left.
TEST_P(PassPress, MixesTheCoveredPartSnapshotsAndRedraws) {
    const PressCase &c = GetParam();
    StartOverlay(8, 6, 6, 5, 1, 1, 4, 4);
    SetTransparency(c.p);
    // Serves twice: as the input of the expected mix and as what the undo snapshot must equal.
    auto before = CopyOf(*Picture1.Bitmap);
    Press(c.x, c.y, c.button);
    // The overlay is clipped at the picture's edge: a press at (6, 4) mixes 2x2 pixels, one at (7,
    // 5) a single pixel.
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *ExpectedMix(*before, *OverlayBitmap, c.x, c.y, c.p)));
    EXPECT_TRUE(SamePixels(*Shown(8, 6), *Picture1.Bitmap));
    EXPECT_FALSE(Unit2::Busy1);
    EXPECT_TRUE(Form1->SpeedButton7->Enabled());
    EXPECT_TRUE(UndoFromWindow1);
    EXPECT_TRUE(SamePixels(*UndoBitmap, *before));
    EXPECT_EQ(Form1->Panel1->Color(), clNone);  // no colour pick in overlay mode
}

INSTANTIATE_TEST_SUITE_P(Presses, PassPress,
                         ::testing::Values(PressCase{"Inside", 30, 2, 1, Qt::LeftButton},
                                           PressCase{"RightButton", 50, 2, 1, Qt::RightButton},
                                           PressCase{"MiddleButton", 70, 4, 2, Qt::MiddleButton},
                                           PressCase{"NearRightBottom", 40, 6, 4, Qt::LeftButton},
                                           PressCase{"OnTheLastPixel", 60, 7, 5, Qt::LeftButton},
                                           PressCase{"FullyOpaque", 100, 0, 0, Qt::LeftButton},
                                           PressCase{"FullyTransparent", 0, 3, 2, Qt::LeftButton}),
                         [](const auto &info) { return std::string(info.param.name); });

using Pass = OverlayTest;

TEST_F(Pass, TheKeySkipsOverlayPixelsOfThePanelColour) {
    const TColor key = RGB(1, 2, 3), other = RGB(200, 100, 50);
    PutPicture(1, MakePicture(6, 6, [&](int, int) { return key; }));
    // No corners are set in this test, and the check below expects the cut to be all 4x4 pixels of
    // picture 2.
    PutPicture(2, MakePicture(4, 4, [&](int x, int y) { return (x + y) % 2 ? key : other; }));
    Tick();
    SetKey(true, key);
    Press(1, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // With the overlay at (1, 1), x - 1 + y - 1 has the same parity as x + y, so the
            // picture's own coordinates tell which overlay pixel is the key. At the fixture's
            // transparency of 50 the others become RGB(100, 51, 26), with 100.5 and 26.5 going to
            // even.
            bool mixed = x >= 1 && y >= 1 && x < 5 && y < 5 && (x + y) % 2 == 0;
            EXPECT_EQ(Picture1.Bitmap->Pixel(x, y), mixed ? ReferenceBlend(key, other, 50) : key) << x << "," << y;
        }
}

TEST_F(Pass, TwoPressesCompoundAndUndoTakesBackOnlyTheLast) {
    StartOverlay(8, 6, 6, 5, 0, 0, 5, 4);
    auto before = CopyOf(*Picture1.Bitmap);
    Press(2, 1);
    auto once = ExpectedMix(*before, *OverlayBitmap, 2, 1, 50);
    // This pass takes its own snapshot at its start, replacing the first one, so the undo below
    // stops at the state after one press.
    Press(2, 1);
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *ExpectedMix(*once, *OverlayBitmap, 2, 1, 50)));
    Form1->SpeedButton7->Click();
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *once));
    EXPECT_TRUE(SamePixels(*Shown(8, 6), *once));
}

TEST_F(Pass, CaptionShowsTheFinishedColumnOn100By100) {
    StartOverlay(100, 100, 4, 4, 0, 0, 4, 4);
    PumpObserver observer;
    Press(0, 0);
    std::vector<std::string> expected;
    // N is 100 * 100 / 100 = 100, so the caption after column i is i * 100 / 100. The last column
    // is 99, hence no "100%".
    for (int i = 0; i < 100; ++i) expected.push_back(std::to_string(i) + "%");
    EXPECT_EQ(observer.captions, expected);
    EXPECT_EQ(Form2->Caption(), "99%");  // kept after the pass
}

struct CaptionCase {
    const char *name;
    int width, height;
    std::vector<std::string> first;  // the first captions, one a column
};

class PassCaption : public OverlayTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(PassCaption, FollowsTheRoundedProgressAfterEveryColumn) {
    const CaptionCase &c = GetParam();
    StartOverlay(c.width, c.height, 4, 4, 0, 0, 2, 2);
    PumpObserver observer;
    Press(0, 0);
    // Must stop the test on failure, because the next line reads first.size() captions without
    // checking that they exist.
    ASSERT_EQ(observer.captions.size(), std::size_t(c.width));
    EXPECT_EQ(std::vector<std::string>(observer.captions.begin(), observer.captions.begin() + c.first.size()), c.first);
    EXPECT_FALSE(Unit2::Busy1);
}

// N = W * H / 100 rounded half to even; with N = 0 the caption is the share
// of columns done, i * 100 / W rounded half to even.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PassCaption,
    ::testing::Values(CaptionCase{"NoPercentTinyThree", 3, 10, {"0%", "33%", "67%"}},
                      CaptionCase{"NoPercentFiftyPixels", 5, 10, {"0%", "20%", "40%", "60%", "80%"}},
                      CaptionCase{"NoPercentSingleColumn", 1, 1, {"0%"}},
                      CaptionCase{"N1", 7, 20, {"0%", "20%", "40%", "60%", "80%", "100%", "120%"}},
                      CaptionCase{"N2FromOneAndAHalf", 50, 3, {"0%", "2%", "3%", "4%", "6%", "8%"}},
                      CaptionCase{"N2FromTwoAndAHalf", 25, 10, {"0%", "5%", "10%"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Pass, APictureOfWidthZeroHasNoColumns) {
    PutPicture(1, new TBitmap(0, 5));
    PutPicture(2, MakePicture(4, 4, Ramp2));
    Tick();
    Form2->SetCaption("before");
    PumpObserver observer;
    // With no columns there is no pump and no caption, yet the steps around the loop still have to
    // leave Busy1 clear and the undo button enabled.
    RunOverlayPass(0, 0);
    EXPECT_TRUE(observer.captions.empty());
    EXPECT_EQ(Form2->Caption(), "before");
    EXPECT_FALSE(Unit2::Busy1);
    EXPECT_TRUE(Form1->SpeedButton7->Enabled());
}

TEST_F(Pass, AnEmptyOverlayChangesNoPixelYetSnapshotsAndShowsProgress) {
    StartOverlay(12, 10, 6, 5, 3, 0, 3, 5);  // a zero-width selection
    auto before = CopyOf(*Picture1.Bitmap);
    PumpObserver observer;
    Press(0, 0);
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *before));
    // The loop goes over picture 1's columns, not the overlay's, so an empty overlay still gives
    // 12 pumps.
    EXPECT_EQ(observer.captions.size(), 12u);
    EXPECT_EQ(Form2->Caption(), "110%");  // N = 1, i * H / N after the last column
    EXPECT_TRUE(Form1->SpeedButton7->Enabled());
    EXPECT_TRUE(SamePixels(*UndoBitmap, *before));
}

// ---- inside the pumps ----

TEST_F(Pass, UntickingMidwayWipesThePreviewButThePassRunsToItsEnd) {
    StartOverlay(10, 6, 8, 8, 0, 0, 4, 4);
    auto before = CopyOf(*Picture1.Bitmap);
    PumpObserver observer([](int pump) {
        // Pump 1 follows column 1, so columns 2 to 4 of the overlay's area are still to be mixed
        // when the mode goes off.
        if (pump != 1) return;
        Tick(false);
        EXPECT_FALSE(OverlayMode);
        EXPECT_TRUE(SamePixels(*Shown(10, 6), *Picture1.Bitmap));
    });
    Press(1, 1);
    // OverlayBitmap can still be used here because unticking keeps it; only the next tick replaces
    // it.
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *ExpectedMix(*before, *OverlayBitmap, 1, 1, 50)));
    EXPECT_EQ(observer.captions.size(), 10u);
    EXPECT_FALSE(OverlayMode);
}

TEST_F(Pass, ReTickingMidwayMixesTheRestWithTheNewOverlay) {
    StartOverlay(10, 6, 8, 8, 0, 0, 4, 4);
    auto before = CopyOf(*Picture1.Bitmap);
    // A copy is needed because the tick inside the pump frees this overlay.
    auto oldOverlay = CopyOf(*OverlayBitmap);
    PumpObserver observer([](int pump) {
        if (pump != 2) return;  // columns 0..2 are done
        Tick(false);
        // The corners must be stored before the tick that cuts by them. The new overlay's pixel
        // (0, 0) is picture 2's (7, 7).
        Select2(8, 8, 4, 4);  // mirrored both ways, a different 4x4
        Tick();
    });
    Press(1, 1);
    auto expected = ExpectedMix(*before, *oldOverlay, 1, 1, 50, 0, 2);
    // Starts from the first result and from column 3, as the range above includes column 2, so no
    // column is mixed twice.
    expected = ExpectedMix(*expected, *OverlayBitmap, 1, 1, 50, 3);
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *expected));
    EXPECT_TRUE(OverlayMode);
}

struct ChangeCase {
    const char *name;
    std::function<void()> change;  // done to picture 1 in the first pump
};

class PassPictureChange : public OverlayTest, public ::testing::WithParamInterface<ChangeCase> {};

// Picture 1 12x10 (N = 1, so the caption is i * H), an 8x8 overlay at (0, 0).
TEST_P(PassPictureChange, UsesThePictureAsItIsAfterEachPump) {
    StartOverlay(12, 10, 10, 10, 0, 0, 8, 8);
    std::unique_ptr<TBitmap> changed;
    PumpObserver observer([&](int pump) {
        if (pump != 0) return;
        GetParam().change();
        // Stays null when the slot was cleared, which the checks below use to tell that case
        // apart.
        if (Picture1.Bitmap) changed = CopyOf(*Picture1.Bitmap);
    });
    Press(0, 0);
    EXPECT_FALSE(Unit2::Busy1);
    // The number of columns is fixed at the start: 12 pumps, whether the picture is now 3 or 20
    // wide or gone.
    ASSERT_EQ(observer.captions.size(), 12u);
    const int H = changed ? changed->Height() : 0;
    // N also stays as it was at the start, while the height is read anew: after the change to
    // 20x14 the caption is 1 * 14 / 1 = "14%", where an N of 3 taken from the new size would give
    // "5%". A cleared slot counts as height 0.
    EXPECT_EQ(observer.captions[1], std::to_string(H) + "%");
    if (!changed) {
        EXPECT_EQ(Picture1.Bitmap, nullptr);
        return;
    }
    // Mixing is expected from column 1 on, since column 0 was done before the change: a
    // replacement picture never gets it, and a resized one was copied with it already applied.
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *ExpectedMix(*changed, *OverlayBitmap, 0, 0, 50, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PassPictureChange,
    ::testing::Values(ChangeCase{"ReplacedBySmaller", [] { PutPicture(1, MakePicture(3, 2, Ramp3)); }},
                      ChangeCase{"ReplacedByLarger", [] { PutPicture(1, MakePicture(20, 14, Ramp3)); }},
                      ChangeCase{"GrownTaller", [] { Picture1.Bitmap->SetSize(12, 14); }},
                      ChangeCase{"ShrunkNarrowAndFlat", [] { Picture1.Bitmap->SetSize(2, 3); }},
                      ChangeCase{"EmptiedToNothing", [] { Picture1.Bitmap->SetSize(0, 0); }},
                      ChangeCase{"SlotCleared", [] { ClearPicture(Picture1); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Pass, ShowingWindow1MidwayLetsASecondPassRunInsideTheFirst) {
    StartOverlay(10, 8, 8, 8, 0, 0, 3, 3);
    auto before = CopyOf(*Picture1.Bitmap);
    std::unique_ptr<TBitmap> atSecondStart;
    // Both start as true so that the test fails if the action never runs.
    bool busyAfterShow = true, busyAfterSecond = true;
    std::size_t capturesBeforeSecond = 0;
    PumpObserver *seen = nullptr;
    PumpObserver observer([&](int pump) {
        // Pumps are numbered across both passes, so the nested pass gets 2 to 11 and the action
        // does not start a third pass.
        if (pump != 1) return;  // the first pass has done columns 0 and 1
        Form2->Hide();
        // Showing the window clears Busy1 although the first pass is still running, and the press
        // below then starts a pass of its own.
        Form2->Show();
        busyAfterShow = Unit2::Busy1;
        atSecondStart = CopyOf(*Picture1.Bitmap);
        capturesBeforeSecond = seen->captions.size();
        // Returns only after the second pass has finished; the first then goes on with column 2.
        Press(6, 4);
        busyAfterSecond = Unit2::Busy1;
    });
    // Set after construction but before the press; the constructor only queues the action, so it
    // cannot run while this is still null.
    seen = &observer;
    Press(0, 0);
    EXPECT_FALSE(busyAfterShow);
    EXPECT_FALSE(busyAfterSecond);
    // The second pass ran all its 10 columns between the first's columns 1 and 2.
    EXPECT_EQ(observer.captions.size(), 20u);
    // N = 1 in both passes, so the caption is i * 8.
    ASSERT_EQ(capturesBeforeSecond, 2u);
    EXPECT_EQ(observer.captions[2], "0%");
    // Entries 2 to 11 belong to the second pass, ending with 9 * 8 = 72; entry 12 is the first
    // pass's column 2, 2 * 8 = 16.
    EXPECT_EQ(observer.captions[11], "72%");
    EXPECT_EQ(observer.captions[12], "16%");
    // The two areas, columns 0 to 2 and columns 6 to 8, do not overlap, so the interleaving does
    // not affect the result.
    auto expected = ExpectedMix(*ExpectedMix(*before, *OverlayBitmap, 0, 0, 50), *OverlayBitmap, 6, 4, 50);
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *expected));
    EXPECT_FALSE(Unit2::Busy1);
    // The second pass's snapshot is the one kept: undo goes back to its start.
    Form1->SpeedButton7->Click();
    // That snapshot has columns 0 and 1 mixed but not column 2, so the undo also takes back what
    // the first pass did after the second one ended.
    EXPECT_TRUE(SamePixels(*Picture1.Bitmap, *atSecondStart));
}

}  // namespace
