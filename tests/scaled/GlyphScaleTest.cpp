// At scale 2 the strip's speed buttons show their glyphs drawn for 32 x 32
// device pixels, not the 16 x 16 pixel art blown up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleOption>
#include <QToolButton>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "tests/support/TestProgram.h"
#include "ui/ToolbarGlyphs.h"
#include "ui/Unit1.h"

namespace {

// Where the picture's opaque pixels appear unchanged in the screenshot,
// searched within the given device-pixel rectangle.
std::optional<QPoint> FindOpaque(const QImage &screen, const QImage &picture, const QRect &within) {
    for (int top = within.top(); top + picture.height() <= within.bottom() + 1; ++top)
        for (int left = within.left(); left + picture.width() <= within.right() + 1; ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x) {
                    QRgb p = picture.pixel(x, y);
                    if (qAlpha(p) == 255 && screen.pixel(left + x, top + y) != p) same = false;
                }
            if (same) return QPoint(left, top);
        }
    return std::nullopt;
}

// What a disabled button shows of a picture: the style's greyed version.
QImage Disabled(const QImage &picture) {
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()
        ->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(picture), &option)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

struct Case {
    const char *name;
    TSpeedButton *TForm1::*button;
    const Glyph &(*glyph)();
    bool hasSlants;  // diagonal edges that blown-up pixels would show as steps
};

const Case kCases[] = {
    {"open 1", &TForm1::SpeedButton1, FolderGlyph, true},      {"open 2", &TForm1::SpeedButton2, FolderGlyph, true},
    {"save 1", &TForm1::SpeedButton3, FloppyGlyph, false},     {"save 2", &TForm1::SpeedButton4, FloppyGlyph, false},
    {"undo", &TForm1::SpeedButton7, UndoGlyph, true},          {"close", &TForm1::SpeedButton5, CrossGlyph, true},
    {"minimise", &TForm1::SpeedButton6, MinimiseGlyph, false},
};

class ScaledStrip : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

TEST_F(ScaledStrip, SpeedButtonsShowTheirGlyphsDrawnForTheDevicePixels) {
    ASSERT_EQ(Form1->devicePixelRatio(), 2);
    Form1->LayOut(1024);
    Form1->Show();
    QApplication::processEvents();
    // the strip as it paints itself for the screen, in device pixels
    QImage screen = Form1->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(screen.size(), QSize(2048, 120)) << "the strip's window in device pixels";

    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        QWidget *button = (Form1->*c.button)->Widget();
        QRect area(button->mapTo(Form1, QPoint(0, 0)) * 2, button->size() * 2);
        QImage intended = GlyphImage(c.glyph(), 32);
        QImage blownUp = GlyphImage(c.glyph().pixels).scaled(32, 32);
        if (!button->isEnabled()) {
            intended = Disabled(intended);
            blownUp = Disabled(blownUp);
        }
        auto at = FindOpaque(screen, intended, area);
        ASSERT_TRUE(at.has_value()) << "the glyph drawn for 32 x 32 pixels is not on the button";
        // the icon sits in the middle of the button face
        EXPECT_LE(std::abs(at->x() + 16 - area.center().x()), 2);
        EXPECT_LE(std::abs(at->y() + 16 - area.center().y()), 2);
        if (c.hasSlants) {
            EXPECT_NE(intended, blownUp) << "the shapes add nothing to the pixel art";
        }
    }
}

// The same on a real X server: the program started with every window
// scaled by 2, the screen photographed, and the glyphs of the enabled
// buttons looked for at their device pixels.
TEST(ScaledScreenshot, ShowsTheGlyphsDrawnForTwiceTheirSize) {
    const std::string shot = KARTINA_SCREENSHOT_DIR "/strip-scale2.png";
    const std::string command = "'" KARTINA_SCALED_SCRIPT "' '" KARTINA_BIN_DIR "/kartina' '" + shot + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no X server can be started here (Xvfb, xdotool, ImageMagick)";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the program did not come up";
    QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(screen.size(), QSize(1280, 800));
    // The strip is laid out for the 640 logical pixels the screen is wide:
    // the folders at its left end, the cross and the bar at its right end,
    // on the second row that so narrow a screen gives the right-hand group.
    struct {
        const char *name;
        const Glyph &glyph;
        QRect area;  // device pixels
    } cases[] = {
        {"open 1", FolderGlyph(), QRect(0, 0, 46, 44)},
        {"open 2", FolderGlyph(), QRect(48, 0, 46, 44)},
        {"close", CrossGlyph(), QRect(1220, 120, 46, 44)},
        {"minimise", MinimiseGlyph(), QRect(1220, 168, 46, 44)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FindOpaque(screen, GlyphImage(c.glyph, 32), c.area).has_value());
    }
}

// The shapes keep to the pixel art: at 32 pixels, every 2 x 2 block lies
// mostly where the pixel art has that pixel's colour, so a scaled desktop
// shows the same picture, only finer.
TEST(GlyphShapes, FollowTheirPixelArt) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        QImage art = GlyphImage(c.glyph().pixels);
        QImage fine = GlyphImage(c.glyph(), 32);
        int agree = 0, total = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                QRgb want = art.pixel(x, y);
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        QRgb got = fine.pixel(2 * x + dx, 2 * y + dy);
                        bool close = std::abs(qAlpha(got) - qAlpha(want)) < 96 &&
                                     (qAlpha(want) == 0 || (std::abs(qRed(got) - qRed(want)) < 96 &&
                                                            std::abs(qGreen(got) - qGreen(want)) < 96 &&
                                                            std::abs(qBlue(got) - qBlue(want)) < 96));
                        agree += close;
                        ++total;
                    }
            }
        EXPECT_GE(agree, total * 85 / 100) << agree << " of " << total << " device pixels agree";
    }
}

}  // namespace
