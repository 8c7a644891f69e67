// The pixel mix: exact 80-bit arithmetic with halves to even, and the key.
#include "tests/overlay/OverlayFixture.h"

namespace {

using Blend = OverlayTest;

// Every p, and every pair of overlay and picture channel values in the red
// and green channels (blue takes a third pairing): the mix equals the
// formula evaluated directly, whatever the program precomputes.
TEST_F(Blend, EqualsTheDirectFormulaForEveryTransparencyAndChannelPair) {
    for (int p = 0; p <= 100; ++p) {
        SetTransparency(p);
        for (int o = 0; o < 256; ++o)
            for (int q = 0; q < 256; ++q) {
                TColor P = RGB(q, o, 255 - q), O = RGB(o, q, (o + 77) & 0xFF);
                TColor expected = RGB(ReferenceChannel(p, o, q), ReferenceChannel(p, q, o),
                                      ReferenceChannel(p, (o + 77) & 0xFF, 255 - q));
                ASSERT_EQ(BlendPixel(P, O), expected) << "p=" << p << " O=" << o << " P=" << q;
            }
    }
}

struct ChannelCase {
    int p;
    int overlay;
    int picture;
    int expected;
};

class BlendChannel : public OverlayTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(BlendChannel, GivesTheRoundedMixInEveryChannel) {
    const ChannelCase &c = GetParam();
    SetTransparency(c.p);
    TColor P = RGB(c.picture, c.picture, c.picture), O = RGB(c.overlay, c.overlay, c.overlay);
    EXPECT_EQ(BlendPixel(P, O), RGB(c.expected, c.expected, c.expected));
    // One channel at a time, the others zero: no channel leaks into another.
    for (int shift : {0, 8, 16})
        EXPECT_EQ(BlendPixel(TColor(c.picture) << shift, TColor(c.overlay) << shift), TColor(c.expected) << shift);
}

INSTANTIATE_TEST_SUITE_P(Values, BlendChannel,
                         ::testing::Values(ChannelCase{50, 1, 0, 0},      // 0.5 goes to the even 0
                                           ChannelCase{50, 3, 0, 2},      // 1.5 goes to the even 2
                                           ChannelCase{50, 255, 0, 128},  // 127.5 goes to 128
                                           ChannelCase{10, 5, 0, 1},      // 5 * t lies just above 0.5
                                           ChannelCase{0, 200, 17, 17}, ChannelCase{0, 0, 255, 255},
                                           ChannelCase{100, 200, 17, 200}, ChannelCase{100, 0, 255, 0},
                                           ChannelCase{30, 255, 255, 255}));

TEST_F(Blend, TheP10CaseNeedsExtendedPrecision) {
    // In plain doubles 5 * 0.1 rounds to exactly 0.5, which goes to 0.
    volatile double t = 10 / 100.0, o = 5;
    EXPECT_EQ(std::nearbyint(o * t + (1 - t) * 0), 0);
    SetTransparency(10);
    EXPECT_EQ(BlendPixel(0, 5), 1u);
}

struct KeyCase {
    const char *name;
    bool keyOn;
    TColor panel;
    TColor overlay;
    TColor picture;
    bool kept;
};

class BlendKey : public OverlayTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BlendKey, KeepsPicturePixelOnlyWhereOverlayEqualsTheTickedKey) {
    const KeyCase &c = GetParam();
    SetTransparency(40);
    SetKey(c.keyOn, c.panel);
    TColor expected = c.kept ? c.picture : ReferenceBlend(c.picture, c.overlay, 40);
    EXPECT_EQ(BlendPixel(c.picture, c.overlay), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendKey,
    ::testing::Values(KeyCase{"KeyEqualsOverlay", true, RGB(10, 20, 30), RGB(10, 20, 30), RGB(200, 100, 0), true},
                      KeyCase{"KeyOff", false, RGB(10, 20, 30), RGB(10, 20, 30), RGB(200, 100, 0), false},
                      KeyCase{"KeyEqualsPictureOnly", true, RGB(200, 100, 0), RGB(10, 20, 30), RGB(200, 100, 0), false},
                      // No colour picked yet: 0x1FFFFFFF, whose low bytes are white.
                      KeyCase{"NoColourPicked", true, clNone, clWhite, RGB(1, 2, 3), false},
                      KeyCase{"TopByteSet", true, 0x01000005u, 0x00000005u, RGB(90, 90, 90), false},
                      KeyCase{"OneChannelOff", true, RGB(10, 20, 31), RGB(10, 20, 30), RGB(200, 100, 0), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Blend, ReadsTheSettingsAtEveryCall) {
    TColor P = RGB(0, 100, 200), O = RGB(255, 0, 9);
    SetTransparency(20);
    TColor at20 = BlendPixel(P, O);
    SetTransparency(80);
    EXPECT_EQ(BlendPixel(P, O), ReferenceBlend(P, O, 80));
    EXPECT_NE(BlendPixel(P, O), at20);
    SetKey(true, O);
    EXPECT_EQ(BlendPixel(P, O), P);
    Form1->Panel1->SetColor(RGB(1, 1, 1));
    EXPECT_EQ(BlendPixel(P, O), ReferenceBlend(P, O, 80));
}

// A column mixed in place gives at every position what the pixel mix gives
// for that position's pair, whatever part of the column the overlay covers,
// with and without the key, for a transparency outside 0..100 too; pixels
// outside the overlay stay as they were, and a stored top byte never
// survives where the overlay lies.
struct ColumnCase {
    const char *name;
    int X, Y;
    MixSettings settings;
};

class MixedColumn : public ::testing::TestWithParam<ColumnCase> {};

TColor PicturePixel(int x, int y) { return TColor(x * 37 + y * 11) * 0x010203u | (y % 3 == 0 ? 0x5A000000u : 0); }
TColor OverlayPixel(int x, int y) { return (x + y) % 3 == 0 ? RGB(10, 20, 30) : RGB(x * 60, y * 50, 255 - x * y); }

TEST_P(MixedColumn, EqualsThePixelMixAtEveryPosition) {
    const ColumnCase &c = GetParam();
    TBitmap picture(7, 9), overlay(4, 5);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) picture.ScanLine(y)[x] = PicturePixel(x, y);  // raw, as a module may
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) overlay.SetPixel(x, y, OverlayPixel(x, y));
    for (int i = 0; i < 7; ++i) MixColumn(picture, overlay, i, c.X, c.Y, c.settings);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ox = x - c.X, oy = y - c.Y;
            const bool covered = ox >= 0 && oy >= 0 && ox < 4 && oy < 5;
            const TColor old = PicturePixel(x, y);
            const TColor expected = covered ? MixPixel(old, OverlayPixel(ox, oy), c.settings) & 0x00FFFFFFu : old;
            ASSERT_EQ(picture.Pixel(x, y), expected) << "x=" << x << " y=" << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixedColumn,
                         ::testing::Values(ColumnCase{"Inside", 1, 2, {50, false, clNone}},
                                           ColumnCase{"OverTheTopLeft", -2, -3, {37, false, clNone}},
                                           ColumnCase{"OverTheBottomRight", 5, 6, {100, false, clNone}},
                                           ColumnCase{"NoneOpaque", 2, 1, {0, false, clNone}},
                                           ColumnCase{"KeyOn", 1, 2, {60, true, RGB(10, 20, 30)}},
                                           ColumnCase{"KeyOnOverTheTop", 3, -4, {60, true, RGB(10, 20, 30)}},
                                           ColumnCase{"OutsideTheUpDownsRange", 1, 2, {250, false, clNone}},
                                           ColumnCase{"Beyond", 8, 0, {50, false, clNone}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
