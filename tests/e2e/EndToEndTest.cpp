// The whole program under a real X server and window manager: open a BMP
// through the open dialog, drag selections with the mouse, apply a shipped
// function, save through the save dialog. The screen is photographed on the
// way and compared pixel for pixel with what picture window 1 should show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "platform/graphics/Graphics.h"
#include "tests/e2e/RunDriver.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 40, H = 30;
// No black or white pixel, so frames and boxes stand out.
TColor Pattern(int x, int y) { return RGB(10 + 5 * x, 20 + 7 * y, 90 + 3 * ((x + y) % 20)); }

bool InRect(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

// What the driver does, and what it saw.
using Session = DriverSession;

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session;
        TBitmap input(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) input.SetPixel(x, y, Pattern(x, y));
        const fs::path in = session->work / "in.bmp";
        input.SaveToFile(in.string());
        session->Run(KARTINA_E2E_DRIVER, in);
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
    static int Number(const std::string &key) { return std::atoi(Fact(key).c_str()); }

    // The first pixel of the file's top-left W x H that differs.
    static std::string Mismatch(const std::string &file, const std::function<TColor(int, int)> &expected) {
        TBitmap shot;
        shot.LoadFromFile((session->work / file).string());
        if (shot.Width() < W || shot.Height() < H)
            return file + " is only " + std::to_string(shot.Width()) + " x " + std::to_string(shot.Height());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (shot.Pixel(x, y) != expected(x, y)) {
                    std::ostringstream out;
                    out << file << " (" << x << ", " << y << ") holds " << std::hex << shot.Pixel(x, y) << ", expected "
                        << expected(x, y);
                    return out.str();
                }
        return {};
    }

    static Session *session;
};

Session *EndToEnd::session = nullptr;

// One session of the program, checked step by step: each step's screenshot
// or result is compared with what the user must see or get.
TEST_F(EndToEnd, OpenDragApplySave) {
    {
        SCOPED_TRACE("the opened picture is shown pixel for pixel");
        EXPECT_EQ(Mismatch("opened.bmp", Pattern), "");
    }
    {
        // The window sits one pixel below the strip, its outer size the
        // picture's plus 15 and 30, whatever frame the window manager gives.
        SCOPED_TRACE("window 1's outer bounds include the real frame");
        std::istringstream frame(Fact("frame"));
        int left = -1, right = -1, top = -1, bottom = -1;
        frame >> left >> right >> top >> bottom;
        EXPECT_GE(left, 0) << Fact("frame");
        EXPECT_EQ(Number("clientX") - left, 0);
        EXPECT_EQ(Number("clientY") - top, 61);
        EXPECT_EQ(Number("clientWidth") + left + right, W + 15);
        EXPECT_EQ(Number("clientHeight") + top + bottom, H + 30);
    }
    {
        SCOPED_TRACE("the rubber band is a white box with a black border");
        EXPECT_EQ(Mismatch("band.bmp",
                           [](int x, int y) {
                               if (!InRect(x, y, 5, 4, 20, 12)) return Pattern(x, y);
                               return (x == 5 || x == 19 || y == 4 || y == 11) ? clBlack : clWhite;
                           }),
                  "");
    }
    {
        SCOPED_TRACE("the outline is a closed frame through the corners");
        EXPECT_EQ(Mismatch("outline.bmp",
                           [](int x, int y) {
                               bool frame = ((x == 5 || x == 30) && y >= 4 && y <= 20) ||
                                            ((y == 4 || y == 20) && x >= 5 && x <= 30);
                               return frame ? clBlack : Pattern(x, y);
                           }),
                  "");
        EXPECT_EQ(Fact("caption1"), " (5 4 30 20)");
    }
    {
        SCOPED_TRACE("a release outside the window still ends the drag");
        EXPECT_EQ(Fact("caption2"), " (12 8 80 60)");
    }
    {
        // The selection (12, 8)-(80, 60), edges included, clipped to the picture.
        SCOPED_TRACE("the saved file holds the inverted selection");
        TBitmap saved;
        saved.LoadFromFile((session->work / "saved.bmp").string());
        EXPECT_EQ(saved.Width(), W);
        EXPECT_EQ(saved.Height(), H);
        EXPECT_EQ(Mismatch("saved.bmp",
                           [](int x, int y) {
                               TColor c = Pattern(x, y);
                               return (x >= 12 && y >= 8) ? (~c & 0x00FFFFFFu) : c;
                           }),
                  "");
    }
    {
        SCOPED_TRACE("minimising and restoring keep window 1 shown");
        EXPECT_EQ(Fact("restored"), "IsViewable");
        EXPECT_EQ(Fact("ended"), "") << "the program did not end by its close button";
    }
}

}  // namespace
