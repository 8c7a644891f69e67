// The canvas's pixel rules: which pixels Rectangle, LineTo and Draw touch,
// and that everything is clipped to the bitmap at no cost for far-off
// coordinates.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace {

// Differs from the pen's black and the brush's white, so an untouched pixel can be told from a
// painted one.
constexpr TColor kBackground = RGB(10, 20, 30);

// The bitmap as rows of characters: '#' black (the pen), '.' white (the
// brush), ' ' untouched background, '?' anything else.
std::string Picture(const TBitmap &b) {
    std::string out;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.Pixel(x, y);
            out += c == clBlack ? '#' : c == clWhite ? '.' : c == kBackground ? ' ' : '?';
        }
        out += '\n';
    }
    return out;
}

// Ends each row with a newline just as Picture does, so the two strings compare directly and a
// failure prints as two small grids.
std::string Rows(std::initializer_list<const char *> rows) {
    std::string out;
    for (const char *r : rows) out += std::string(r) + '\n';
    return out;
}

// The expected grid assumes the default pen and brush, as no drawing in the table sets them.
struct Drawing {
    const char *name;
    std::function<void(TCanvas &)> draw;
    std::string expected;  // on a 6 x 5 background
};

class CanvasDrawing : public testing::TestWithParam<Drawing> {};

// The bitmap is filled first because a new one is white, and white pixels the brush painted could
// not be told from pixels left alone.
TEST_P(CanvasDrawing, TouchesExactlyThesePixels) {
    TBitmap b(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) b.SetPixel(x, y, kBackground);
    GetParam().draw(*b.Canvas());
    EXPECT_EQ(Picture(b), GetParam().expected);
}

// Rectangle covers left to right - 1 and top to bottom - 1, so (1, 1, 5, 4) fills columns 1 to 4
// and rows 1 to 3, with the border on the outermost of these. Clipping must not move the border:
// (-3, 2, 4, 100) has its left and bottom edges off the bitmap, which leaves the top edge in row 2
// and the right edge in column 3. With INT_MIN and INT_MAX as corners the width no longer fits an
// int.
INSTANTIATE_TEST_SUITE_P(
    Rules, CanvasDrawing,
    testing::Values(
        Drawing{"RectangleLeavesOutRightAndBottom", [](TCanvas &c) { c.Rectangle(1, 1, 5, 4); },
                Rows({"      ", " #### ", " #..# ", " #### ", "      "})},
        Drawing{"RectangleOrdersItsCorners", [](TCanvas &c) { c.Rectangle(5, 4, 1, 1); },
                Rows({"      ", " #### ", " #..# ", " #### ", "      "})},
        Drawing{"RectangleMixedCorners", [](TCanvas &c) { c.Rectangle(5, 1, 1, 4); },
                Rows({"      ", " #### ", " #..# ", " #### ", "      "})},
        Drawing{"RectangleOnePixelWideIsALine", [](TCanvas &c) { c.Rectangle(2, 0, 3, 3); },
                Rows({"  #   ", "  #   ", "  #   ", "      ", "      "})},
        Drawing{"RectangleOfZeroWidthDrawsNothing", [](TCanvas &c) { c.Rectangle(2, 0, 2, 5); },
                Rows({"      ", "      ", "      ", "      ", "      "})},
        Drawing{"RectangleClippedKeepsOnlyItsVisibleEdges", [](TCanvas &c) { c.Rectangle(-3, 2, 4, 100); },
                Rows({"      ", "      ", "####  ", "...#  ", "...#  "})},
        Drawing{"RectangleCoveringEverythingShowsNoFrame", [](TCanvas &c) { c.Rectangle(-1, -1, 7, 6); },
                Rows({"......", "......", "......", "......", "......"})},
        Drawing{"RectangleWithHugeCorners", [](TCanvas &c) { c.Rectangle(INT_MIN, INT_MIN, INT_MAX, 2); },
                Rows({"......", "######", "      ", "      ", "      "})},
        Drawing{"LineToLeavesOutTheEndPoint",
                [](TCanvas &c) {
                    // Paints columns 1 to 3; column 4 is the end point and stays as it was.
                    c.MoveTo(1, 1);
                    c.LineTo(4, 1);
                },
                Rows({"      ", " ###  ", "      ", "      ", "      "})},
        Drawing{"LineToBackwards",
                [](TCanvas &c) {
                    // The pixel left out is the one where the line ends, not the one with the
                    // larger coordinate: rows 3, 2 and 1 are painted and row 0 is not.
                    c.MoveTo(4, 3);
                    c.LineTo(4, 0);
                },
                Rows({"      ", "    # ", "    # ", "    # ", "      "})},
        Drawing{"LineToDiagonal",
                [](TCanvas &c) {
                    c.MoveTo(0, 0);
                    c.LineTo(4, 4);
                },
                Rows({"#     ", " #    ", "  #   ", "   #  ", "      "})},
        Drawing{"LineToOfNoLengthDrawsNothing",
                [](TCanvas &c) {
                    // The start is also the end point, and leaving that out leaves nothing.
                    c.MoveTo(2, 2);
                    c.LineTo(2, 2);
                },
                Rows({"      ", "      ", "      ", "      ", "      "})},
        Drawing{"FourLinesCloseAFrame",
                [](TCanvas &c) {
                    // Each line omits its end, but the next one begins there and paints it. The
                    // last omits (1, 1), which the first has already painted, so the frame has no
                    // gap.
                    c.MoveTo(1, 1);
                    c.LineTo(4, 1);
                    c.LineTo(4, 3);
                    c.LineTo(1, 3);
                    c.LineTo(1, 1);
                },
                Rows({"      ", " #### ", " #  # ", " #### ", "      "})},
        Drawing{"FrameDrawnBackwardsIsTheSame",
                [](TCanvas &c) {
                    // Going round from the opposite corner, each line leaves out a different
                    // corner than before, yet its neighbour fills it in and the grid is the same.
                    c.MoveTo(4, 3);
                    c.LineTo(1, 3);
                    c.LineTo(1, 1);
                    c.LineTo(4, 1);
                    c.LineTo(4, 3);
                },
                Rows({"      ", " #### ", " #  # ", " #### ", "      "})},
        Drawing{"LineFromFarOutsideIsClipped",
                [](TCanvas &c) {
                    // The distance is 2^32 - 1, more than an int holds, so the length must be
                    // computed in a wider type. Walking it pixel by pixel would take billions of
                    // steps for six visible ones.
                    c.MoveTo(INT_MIN, 2);
                    c.LineTo(INT_MAX, 2);
                },
                Rows({"      ", "      ", "######", "      ", "      "})},
        Drawing{"LineEndingOnTheEdgeStopsBeforeIt",
                [](TCanvas &c) {
                    // Covers columns -5 to 2. Clipping the start must not change which end is left
                    // out, so column 3 stays untouched.
                    c.MoveTo(-5, 4);
                    c.LineTo(3, 4);
                },
                Rows({"      ", "      ", "      ", "      ", "###   "})},
        Drawing{"DiagonalFromFarOutside",
                [](TCanvas &c) {
                    // Clipping has to keep the line on its slope: it enters the bitmap at (0, 0),
                    // not at some other pixel of the edge, and stops before (3, 3).
                    c.MoveTo(-1000000000, -1000000000);
                    c.LineTo(3, 3);
                },
                Rows({"#     ", " #    ", "  #   ", "      ", "      "})},
        Drawing{"LineOutsideTouchesNothing",
                [](TCanvas &c) {
                    // Row -1 and column 6 are the nearest ones outside a bitmap six pixels wide,
                    // so an error of one in the clipping would show. The third line runs along the
                    // farthest row an int can name.
                    c.MoveTo(INT_MIN, -1);
                    c.LineTo(INT_MAX, -1);
                    c.MoveTo(6, INT_MIN);
                    c.LineTo(6, INT_MAX);
                    c.MoveTo(INT_MIN, INT_MIN);
                    c.LineTo(INT_MAX, INT_MIN);
                },
                Rows({"      ", "      ", "      ", "      ", "      "})},
        Drawing{"SteepLineHugeCoordinates",
                [](TCanvas &c) {
                    // The vertical counterpart of the long horizontal line: the end point is far
                    // below the bitmap, so the bottom row is painted too.
                    c.MoveTo(2, INT_MIN);
                    c.LineTo(2, INT_MAX);
                },
                Rows({"  #   ", "  #   ", "  #   ", "  #   ", "  #   "})}),
    [](const testing::TestParamInfo<Drawing> &info) { return std::string(info.param.name); });

// The pen keeps the end point as it was given, not the clipped one. Otherwise the next LineTo
// would start from the wrong place and change its slope.
TEST(CanvasPen, LineToMovesThePenToTheEndPoint) {
    TBitmap b(4, 4);
    TCanvas &c = *b.Canvas();
    c.MoveTo(0, 0);
    c.LineTo(INT_MAX, -7);
    EXPECT_EQ(c.PenPos().X, INT_MAX);
    EXPECT_EQ(c.PenPos().Y, -7);
}

// The grids of CanvasDrawing rest on these defaults: a changed pen or brush would turn their '#'
// and '.' into '?'.
TEST(CanvasDefaults, PenIsBlackOnePixelAndBrushWhite) {
    TBitmap b(1, 1);
    EXPECT_EQ(b.Canvas()->Pen.Color, clBlack);
    EXPECT_EQ(b.Canvas()->Pen.Width, 1);
    EXPECT_EQ(b.Canvas()->Brush.Color, clWhite);
}

// The position is where the source's top-left pixel lands on the target; it may be negative or
// beyond the target.
struct Placement {
    int x, y;
    std::string expected;  // a 3 x 2 source of 'a'..'f' drawn on a 4 x 3 target of '-'
};

class CanvasDraw : public testing::TestWithParam<Placement> {};

// Colours stand in for letters, so the result reads as text. Source pixel (2, 1) holds 'a' + 3 + 2
// = 'f', and a target pixel that Draw leaves alone still reads '-'.
TEST_P(CanvasDraw, CopiesPixelForPixelClipped) {
    TBitmap source(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) source.SetPixel(x, y, TColor('a' + y * 3 + x));
    TBitmap target(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) target.SetPixel(x, y, TColor('-'));
    target.Canvas()->Draw(GetParam().x, GetParam().y, &source);
    std::string got;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) got += char(target.Pixel(x, y));
        got += '\n';
    }
    EXPECT_EQ(got, GetParam().expected);
}

// At (-2, -1) the target's corner shows source pixel (2, 1), the 'f', and the rest of the source
// is cut off. At (2, 2) just the 'a' and 'b' of its first row fit. At INT_MAX adding the source's
// width would overflow an int, so clipping must not do that sum in int.
INSTANTIATE_TEST_SUITE_P(Places, CanvasDraw,
                         testing::Values(Placement{0, 0, Rows({"abc-", "def-", "----"})},
                                         Placement{2, 2, Rows({"----", "----", "--ab"})},
                                         Placement{-2, -1, Rows({"f---", "----", "----"})},
                                         Placement{INT_MIN, INT_MIN, Rows({"----", "----", "----"})},
                                         Placement{INT_MAX, 0, Rows({"----", "----", "----"})},
                                         Placement{4, 0, Rows({"----", "----", "----"})}));

// Neither an empty source nor a null one may fail or paint; the target starts out white and its
// corner must still be so.
TEST(CanvasDraw, EmptySourceOrNoneDrawsNothing) {
    TBitmap target(2, 2), empty;
    target.Canvas()->Draw(0, 0, &empty);
    target.Canvas()->Draw(0, 0, nullptr);
    EXPECT_EQ(target.Pixel(0, 0), clWhite);
}

TEST(CanvasPixels, OutsideReadsInvalidAndWritesAreIgnored) {
    TBitmap b(2, 2);
    // Covers one step past each of the four edges, then both extremes at once.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
        // Writing before reading shows that the write is dropped rather than kept somewhere.
        b.Canvas()->SetPixels(x, y, clBlack);
        EXPECT_EQ(b.Canvas()->Pixels(x, y), clInvalid) << x << "," << y;
    }
    // Also catches a write that lands on a wrong pixel: in a buffer of two-pixel rows without a
    // bounds check, (2, 0) would be (0, 1).
    EXPECT_EQ(Picture(b), Rows({"..", ".."}));
}

}  // namespace
