// The picture windows' zoom: the steps and the fit, the keys and Ctrl+wheel
// about the pointer, what the control paints at each zoom, and the mouse
// landing on the same picture pixels at every zoom (real mouse events, through
// the window system's path, as in PictureWindowTest).
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/PictureForm.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// No two pixels alike, none black or white.
TColor Unique(int x, int y) { return RGB(10 + x, 10 + y, 77 + (x ^ y) % 100); }

// ---- the steps, the fit and the name of a zoom ----

TEST(ZoomSteps, GoFromOneSixteenthToSixteenAndStopAtTheEnds) {
    struct Step {
        double from;
        int direction;
        double to;
    };
    const Step steps[] = {
        {1.0, +1, 2.0},    {1.0, -1, 2.0 / 3},  {2.0 / 3, -1, 0.5},   {0.5, -1, 1.0 / 3}, {1.0 / 3, -1, 0.25},
        {0.25, -1, 0.125}, {0.125, -1, 0.0625}, {0.0625, -1, 0.0625}, {2.0, +1, 4.0},     {4.0, +1, 8.0},
        {8.0, +1, 16.0},   {16.0, +1, 16.0},    {0.3, +1, 1.0 / 3},   {0.3, -1, 0.25},    {0.01, +1, 0.0625},
        {5.0, -1, 4.0},    {1.0 / 3, +1, 0.5},  {2.0 / 3, +1, 1.0},
    };
    for (const Step &s : steps)
        EXPECT_DOUBLE_EQ(SteppedZoom(s.from, s.direction), s.to) << s.from << " stepped " << s.direction;
}

TEST(ZoomSteps, FitShowsTheWholePictureInTheArea) {
    EXPECT_DOUBLE_EQ(FittingZoom(4000, 3000, 800, 600), 0.2);
    EXPECT_DOUBLE_EQ(FittingZoom(4000, 1000, 800, 600), 0.2);  // the width decides
    EXPECT_DOUBLE_EQ(FittingZoom(1000, 3000, 800, 600), 0.2);  // the height decides
    EXPECT_DOUBLE_EQ(FittingZoom(100, 50, 800, 600), 8.0);     // small pictures grow
    EXPECT_DOUBLE_EQ(FittingZoom(1, 1, 800, 600), 16.0);       // up to the largest step
    EXPECT_DOUBLE_EQ(FittingZoom(0, 0, 800, 600), 1.0);        // nothing to fit
}

TEST(ZoomSteps, NamesInPercentWithADecimalComma) {
    EXPECT_EQ(ZoomText(1.0), "Масштаб 100 %");
    EXPECT_EQ(ZoomText(16.0), "Масштаб 1600 %");
    EXPECT_EQ(ZoomText(0.0625), "Масштаб 6,25 %");
    EXPECT_EQ(ZoomText(0.125), "Масштаб 12,5 %");
    EXPECT_EQ(ZoomText(1.0 / 3), "Масштаб 33,33 %");
    EXPECT_EQ(ZoomText(2.0 / 3), "Масштаб 66,67 %");
}

TEST(ZoomMapping, ScreenPixelsToThePicturePixelUnderTheirCentre) {
    struct Case {
        double zoom;
        int screen;
        int picture;
    };
    const Case cases[] = {
        {1.0, 0, 0},     {1.0, 17, 17},   {1.0, -3, -3},                   // as designed
        {2.0, 0, 0},     {2.0, 1, 0},     {2.0, 2, 1},     {2.0, -1, -1},  // blocks of 2
        {16.0, 15, 0},   {16.0, 16, 1},   {16.0, -16, -1}, {16.0, -17, -2}, {0.5, 0, 1},
        {0.5, 1, 3},     {0.5, -1, -1},  // 2 pixels a screen pixel
        {0.25, 0, 2},    {0.25, 3, 14},   {1.0 / 3, 0, 1}, {1.0 / 3, 1, 4}, {2.0 / 3, 0, 0},
        {2.0 / 3, 1, 2}, {2.0 / 3, 2, 3}, {0.0625, 0, 8},  {0.0625, 2, 40},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PicturePixelAt(c.screen, c.zoom), c.picture) << "zoom " << c.zoom << ", screen " << c.screen;
}

// ---- the windows ----

class ZoomTest : public ::testing::Test {
protected:
    ZoomTest() : program(std::make_unique<TestProgram>(dir.Path())) {}
    ~ZoomTest() override {
        if (held) QTest::mouseRelease(Widget(1), Qt::LeftButton, {}, QPoint(1, 1));
    }

    static TImage *Image(int window) { return window == 1 ? Form2->Image1 : Form3->Image2; }
    static QWidget *Widget(int window) { return Image(window)->Widget(); }
    static TPictureForm *Window(int window) {
        return window == 1 ? static_cast<TPictureForm *>(Form2) : static_cast<TPictureForm *>(Form3);
    }
    static QScrollArea *Scroll(int window) { return Window(window)->findChild<QScrollArea *>(); }
    static LoadingPicture &Slot(int window) { return window == 1 ? Picture1 : Picture2; }

    static void Open(int window, int width, int height, TColor (*f)(int, int) = Unique) {
        PutPicture(window, MakePicture(width, height, f));
        Window(window)->Show();
        QApplication::processEvents();
    }

    void Drag(int window, QPoint from, QPoint to) {
        held = true;
        QTest::mousePress(Widget(window), Qt::LeftButton, {}, from);
        QTest::mouseMove(Widget(window), to);
        QTest::mouseRelease(Widget(window), Qt::LeftButton, {}, to);
        held = false;
    }
    static void Pick(int window, QPoint at) {
        QTest::mousePress(Widget(window), Qt::RightButton, {}, at);
        QTest::mouseRelease(Widget(window), Qt::RightButton, {}, at);
    }
    static std::string Corners(int window) {
        const LoadingPicture &s = Slot(window);
        return std::to_string(s.X1) + " " + std::to_string(s.Y1) + " " + std::to_string(s.X2) + " " +
               std::to_string(s.Y2);
    }
    // What the control shows at screen pixel (x, y) of its own.
    static TColor Painted(int window, int x, int y) {
        QImage painted = Widget(window)->grab(QRect(x, y, 1, 1)).toImage();
        QRgb p = painted.pixel(0, 0);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
    static void WheelOver(int window, QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
        QWidget *viewport = Scroll(window)->viewport();
        QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
    bool held = false;
};

// Presses, releases and colour picks at a table of zooms and screen
// positions land on the picture pixel under the pointer.
TEST_F(ZoomTest, TheMouseGivesPicturePixelsAtEveryZoom) {
    struct Case {
        double zoom;
        QPoint press, release;  // in the control's screen pixels
        const char *corners;    // in picture pixels
    };
    const Case cases[] = {
        {1.0, {5, 4}, {30, 20}, "5 4 30 20"},
        {2.0, {11, 9}, {60, 41}, "5 4 30 20"},
        {4.0, {20, 16}, {123, 83}, "5 4 30 20"},
        {16.0, {95, 79}, {192, 160}, "5 4 12 10"},
        {0.5, {2, 2}, {15, 10}, "5 5 31 21"},
        {0.25, {1, 1}, {7, 5}, "6 6 30 22"},
        {1.0 / 3, {2, 1}, {10, 7}, "7 4 31 22"},
        {2.0 / 3, {3, 3}, {20, 13}, "5 5 30 20"},
        {0.0625, {1, 1}, {5, 3}, "24 24 88 56"},
        {2.0, {11, 9}, {-7, -3}, "5 4 -4 -2"},  // released outside, the button held
    };
    Open(1, 200, 150);
    for (const Case &c : cases) {
        SCOPED_TRACE("zoom " + std::to_string(c.zoom));
        Image(1)->SetZoom(c.zoom);
        Unit2::RedrawPicture();  // no outline of the case before under the pick
        QApplication::processEvents();
        Pick(1, c.press);
        EXPECT_EQ(Form1->Panel1->Color(),
                  Unique(PicturePixelAt(c.press.x(), c.zoom), PicturePixelAt(c.press.y(), c.zoom)));
        Drag(1, c.press, c.release);
        EXPECT_EQ(Corners(1), c.corners);
    }
}

// At 400 % the rubber band and the outline are drawn on the display image's
// picture pixels, exactly as a drag between the same pixels at 100 %.
TEST_F(ZoomTest, TheOutlineLandsOnTheSamePicturePixelsAsAtOneHundredPercent) {
    Open(1, 40, 30);
    Drag(1, QPoint(3, 2), QPoint(12, 9));
    TBitmap atFull;
    atFull.Assign(*Image(1)->Picture().Bitmap());
    Unit2::RedrawPicture();

    Image(1)->SetZoom(4.0);
    Drag(1, QPoint(4 * 3 + 1, 4 * 2 + 3), QPoint(4 * 12 + 2, 4 * 9));
    EXPECT_EQ(Corners(1), "3 2 12 9");
    EXPECT_TRUE(SamePixels(*Image(1)->Picture().Bitmap(), atFull));
    QTest::mouseMove(Widget(1), QPoint(20, 20));
    EXPECT_EQ(Form2->Caption(), " (3 2 12 9)") << "the caption shows picture coordinates";
}

TEST_F(ZoomTest, AboveOneHundredPercentEachPixelIsABlock) {
    Open(2, 20, 15);
    Image(2)->SetZoom(4.0);
    QApplication::processEvents();
    EXPECT_EQ(Image(2)->Width(), 20) << "the bounds stay in picture pixels";
    EXPECT_EQ(Widget(2)->width(), 80);
    EXPECT_EQ(Widget(2)->x(), 4) << "window 2's image sits one picture pixel in";
    for (QPoint p : {QPoint(0, 0), QPoint(3, 3), QPoint(4, 0), QPoint(41, 27), QPoint(79, 59)})
        EXPECT_EQ(Painted(2, p.x(), p.y()), Unique(p.x() / 4, p.y() / 4)) << p.x() << ", " << p.y();
}

TColor Checker(int x, int y) { return (x + y) % 2 ? clWhite : clBlack; }
TColor Stripes(int x, int) { return x % 4 < 2 ? RGB(200, 0, 0) : RGB(0, 0, 100); }

// Below 100 % each screen pixel shows the average of the pixels it covers,
// not one of them: a fine checkerboard is an even grey.
TEST_F(ZoomTest, BelowOneHundredPercentPixelsAreAveraged) {
    Open(1, 64, 48, Checker);
    for (double zoom : {0.5, 0.25, 0.125}) {
        Image(1)->SetZoom(zoom);
        QApplication::processEvents();
        for (QPoint p : {QPoint(0, 0), QPoint(1, 2), QPoint(3, 1)})
            EXPECT_EQ(Painted(1, p.x(), p.y()), RGB(128, 128, 128)) << "zoom " << zoom;
    }
    Open(1, 64, 48, Stripes);
    Image(1)->SetZoom(0.25);
    QApplication::processEvents();
    EXPECT_EQ(Painted(1, 2, 2), RGB(100, 0, 50));
}

TEST_F(ZoomTest, KeysStepFitAndGoBackToOneHundredPercent) {
    Open(1, 1200, 1000);
    auto key = [&](Qt::Key k) {
        QTest::keyClick(Form2, k, Qt::ControlModifier);
        QApplication::processEvents();
    };
    key(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 2.0);
    key(Qt::Key_Minus);
    key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 2.0 / 3);
    key(Qt::Key_9);
    const QSize shown = Widget(1)->size(), area = Scroll(1)->maximumViewportSize();
    EXPECT_LE(shown.width(), area.width());
    EXPECT_LE(shown.height(), area.height());
    EXPECT_TRUE(shown.width() >= area.width() - 1 || shown.height() >= area.height() - 1)
        << shown.width() << "x" << shown.height() << " in " << area.width() << "x" << area.height();
    EXPECT_FALSE(Scroll(1)->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Scroll(1)->verticalScrollBar()->isVisible());
    key(Qt::Key_0);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 1.0);
    EXPECT_EQ(Widget(1)->size(), QSize(1200, 1000));
}

// The picture point under the pointer stays under it.
TEST_F(ZoomTest, CtrlWheelZoomsAboutThePointerAndTheWheelAloneScrolls) {
    Open(1, 1200, 1000);
    Scroll(1)->horizontalScrollBar()->setValue(30);
    Scroll(1)->verticalScrollBar()->setValue(20);
    WheelOver(1, QPoint(50, 40), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 2.0);
    // (30 + 50, 20 + 40) = picture (80, 60), now at screen (160, 120) of the control
    EXPECT_EQ(Scroll(1)->horizontalScrollBar()->value(), 160 - 50);
    EXPECT_EQ(Scroll(1)->verticalScrollBar()->value(), 120 - 40);
    WheelOver(1, QPoint(50, 40), -60, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 2.0) << "half a notch waits for the other half";
    WheelOver(1, QPoint(50, 40), -60, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 1.0);
    EXPECT_EQ(Scroll(1)->horizontalScrollBar()->value(), 30);
    EXPECT_EQ(Scroll(1)->verticalScrollBar()->value(), 20);
    WheelOver(1, QPoint(50, 40), -120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 1.0);
}

// The captions are the program's; the zoom is named in the tooltip, and at
// 100 % nothing is added.
TEST_F(ZoomTest, TheTooltipNamesTheZoomAndTheCaptionsStay) {
    Open(1, 40, 30);
    EXPECT_EQ(Widget(1)->toolTip(), "");
    Image(1)->SetZoom(2.0);
    EXPECT_EQ(Widget(1)->toolTip(), "Масштаб 200 %");
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    QTest::mouseMove(Widget(1), QPoint(10, 10));
    EXPECT_EQ(Form2->Caption(), " (0 0 40 30)");
    Image(1)->SetZoom(1.0);
    EXPECT_EQ(Widget(1)->toolTip(), "");
}

// In overlay mode at 25 %, the preview and the mix take the picture pixel
// under the pointer as the overlay's corner.
TEST_F(ZoomTest, TheOverlayLandsOnThePicturePixelUnderThePointer) {
    Open(1, 80, 60);
    Open(2, 20, 15);
    Drag(2, QPoint(2, 2), QPoint(6, 5));
    Form1->CheckBox3->SetChecked(true);
    ASSERT_TRUE(OverlayMode);
    Image(1)->SetZoom(0.25);
    QTest::mouseMove(Widget(1), QPoint(5, 3));  // picture (22, 14)
    const TBitmap &shown = *Image(1)->Picture().Bitmap();
    EXPECT_EQ(shown.Pixel(22, 14), Unique(2, 2));
    EXPECT_EQ(shown.Pixel(25, 16), Unique(5, 4));
    EXPECT_EQ(shown.Pixel(21, 14), Unique(21, 14));
    Form1->UpDown1->SetPosition(100);
    QTest::mousePress(Widget(1), Qt::LeftButton, {}, QPoint(5, 3));
    QTest::mouseRelease(Widget(1), Qt::LeftButton, {}, QPoint(5, 3));
    EXPECT_EQ(Picture1.Bitmap->Pixel(22, 14), Unique(2, 2));
    EXPECT_EQ(Picture1.Bitmap->Pixel(26, 14), Unique(26, 14));
}

// Below 100 % the outline's 1-pixel lines would be averaged away: the
// window frames the selection on screen too, until the picture is drawn anew.
TEST_F(ZoomTest, BelowOneHundredPercentTheOutlineIsFramedOnScreen) {
    Open(1, 200, 150);
    Image(1)->SetZoom(0.25);
    QApplication::processEvents();
    Drag(1, QPoint(2, 2), QPoint(30, 20));
    ASSERT_EQ(Corners(1), "10 10 122 82");
    for (QPoint p : {QPoint(2, 10), QPoint(16, 2), QPoint(30, 10), QPoint(16, 20), QPoint(2, 2), QPoint(30, 20)})
        EXPECT_EQ(Painted(1, p.x(), p.y()), clBlack) << p.x() << ", " << p.y();
    EXPECT_NE(Painted(1, 16, 10), clBlack) << "inside the frame";
    EXPECT_NE(Painted(1, 1, 10), clBlack) << "outside the frame";
    EXPECT_TRUE(SamePixels(*Image(1)->Unmarked(), *Picture1.Bitmap)) << "the frame is not on the display image";
    Unit2::RedrawPicture();
    EXPECT_NE(Painted(1, 2, 10), clBlack) << "the picture drawn anew takes the frame away";
    Image(1)->SetZoom(1.0);
    Drag(1, QPoint(10, 10), QPoint(40, 30));
    EXPECT_EQ(Painted(1, 25, 10), clBlack) << "at 100 % the outline shows as drawn";
    EXPECT_NE(Painted(1, 25, 11), clBlack);
}

// Opening a picture shows it at 100 %, whatever the zoom was.
TEST_F(ZoomTest, APictureOpensAtOneHundredPercent) {
    Open(1, 40, 30);
    Image(1)->SetZoom(4.0);
    program->responder.fileAnswers.push_back(FileDialogAnswer{dir.File("a.bmp"), 1});
    std::unique_ptr<TBitmap>(MakePicture(10, 10, Unique))->SaveToFile(dir.File("a.bmp"));
    Form1->SpeedButton1->Click();
    EXPECT_DOUBLE_EQ(Image(1)->Zoom(), 1.0);
    EXPECT_EQ(Widget(1)->size(), QSize(10, 10));
}

// A window for a picture a few pixels wide keeps room for its close button.
TEST_F(ZoomTest, APictureWindowIsNeverNarrowerThanItsFrameNeeds) {
    program->responder.fileAnswers.push_back(FileDialogAnswer{dir.File("dot.bmp"), 1});
    std::unique_ptr<TBitmap>(MakePicture(1, 1, Unique))->SaveToFile(dir.File("dot.bmp"));
    Form1->SpeedButton1->Click();
    ASSERT_TRUE(Form2->Visible());
    QApplication::processEvents();
    EXPECT_GE(Form2->width(), TPictureForm::MinimumClientWidth);
    EXPECT_EQ(Image(1)->Width(), 1);
}

}  // namespace
