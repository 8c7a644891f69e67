// A photograph of the strip on a real X server (Xvfb with a window manager):
// the program started as a user would, its window found, the screen saved
// into the build folder, the program ended with its own close button.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {
bool IsBlack(QRgb p) { return qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16; }

TEST(StripScreenshot, TheStripLiesAcrossTheTopOfTheScreen) {
    const std::string dir = KARTINA_SCREENSHOT_DIR;
    const std::string shot = dir + "/strip.png";
    const std::string command =
        std::string("'") + KARTINA_SCREENSHOT_SCRIPT + "' '" + KARTINA_BIN_DIR + "/kartina' '" + shot + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no X server can be started here (Xvfb, xdotool, ImageMagick)";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the program did not come up, or its close button did not end it";

    QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    ASSERT_EQ(screen.size(), QSize(1280, 800));
    // The strip covers rows 0 to 59 from the left edge to the right edge; the
    // root window's black shows below it. Column 600 lies between the
    // function list and the transparency controls, column 1278 right of the
    // close buttons.
    for (int x : {600, 1278}) {
        EXPECT_FALSE(IsBlack(screen.pixel(x, 0))) << x;
        EXPECT_FALSE(IsBlack(screen.pixel(x, 59))) << x;
        EXPECT_TRUE(IsBlack(screen.pixel(x, 60))) << x;
    }
    // The close button's black cross.
    bool cross = false;
    for (int y = 2; y < 20; ++y)
        for (int x = 1252; x < 1271; ++x) cross = cross || IsBlack(screen.pixel(x, y));
    EXPECT_TRUE(cross);

    screen.copy(0, 0, 1280, 60).scaled(2560, 120).save(QString::fromStdString(dir + "/strip-zoom.png"));
}
}  // namespace
