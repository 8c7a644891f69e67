// Which X visual the windows are drawn with, for the displays the program may
// meet: the default one wherever the toolkit can paint it, otherwise the best
// one it can paint, or none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/forms/DisplayVisual.h"

namespace {

using display_visual::Choice;
using display_visual::Visual;
using display_visual::VisualClass;

// The masks tell which bits of a pixel value hold red, green and blue. They default to zero for
// the palette and grey classes, whose pixel value is an index and has no colour fields.
Visual Make(std::uint32_t id, int depth, int bitsPerPixel, VisualClass c, std::uint32_t red = 0,
            std::uint32_t green = 0, std::uint32_t blue = 0) {
    return Visual{id, depth, bitsPerPixel, c, red, green, blue};
}

// The six visuals of an 8-bit Xvfb screen (its default is the first).
const std::vector<Visual> kXvfb8 = {
    Make(0x21, 8, 8, VisualClass::PseudoColor),
    Make(0x22, 8, 8, VisualClass::GrayScale),
    Make(0x23, 8, 8, VisualClass::StaticColor, 0x7, 0x38, 0xc0),
    Make(0x24, 8, 8, VisualClass::TrueColor, 0x7, 0x38, 0xc0),
    Make(0x25, 8, 8, VisualClass::DirectColor, 0x7, 0x38, 0xc0),
    Make(0x26, 8, 8, VisualClass::StaticGray),
};
// Depth counts the bits that carry colour and the next number the bits a pixel takes in memory, so
// here 8 of the 32 are padding.
const Visual kRgb24 = Make(0x40, 24, 32, VisualClass::TrueColor, 0xff0000, 0xff00, 0xff);
const Visual kBgr24 = Make(0x41, 24, 32, VisualClass::TrueColor, 0xff, 0xff00, 0xff0000);
// The masks equal those of kRgb24. Just the depth differs: 32 bits count as used while the masks
// cover 24, and the 8 left over are what makes this visual translucent.
const Visual kArgb32 = Make(0x42, 32, 32, VisualClass::TrueColor, 0xff0000, 0xff00, 0xff);
const Visual kRgb16 = Make(0x43, 16, 16, VisualClass::TrueColor, 0xf800, 0x7e0, 0x1f);
// Three bytes a pixel with no padding. Depth and masks match kRgb24, so a choice made on those
// alone would confuse the two.
const Visual kPacked24 = Make(0x44, 24, 24, VisualClass::TrueColor, 0xff0000, 0xff00, 0xff);
const Visual kDirect24 = Make(0x45, 24, 32, VisualClass::DirectColor, 0xff0000, 0xff00, 0xff);
// These three copy entries of kXvfb8 and so must stay below it: globals of one source file are
// initialised from top to bottom.
const Visual kPseudo8 = kXvfb8[0];
const Visual kGrey8 = kXvfb8[1];
const Visual kTrue8 = kXvfb8[3];

// Takes the first list by value, so the shared kXvfb8 stays as it is while the copy grows.
std::vector<Visual> With(std::vector<Visual> visuals, const std::vector<Visual> &more) {
    visuals.insert(visuals.end(), more.begin(), more.end());
    return visuals;
}

// One display and the choice expected for it. For Kind::None the chosen id is not compared, so the
// 0 in those rows is a filler.
struct Case {
    const char *name;
    std::uint32_t defaultVisual;
    std::vector<Visual> visuals;
    Choice::Kind kind;
    std::uint32_t chosen;  // the visual to draw with (the default one for Default)
};

class ChooseVisual : public ::testing::TestWithParam<Case> {};

// Builds the display from the row and compares the kind first. The visual's id is checked just
// when there is one to draw with.
TEST_P(ChooseVisual, PicksAPaintableVisual) {
    const Case &c = GetParam();
    display_visual::Display display{":1", c.defaultVisual, c.visuals};
    Choice choice = display_visual::Choose(display);
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind != Choice::Kind::None) {
        EXPECT_EQ(choice.visual.id, c.chosen);
    }
}

// The rows pin down the order of preference. In ColourBeforeGrey the default 0x21 cannot be
// painted, and 0x22 (grey), 0x42 (depth 32) and 0x40 (depth 24) are on offer: colour beats grey
// and the opaque visual beats the translucent one, which gives 0x40. A DirectColor visual is kept
// as the default but not picked as a replacement.
INSTANTIATE_TEST_SUITE_P(
    Displays, ChooseVisual,
    ::testing::Values(
        Case{"TrueColor24IsKept", 0x40, {kRgb24, kArgb32}, Choice::Kind::Default, 0x40},
        Case{"BgrOrderIsKept", 0x41, {kBgr24}, Choice::Kind::Default, 0x41},
        Case{"Rgb565IsKept", 0x43, {kRgb16}, Choice::Kind::Default, 0x43},
        Case{"DirectColorDefaultIsLeftAlone", 0x45, {kDirect24}, Choice::Kind::Default, 0x45},
        Case{"PseudoColor8TakesGrayScale", 0x21, kXvfb8, Choice::Kind::Other, 0x22},
        Case{"TrueColor8TakesGrayScale", 0x24, kXvfb8, Choice::Kind::Other, 0x22},
        Case{"StaticGray8TakesGrayScale", 0x26, kXvfb8, Choice::Kind::Other, 0x22},
        Case{"GrayScale8IsKept", 0x22, kXvfb8, Choice::Kind::Default, 0x22},
        Case{"ColourBeforeGrey", 0x21, With(kXvfb8, {kArgb32, kRgb24}), Choice::Kind::Other, 0x40},
        Case{"DeeperColourBeforeShallower", 0x21, {kPseudo8, kRgb16, kRgb24}, Choice::Kind::Other, 0x40},
        Case{"TranslucentOnlyWhenAlone", 0x21, {kPseudo8, kGrey8, kArgb32}, Choice::Kind::Other, 0x42},
        Case{"PackedPixelsAreNotPainted", 0x44, {kPacked24, kRgb16}, Choice::Kind::Other, 0x43},
        Case{"NoneWithoutAPaintableVisual", 0x21, {kPseudo8, kTrue8, kXvfb8[2], kXvfb8[5]}, Choice::Kind::None, 0},
        Case{"DirectColorIsNotTaken", 0x21, {kPseudo8, kDirect24}, Choice::Kind::None, 0},
        Case{"PackedOnlyIsNone", 0x44, {kPacked24}, Choice::Kind::None, 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The number in the text is the depth, not the memory size: kRgb24 takes 32 bits a pixel and still
// reads 24-bit.
TEST(DescribeVisual, NamesDepthAndClass) {
    EXPECT_EQ(display_visual::Describe(kPseudo8), "8-bit PseudoColor");
    EXPECT_EQ(display_visual::Describe(kRgb24), "24-bit TrueColor");
}

// The visuals are read only where the toolkit may start on X11.
struct Environment {
    // Unset and empty are separate inputs here, as the program can tell them apart: getenv gives a
    // null pointer for the first and an empty string for the second.
    const char *display;   // nullptr: unset
    const char *platform;  // nullptr: unset
    bool x11;
};

// The environment belongs to the whole process, so the fixture puts both variables back after each
// row; otherwise one row's values would reach the tests that run later.
class UsesX11 : public ::testing::TestWithParam<Environment> {
protected:
    static void Set(const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    void SetUp() override {
        // The values are copied into strings at once, because the pointer getenv returns may go
        // stale as soon as the variable is changed.
        for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM"})
            if (const char *v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    void TearDown() override {
        // Both are cleared first, since saved_ lists just the variables that were set. One that
        // was absent at the start must end up absent again.
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        for (auto &[name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(UsesX11, FollowsTheDisplayAndThePlatformAskedFor) {
    Set("DISPLAY", GetParam().display);
    Set("QT_QPA_PLATFORM", GetParam().platform);
    EXPECT_EQ(display_visual::ToolkitUsesX11(), GetParam().x11);
}

// An empty platform counts as none asked for, while an empty display counts as no display. The
// platform may carry options after a colon or be a list split by semicolons, where xcb in second
// place is enough.
INSTANTIATE_TEST_SUITE_P(Environments, UsesX11,
                         ::testing::Values(Environment{":1", nullptr, true}, Environment{":1", "", true},
                                           Environment{":1", "xcb", true}, Environment{":1", "xcb:nograb", true},
                                           Environment{":1", "wayland;xcb", true},
                                           Environment{":1", "offscreen", false}, Environment{":1", "wayland", false},
                                           Environment{nullptr, "xcb", false}, Environment{"", nullptr, false}));

}  // namespace
