// The whole program on an 8-bit display (256 colours, PseudoColor by
// default) under a window manager: it starts and stays up, its strip and a
// JPEG picture are drawn (the picture quantised, as on any 8-bit display),
// and the picture can be selected, changed by a function and saved in its
// colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <string>

#include "platform/graphics/Graphics.h"
#include "tests/e2e/RunDriver.h"
#include "platform/graphics/Jpeg.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 40, H = 30;
// Yellows on the left half and navies on the right, light and dark on a grey
// screen, every pixel of a colour of its own: more colours than an 8-bit
// display's picture may keep.
TColor Pattern(int x, int y) {
    if (x < W / 2) return RGB(215 + 2 * x, 200 + y, 10 + x + y);
    return RGB(x - W / 2, y, 120 + x + y);
}
// The selection (24, 4)-(34, 24) that the driver drags and inverts.
bool Selected(int x, int y) { return x >= 24 && x <= 34 && y >= 4 && y <= 24; }

using Session = DriverSession;

int Grey(TColor c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

bool Near(TColor a, TColor b, int tolerance) {
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

class EightBitDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session;
        TBitmap input(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) input.SetPixel(x, y, Pattern(x, y));
        const fs::path in = session->work / "in.jpg";
        TJPEGImage jpeg;
        jpeg.Assign(input);
        jpeg.SaveToFile(in.string());
        session->Run(KARTINA_E2E_DEPTH8_DRIVER, in);
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    void SetUp() override {
        if (session->skipped) GTEST_SKIP() << session->output;
        ASSERT_EQ(session->status, 0) << session->output;
    }

    static std::string Fact(const std::string &key) { return session->Fact(key); }
    static void Load(TBitmap &bitmap, const std::string &file) { bitmap.LoadFromFile((session->work / file).string()); }
    // The mean grey level of columns x0..x1-1 and rows y0..y1-1.
    static int MeanGrey(const TBitmap &b, int x0, int y0, int x1, int y1) {
        long sum = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) sum += Grey(b.Pixel(x, y));
        return n ? int(sum / n) : -1;
    }

    static Session *session;
};

Session *EightBitDisplay::session = nullptr;

// One session (each driver run starts its own X server), checked step by step.
TEST_F(EightBitDisplay, StartOpenSelectApplySave) {
    {
        // A strip drawn through an empty colour map, or not drawn at all, is
        // black; a drawn one is mostly the light window colour with dark text.
        SCOPED_TRACE("the program stays up and draws its strip");
        TBitmap strip;
        Load(strip, "strip.bmp");
        ASSERT_GE(strip.Width(), 1000);
        ASSERT_GE(strip.Height(), 50);
        long light = 0, dark = 0, all = 0;
        for (int y = 0; y < strip.Height(); ++y)
            for (int x = 0; x < strip.Width(); ++x, ++all) {
                const int g = Grey(strip.Pixel(x, y));
                light += g >= 200;
                dark += g < 80;
            }
        EXPECT_GT(light, all * 3 / 4) << "visual class " << Fact("stripclass");
        EXPECT_GT(dark, 200) << "no text on the strip";
    }
    {
        SCOPED_TRACE("the JPEG opened through the dialog is shown");
        TBitmap shown;
        Load(shown, "picture.bmp");
        ASSERT_GE(shown.Width(), W);
        ASSERT_GE(shown.Height(), H);
        EXPECT_GT(MeanGrey(shown, 2, 2, W / 2 - 3, H - 2), 170) << "the yellow half";
        EXPECT_LT(MeanGrey(shown, W / 2 + 3, 2, W - 2, H - 2), 80) << "the navy half";
    }
    {
        SCOPED_TRACE("the selection is inverted and saved in colour");
        EXPECT_EQ(Fact("selected"), " (24 4 34 24)");
        EXPECT_EQ(Fact("applied"), "Окно 1") << "the Apply button did not run the function";
        TBitmap saved;
        Load(saved, "saved.bmp");
        ASSERT_EQ(saved.Width(), W);
        ASSERT_EQ(saved.Height(), H);
        // Opening quantises the picture to 236 colours: near, not equal.
        for (auto [x, y] : {std::pair{5, 15}, {37, 27}, {29, 14}}) {
            const TColor expected = Selected(x, y) ? (~Pattern(x, y) & 0x00FFFFFFu) : Pattern(x, y);
            EXPECT_TRUE(Near(saved.Pixel(x, y), expected, 40))
                << "(" << x << ", " << y << ") holds " << std::hex << saved.Pixel(x, y) << ", expected " << expected;
        }
    }
    {
        SCOPED_TRACE("on an 8-bit display a JPEG opens quantised to 236 colours");
        TBitmap saved;
        Load(saved, "saved.bmp");
        std::set<TColor> outside;
        for (int y = 0; y < saved.Height(); ++y)
            for (int x = 0; x < saved.Width(); ++x)
                if (!Selected(x, y)) outside.insert(saved.Pixel(x, y));
        EXPECT_LE(outside.size(), 236u);
    }
    EXPECT_EQ(Fact("ended"), "0") << "the close button did not end the program cleanly";
}

}  // namespace
