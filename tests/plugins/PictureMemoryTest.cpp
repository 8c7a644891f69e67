// What a module does to a picture through row(): writing a picture that
// shares its pixels with the display image and the undo snapshot changes only
// the picture, and a write one row past the end faults inside the call, is
// reported as a failed run and leaves the program running.
#include <gtest/gtest.h>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

TColor Grey(int, int) { return 0x00808080; }
constexpr TColor kFilled = 0x00112233;  // what "rowfill" writes

class PictureMemoryTest : public ::testing::Test {
protected:
    PictureMemoryTest() {
        CopyTestModule("rows_module", dir.Path());
        program = std::make_unique<TestProgram>(dir.Path());
    }
    void Apply1(const std::string &name) {
        Form1->ComboBox1->SetText(name);
        Form1->Button1->Click();
    }
    std::vector<std::string> Boxes() { return program->responder.Texts(); }
    static bool All(const TBitmap &b, TColor c) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (b.Pixel(x, y) != c) return false;
        return true;
    }
    static const TBitmap &Shown() { return *Form2->Image1->Picture().Bitmap(); }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
};

struct RowCase {
    const char *function;
    int width, height;
};

class RowWrites : public PictureMemoryTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowWrites, ChangeOnlyThePictureNotWhatSharedIt) {
    PutPicture(1, MakePicture(GetParam().width, GetParam().height, Grey));
    ASSERT_TRUE(Shown().SharesPixelsWith(*Picture1.Bitmap));
    // The snapshot taken before the call shares the picture too: a display
    // image or snapshot the module's writes reached would show below.
    Apply1(GetParam().function);
    ASSERT_TRUE(Boxes().empty());
    EXPECT_TRUE(All(*Picture1.Bitmap, kFilled));
    EXPECT_TRUE(All(*UndoBitmap, Grey(0, 0)));
    EXPECT_EQ(Shown().Pixel(0, 0), kFilled);
    Form1->SpeedButton7->Click();
    EXPECT_TRUE(All(*Picture1.Bitmap, Grey(0, 0)));
    EXPECT_EQ(Picture1.Bitmap->Width(), GetParam().width);
    EXPECT_EQ(Shown().Pixel(0, 0), Grey(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWrites,
                         ::testing::Values(RowCase{"rowfill", 6, 6},          // small: heap memory until the call
                                           RowCase{"rowfill", 2000, 1500},    // large: a mapping of its own
                                           RowCase{"rowfillresized", 6, 6}),  // resized by the module first
                         [](const auto &info) {
                             return std::string(info.param.function) + "_" + std::to_string(info.param.width);
                         });

class Overruns : public PictureMemoryTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(Overruns, FaultInTheCallAndTheProgramRunsOn) {
    PutPicture(1, MakePicture(GetParam().width, GetParam().height, Grey));
    Apply1(GetParam().function);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Ошибка функции"});
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    ASSERT_TRUE(TBitmap::IsLive(Picture1.Bitmap));
    Form1->SpeedButton7->Click();
    EXPECT_TRUE(All(*Picture1.Bitmap, Grey(0, 0)));
    program->responder.boxes.clear();
    Apply1("rowfill");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(All(*Picture1.Bitmap, kFilled));
}

INSTANTIATE_TEST_SUITE_P(Cases, Overruns,
                         ::testing::Values(RowCase{"pastend", 6, 6}, RowCase{"pastend", 1000, 1},
                                           RowCase{"pastend", 2000, 1500}, RowCase{"pastendsmall", 6, 6},
                                           RowCase{"pastendmade", 6, 6}),
                         [](const auto &info) {
                             return std::string(info.param.function) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
