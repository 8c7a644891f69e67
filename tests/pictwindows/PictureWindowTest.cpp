// The two picture windows driven by real mouse events: selection drags with
// the rubber band and the outline, the click rule, the selection caption,
// colour picks, the show and hide coupling with the window switches, mouse
// capture and the guards of overlay mode.
//
// Mouse events go through the window system's path (QTEST_QPA_MOUSE_HANDLING),
// so the toolkit's routing, implicit grab included, decides which control gets
// them, as it does for the user.
#define QTEST_QPA_MOUSE_HANDLING
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// Small enough for Pattern to stay within a byte: red reaches at most 10 + 9 * 19 = 181 and green
// 10 + 13 * 14 = 192. No two pixels share a colour, so a shifted copy is noticed.
constexpr int W = 20, H = 15;
// A picture with no black or white pixel, so drawn frames and boxes stand out.
TColor Pattern(int x, int y) { return RGB(10 + 9 * x, 10 + 13 * y, 77); }

// Which pixel the display image should hold at (x, y): the picture's, or a
// drawn black or white one.
using Expectation = std::function<TColor(int x, int y)>;

// Left and top belong to the rectangle, right and bottom do not: from 10 to 14 means columns 10 to
// 13.
bool InRect(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

// The rubber band from (x1, y1) to (x2, y2): a white box with a black border,
// the right and bottom edges left out.
Expectation RubberBand(int x1, int y1, int x2, int y2) {
    // Sorting the corners makes the direction of the drag irrelevant: (12, 3) to (5, 10) gives
    // columns 5 to 11 and rows 3 to 9.
    int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    return [=](int x, int y) {
        if (!InRect(x, y, l, t, r, b)) return Pattern(x, y);
        // As the right and bottom edges are left out, the last border column is r - 1 and the last
        // border row b - 1.
        bool border = x == l || x == r - 1 || y == t || y == b - 1;
        return border ? clBlack : clWhite;
    };
}

// The selection outline: a closed 1-pixel frame through both corners.
Expectation Outline(int x1, int y1, int x2, int y2) {
    int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    return [=](int x, int y) {
        // Unlike the rubber band, the frame includes its right column and bottom row. Corners
        // outside the picture need no special case: from (6, 4) to (500, 400) the part of the
        // frame within the picture is column 6 from row 4 down and row 4 from column 6 on.
        bool onFrame = ((x == l || x == r) && y >= t && y <= b) || ((y == t || y == b) && x >= l && x <= r);
        return onFrame ? clBlack : Pattern(x, y);
    };
}

Expectation PictureOnly() { return Pattern; }

class PictureWindowTest : public ::testing::Test {
protected:
    // The program needs the folder's path, so dir has to stay declared before program.
    PictureWindowTest() : program(std::make_unique<TestProgram>(dir.Path())) {}
    // This body runs before the members are destroyed, so the windows still exist to receive the
    // releases.
    ~PictureWindowTest() override {
        // Leave no button held in the test library's mouse state.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (held & b) QTest::mouseRelease(Image(heldWindow), b, {}, QPoint(1, 1));
    }

    // The cast gives both branches one type, as the two forms are of different classes.
    static TForm *Window(int window) { return window == 1 ? static_cast<TForm *>(Form2) : Form3; }
    static QWidget *Image(int window) { return (window == 1 ? Form2->Image1 : Form3->Image2)->Widget(); }
    static TBitmap &Display(int window) { return *(window == 1 ? Form2->Image1 : Form3->Image2)->Picture().Bitmap(); }
    // The slot holds the picture itself and the selection corners, while Display gives the image
    // with the marks drawn on it.
    static LoadingPicture &Slot(int window) { return window == 1 ? Picture1 : Picture2; }

    // Shows the window directly instead of through its switch; the switch follows by itself.
    void Open(int window) {
        PutPicture(window, MakePicture(W, H, Pattern));
        Window(window)->Show();
    }

    // Positions are in the image control's pixels. The test library takes
    // (0, 0) of the window for "the middle", so tests avoid that point.
    void Press(int window, Qt::MouseButton b, int x, int y) {
        // Noted before the event is sent, so the destructor can release the button even if the
        // test stops halfway. One window is remembered, so a test should not hold buttons in both.
        held |= b;
        heldWindow = window;
        QTest::mousePress(Image(window), b, {}, QPoint(x, y));
    }
    void Move(int window, int x, int y) { QTest::mouseMove(Image(window), QPoint(x, y)); }
    void Release(int window, Qt::MouseButton b, int x, int y) {
        held &= ~b;
        QTest::mouseRelease(Image(window), b, {}, QPoint(x, y));
    }
    // The move goes to the end point first, so the rubber band has been drawn there when the
    // release comes.
    void Drag(int window, int x1, int y1, int x2, int y2) {
        Press(window, Qt::LeftButton, x1, y1);
        Move(window, x2, y2);
        Release(window, Qt::LeftButton, x2, y2);
    }

    // The corners as stored, neither sorted nor clipped. The caption shows the same text in
    // brackets, which lets tests compare the two.
    static std::string Corners(int window) {
        const LoadingPicture &s = Slot(window);
        return std::to_string(s.X1) + " " + std::to_string(s.Y1) + " " + std::to_string(s.X2) + " " +
               std::to_string(s.Y2);
    }

    // The first pixel of the display image that differs from the expectation.
    static std::string DisplayMismatch(int window, const Expectation &expected) {
        const TBitmap &shown = Display(window);
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x)
                if (shown.Pixel(x, y) != expected(x, y)) {
                    std::ostringstream out;
                    out << "(" << x << ", " << y << ") holds " << std::hex << shown.Pixel(x, y) << ", expected "
                        << expected(x, y);
                    return out.str();
                }
        return {};
    }

    // What the control paints, pixel for pixel against its display image.
    static std::string PaintMismatch(int window) {
        const TBitmap &shown = Display(window);
        QImage painted = Image(window)->grab(QRect(0, 0, shown.Width(), shown.Height())).toImage();
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x) {
                QRgb p = painted.pixel(x, y);
                // Qt and TColor pack the channels differently, so the colour is rebuilt from its
                // parts before it is compared.
                if (RGB(qRed(p), qGreen(p), qBlue(p)) != shown.Pixel(x, y)) {
                    std::ostringstream out;
                    out << "painted (" << x << ", " << y << ") differs";
                    return out.str();
                }
            }
        return {};
    }

    // Declared before program, so it is created first and removed last, after the program has shut
    // down.
    TempDir dir;
    std::unique_ptr<TestProgram> program;
    Qt::MouseButtons held;
    int heldWindow = 1;
};

// ---- the designed windows ----

struct Design {
    int window;
    const char *caption;
    int left, top, width, height;
    int imageLeft, imageTop, imageWidth, imageHeight;
};

class DesignedWindow : public PictureWindowTest, public ::testing::WithParamInterface<Design> {};

TEST_P(DesignedWindow, StartsHiddenAtItsDesignedPlace) {
    const Design &d = GetParam();
    TForm *form = Window(d.window);
    TImage *image = d.window == 1 ? Form2->Image1 : Form3->Image2;
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Caption(), d.caption);
    (d.window == 1 ? Form1->CheckBox1 : Form1->CheckBox2)->SetChecked(true);
    ASSERT_TRUE(form->Visible());
    // The frame geometry includes title bar and borders, so the designed size is that of the whole
    // window and not of its client area.
    EXPECT_EQ(form->frameGeometry(), QRect(d.left, d.top, d.width, d.height));
    EXPECT_EQ(QRect(image->Left(), image->Top(), image->Width(), image->Height()),
              QRect(d.imageLeft, d.imageTop, d.imageWidth, d.imageHeight));
    EXPECT_EQ(Image(d.window)->parentWidget()->backgroundRole(), QPalette::Button);
}

INSTANTIATE_TEST_SUITE_P(Both, DesignedWindow,
                         ::testing::Values(Design{1, "Окно 1", 233, 142, 200, 200, 0, 0, 9, 9},
                                           Design{2, "Окно 2", 33, 141, 200, 200, 1, 0, 16, 9}));

// ---- drags in both windows ----

class EachWindow : public PictureWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(EachWindow, RubberBandFollowsThePointerOverThePicture) {
    int w = GetParam();
    Open(w);
    Press(w, Qt::LeftButton, 12, 3);
    EXPECT_EQ(DisplayMismatch(w, PictureOnly()), "") << "a press draws nothing";
    Move(w, 5, 10);
    EXPECT_EQ(DisplayMismatch(w, RubberBand(12, 3, 5, 10)), "");
    Move(w, 16, 12);
    // The first box covered columns 5 to 11 and the second starts at column 12, so remains of the
    // first would be seen here.
    EXPECT_EQ(DisplayMismatch(w, RubberBand(12, 3, 16, 12)), "") << "only the latest box shows";
    EXPECT_EQ(PaintMismatch(w), "");
    EXPECT_EQ(Window(w)->Caption(), " (0 0 20 15)") << "the caption shows the selection, not the pointer";
    Release(w, Qt::LeftButton, 16, 12);
    // The release is what stores the selection; until then the slot kept the whole picture, as the
    // caption above shows.
    EXPECT_EQ(Corners(w), "12 3 16 12");
    EXPECT_EQ(DisplayMismatch(w, Outline(12, 3, 16, 12)), "");
    EXPECT_EQ(PaintMismatch(w), "");
}

TEST_P(EachWindow, OutlineIsAClosedFrameAndItsBlackIsPicked) {
    int w = GetParam();
    Open(w);
    Drag(w, 14, 11, 3, 2);  // bottom right to top left
    EXPECT_EQ(Corners(w), "14 11 3 2") << "stored in drag order";
    EXPECT_EQ(DisplayMismatch(w, Outline(3, 2, 14, 11)), "");
    Move(w, 8, 8);
    EXPECT_EQ(Window(w)->Caption(), " (14 11 3 2)");

    Press(w, Qt::RightButton, 3, 6);  // on the outline's left edge
    Release(w, Qt::RightButton, 3, 6);
    // The pick reads the display image with its marks, so the frame's black is found and not the
    // picture's colour beneath it.
    EXPECT_EQ(Form1->Panel1->Color(), clBlack);
    EXPECT_EQ(Form1->Panel1->Caption(), "R:0 G:0 B:0");
    Press(w, Qt::RightButton, 7, 5);  // inside: the picture's own pixel
    Release(w, Qt::RightButton, 7, 5);
    EXPECT_EQ(Form1->Panel1->Color(), Pattern(7, 5));
    EXPECT_EQ(Corners(w), "14 11 3 2") << "right presses and releases leave the selection";
    EXPECT_EQ(DisplayMismatch(w, Outline(3, 2, 14, 11)), "");
}

TEST_P(EachWindow, ReleaseOutsideTheWindowStoresCornersOutsideThePicture) {
    int w = GetParam();
    Open(w);
    // The held button makes the toolkit send later moves to this image even when the pointer is
    // far outside the window.
    Press(w, Qt::LeftButton, 6, 4);
    Move(w, -40, -9);  // left of and above the window, button held
    // What remains in view is columns 0 to 5 and rows 0 to 3, with the black border on column 5
    // and row 3.
    EXPECT_EQ(DisplayMismatch(w, RubberBand(6, 4, -40, -9)), "") << "the band is clipped";
    Move(w, 500, 400);  // beyond the window's right and bottom
    Release(w, Qt::LeftButton, 500, 400);
    // The corners are stored unclipped, so code that reads a selection has to expect values below
    // zero and beyond the picture's size.
    EXPECT_EQ(Corners(w), "6 4 500 400");
    EXPECT_EQ(DisplayMismatch(w, Outline(6, 4, 500, 400)), "");

    Drag(w, 6, 4, -40, -9);
    EXPECT_EQ(Corners(w), "6 4 -40 -9");
    Move(w, 2, 2);
    EXPECT_EQ(Window(w)->Caption(), " (6 4 -40 -9)");
}

TEST_P(EachWindow, MovesWithoutAButtonReachOnlyTheImage) {
    int w = GetParam();
    Open(w);
    // No button is held, so there is no grab and the position alone decides which control gets the
    // move. The 20 x 15 image does not reach this point.
    Move(w, 100, 100);  // on the window's empty client area
    EXPECT_EQ(Window(w)->Caption(), w == 1 ? "Окно 1" : "Окно 2");
    Move(w, 3, 3);
    EXPECT_EQ(Window(w)->Caption(), " (0 0 20 15)");
}

TEST_P(EachWindow, PickOffTheDisplayImageGivesTheInvalidColour) {
    int w = GetParam();
    Open(w);
    TImage *image = w == 1 ? Form2->Image1 : Form3->Image2;
    image->SetWidth(W + 10);  // the display image keeps its size
    // Column 24 is on the control, now 30 wide, but past the display image's 20 columns.
    Press(w, Qt::RightButton, W + 4, 2);
    Release(w, Qt::RightButton, W + 4, 2);
    EXPECT_EQ(Form1->Panel1->Color(), clInvalid);
    EXPECT_EQ(Display(w).Width(), W);
}

TEST_P(EachWindow, MiddleButtonDoesNothing) {
    int w = GetParam();
    Open(w);
    Press(w, Qt::MiddleButton, 5, 5);
    Move(w, 12, 12);
    Release(w, Qt::MiddleButton, 12, 12);
    EXPECT_EQ(Corners(w), "0 0 20 15");
    EXPECT_EQ(DisplayMismatch(w, PictureOnly()), "");
    // The panel still has its starting colour, so the button did not pick either.
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
}

TEST_P(EachWindow, ClickInAWindowWithoutPictureSelectsNothing) {
    int w = GetParam();
    (w == 1 ? Form1->CheckBox1 : Form1->CheckBox2)->SetChecked(true);
    ASSERT_TRUE(Window(w)->Visible());
    Press(w, Qt::LeftButton, 4, 4);
    // One pixel across and two down from the press is a click, which selects the whole picture;
    // without a picture that is 0 0 0 0.
    Release(w, Qt::LeftButton, 5, 6);
    EXPECT_EQ(Corners(w), "0 0 0 0");
    Move(w, 2, 2);
    EXPECT_EQ(Window(w)->Caption(), " (0 0 0 0)");
    // Seven and six pixels are too far for a click, so the corners are stored even though there is
    // no picture.
    Drag(w, 1, 1, 8, 7);
    EXPECT_EQ(Corners(w), "1 1 8 7");
}

TEST_P(EachWindow, ScrolledWindowStillGivesPictureCoordinates) {
    int w = GetParam();
    // Just the corners are compared in this test, since Pattern keeps to one byte per channel for
    // small pictures but not at this size.
    PutPicture(w, MakePicture(400, 300, Pattern));
    Window(w)->Show();
    auto *scroll = Window(w)->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Lets the layout settle first: a scroll bar cuts a value to its range, and that range is not
    // known until the window has been laid out.
    QApplication::processEvents();
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    scroll->horizontalScrollBar()->setValue(150);
    scroll->verticalScrollBar()->setValue(100);
    // With the window scrolled by (150, 100) the drag starts at (50, 50) of the visible part and
    // ends at (110, 90), so both ends are in view.
    Drag(w, 200, 150, 260, 190);
    EXPECT_EQ(Corners(w), "200 150 260 190");
}

INSTANTIATE_TEST_SUITE_P(Windows, EachWindow, ::testing::Values(1, 2), [](const ::testing::TestParamInfo<int> &info) {
    return "Window" + std::to_string(info.param);
});

// ---- the click rule ----

struct Release3 {
    int x, y;
    bool click;
};

class ClickRule : public PictureWindowTest, public ::testing::WithParamInterface<Release3> {};

TEST_P(ClickRule, WithinThreePixelsBothWaysSelectsTheWholePicture) {
    const Release3 &r = GetParam();
    Open(1);
    Drag(1, 10, 10, r.x, r.y);
    if (r.click) {
        EXPECT_EQ(Corners(1), "0 0 20 15");
        EXPECT_EQ(DisplayMismatch(1, PictureOnly()), "") << "a click draws no outline";
    } else {
        // A release straight to the side leaves a flat selection: with (14, 10) the outline is a
        // line on row 10 from column 10 to 14.
        EXPECT_EQ(Corners(1), "10 10 " + std::to_string(r.x) + " " + std::to_string(r.y));
        EXPECT_EQ(DisplayMismatch(1, Outline(10, 10, r.x, r.y)), "");
    }
    // The caption is written when the mouse moves over the picture, so a move is needed before it
    // can be read.
    Move(1, 1, 1);
    EXPECT_EQ(Form2->Caption(), " (" + Corners(1) + ")");
}

// The limit is tested from both sides: 3 pixels off is a click and 4 is a drag. Both directions
// have to be within it, so (6, 13), 4 across and 3 down, is a drag.
INSTANTIATE_TEST_SUITE_P(Releases, ClickRule,
                         ::testing::Values(Release3{10, 10, true}, Release3{13, 7, true}, Release3{7, 13, true},
                                           Release3{13, 13, true}, Release3{14, 10, false}, Release3{10, 6, false},
                                           Release3{6, 13, false}, Release3{14, 14, false}));

// ---- show and hide ----

TEST_F(PictureWindowTest, SwitchesMirrorTheWindowsWhicheverSideChanges) {
    for (int w : {1, 2}) {
        TCheckBox *box = w == 1 ? Form1->CheckBox1 : Form1->CheckBox2;
        box->SetChecked(true);
        EXPECT_TRUE(Window(w)->Visible());
        Window(w)->close();  // the close button
        EXPECT_FALSE(Window(w)->Visible()) << "a picture window only hides when closed";
        EXPECT_FALSE(box->Checked());
        // Shown without touching the switch, which has to follow the window.
        Window(w)->Show();
        EXPECT_TRUE(box->Checked());
        Window(w)->Hide();
        EXPECT_FALSE(box->Checked());
        box->SetChecked(true);
        box->SetChecked(false);
        EXPECT_FALSE(Window(w)->Visible());
    }
}

TEST_F(PictureWindowTest, ShowingWindow1ResetsItsDragAndBusyFlag) {
    Open(1);
    Press(1, Qt::LeftButton, 7, 5);
    ASSERT_TRUE(Unit2::Dragging1);
    // Set after the press, because a busy window would have ignored the press and no drag would
    // have begun.
    Unit2::Busy1 = true;
    Form2->close();
    Form1->CheckBox1->SetChecked(true);
    EXPECT_FALSE(Unit2::Dragging1);
    EXPECT_EQ(Unit2::DragX1, 0);
    EXPECT_EQ(Unit2::DragY1, 0);
    EXPECT_FALSE(Unit2::Busy1);
    // The button is still down for the test library. The release stores corners although the drag
    // was reset, and 12 and 9 are too far from (0, 0) for a click.
    Release(1, Qt::LeftButton, 12, 9);
    EXPECT_EQ(Corners(1), "0 0 12 9") << "the drag start is back at (0, 0)";
}

TEST_F(PictureWindowTest, ShowingWindow2KeepsItsDragState) {
    Open(2);
    Press(2, Qt::LeftButton, 7, 5);
    Form3->close();
    Form1->CheckBox2->SetChecked(true);
    // Window 1 resets its drag when shown and window 2 does not, so the release below still ends
    // the drag begun at (7, 5).
    EXPECT_TRUE(Unit3::Dragging2);
    EXPECT_EQ(Unit3::DragX2, 7);
    EXPECT_EQ(Unit3::DragY2, 5);
    Release(2, Qt::LeftButton, 12, 9);
    EXPECT_EQ(Corners(2), "7 5 12 9");
}

// Showing a window that is already up only brings it forward: no second
// show handling, so window 1's drag survives.
struct ShowAgain {
    const char *name;
    // Runs between the press and the second show, with the drag still in progress.
    std::function<void()> before;
};

class ShowWhenShown : public PictureWindowTest, public ::testing::WithParamInterface<ShowAgain> {};

TEST_P(ShowWhenShown, RunsNoSecondShow) {
    Open(1);
    Press(1, Qt::LeftButton, 7, 5);
    GetParam().before();
    Form2->Show();
    Form1->CheckBox1->SetChecked(true);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(Unit2::Dragging1);
    EXPECT_EQ(Unit2::DragX1, 7);
    // A second show handling would have put the start back to (0, 0), and the corners would then
    // read "0 0 12 9".
    Release(1, Qt::LeftButton, 12, 9);
    EXPECT_EQ(Corners(1), "7 5 12 9");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowWhenShown,
                         ::testing::Values(ShowAgain{"Visible", [] {}},
                                           ShowAgain{"Minimised", [] { Application.Minimize(); }}),
                         [](const ::testing::TestParamInfo<ShowAgain> &info) { return std::string(info.param.name); });

// ---- guards ----

TEST_F(PictureWindowTest, Window1IgnoresTheMouseWhileBusy) {
    Open(1);
    Drag(1, 2, 2, 10, 9);
    // A known text, so that a move which still wrote the selection would be noticed.
    Form2->SetCaption("Окно 1");
    Unit2::Busy1 = true;
    Press(1, Qt::LeftButton, 4, 4);
    Move(1, 15, 12);
    Release(1, Qt::LeftButton, 15, 12);
    // Column 2 is the outline's left edge, so a pick that got through would turn the panel black.
    Press(1, Qt::RightButton, 2, 5);
    Release(1, Qt::RightButton, 2, 5);
    EXPECT_FALSE(Unit2::Dragging1);
    EXPECT_EQ(Corners(1), "2 2 10 9");
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
    EXPECT_EQ(DisplayMismatch(1, Outline(2, 2, 10, 9)), "");
}

class OverlayModeTest : public PictureWindowTest {
protected:
    // The drags have to come before the switch: in overlay mode window 2 ignores the mouse and a
    // press in window 1 runs the pass. From (2, 2) to (6, 5) is 4 pixels across, just enough not
    // to count as a click. The captions are reset because the tests check whether moves change
    // them.
    OverlayModeTest() {
        Open(1);
        Open(2);
        Drag(2, 2, 2, 6, 5);
        Drag(1, 1, 1, 18, 13);
        Form2->SetCaption("Окно 1");
        Form3->SetCaption("Окно 2");
        Form1->CheckBox3->SetChecked(true);
    }
};

TEST_F(OverlayModeTest, Window2IsDeaf) {
    ASSERT_TRUE(OverlayMode);
    Press(2, Qt::LeftButton, 8, 8);
    Move(2, 14, 12);
    Release(2, Qt::LeftButton, 14, 12);
    Press(2, Qt::RightButton, 2, 3);  // on the outline
    Release(2, Qt::RightButton, 2, 3);
    EXPECT_FALSE(Unit3::Dragging2);
    EXPECT_EQ(Corners(2), "2 2 6 5");
    EXPECT_EQ(Form3->Caption(), "Окно 2");
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
    EXPECT_EQ(DisplayMismatch(2, Outline(2, 2, 6, 5)), "");
}

class OverlayPress : public OverlayModeTest, public ::testing::WithParamInterface<Qt::MouseButton> {};

TEST_P(OverlayPress, AnyButtonInWindow1RunsThePassAndPicksNothing) {
    // Nothing has been saved for undo yet, so the button becoming enabled below must come from the
    // press.
    ASSERT_FALSE(Form1->SpeedButton7->Enabled());
    Press(1, GetParam(), 5, 5);
    EXPECT_TRUE(Form1->SpeedButton7->Enabled()) << "the pass took the undo snapshot";
    EXPECT_TRUE(UndoFromWindow1);
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
    EXPECT_FALSE(Unit2::Dragging1);
    Release(1, GetParam(), 9, 9);
    EXPECT_EQ(Corners(1), "1 1 18 13") << "a release in overlay mode keeps the selection";
}

// The middle button is included on purpose: it does nothing outside overlay mode but runs the pass
// here.
INSTANTIATE_TEST_SUITE_P(Buttons, OverlayPress, ::testing::Values(Qt::LeftButton, Qt::RightButton, Qt::MiddleButton));

TEST_F(OverlayModeTest, MovesInWindow1KeepTheCaptionAndShowThePreview) {
    Move(1, 10, 10);
    EXPECT_EQ(Form2->Caption(), " (1 1 18 13)");
    // The preview: picture 1 with picture 2's selection (4 x 3) on top at the pointer.
    EXPECT_EQ(DisplayMismatch(1,
                              [](int x, int y) {
                                  // The pointer's pixel (10, 10) shows the selection's top left
                                  // (2, 2), and (13, 12) shows (5, 4). Elsewhere the plain picture
                                  // is expected, so window 1's outline is gone once the preview is
                                  // drawn.
                                  return InRect(x, y, 10, 10, 14, 13) ? Pattern(x - 10 + 2, y - 10 + 2) : Pattern(x, y);
                              }),
              "");
}

}  // namespace

namespace {

// The preview follows the pointer: it goes when the pointer leaves the
// picture and comes back with the next move over it.
TEST_F(OverlayModeTest, ThePreviewLeavesWithThePointerAndComesBackWithIt) {
    const Expectation previewAt10 = [](int x, int y) {
        return InRect(x, y, 10, 10, 14, 13) ? Pattern(x - 10 + 2, y - 10 + 2) : Pattern(x, y);
    };
    Move(1, 10, 10);
    ASSERT_EQ(DisplayMismatch(1, previewAt10), "");
    // The point (28, 25) lies beyond the 20 x 15 image but still on the form, so the image is left
    // without leaving the window.
    QTest::mouseMove(Form2, QPoint(W + 8, H + 10));  // on the window beside the picture
    // The leave is handled through the event queue, which has to run before the display image is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(DisplayMismatch(1, PictureOnly()), "") << "the pointer left: no preview";
    EXPECT_EQ(PaintMismatch(1), "");
    // Another place than before, so the preview has to follow the pointer and not just return to
    // where it was.
    Move(1, 4, 3);
    EXPECT_EQ(
        DisplayMismatch(
            1, [](int x, int y) { return InRect(x, y, 4, 3, 8, 6) ? Pattern(x - 4 + 2, y - 3 + 2) : Pattern(x, y); }),
        "")
        << "back with the pointer";
    // The display image was checked above; this makes sure that the control was repainted from it
    // as well.
    EXPECT_EQ(PaintMismatch(1), "");
}

// Leaving the picture takes back only the preview: with overlay mode off an
// outline stays.
TEST_F(PictureWindowTest, LeavingThePictureOutsideOverlayModeKeepsTheOutline) {
    Open(1);
    Drag(1, 2, 2, 12, 9);
    // The same way out of the picture as in the overlay test, so the mode is what makes the
    // difference.
    QTest::mouseMove(Form2, QPoint(W + 8, H + 10));
    QApplication::processEvents();
    EXPECT_EQ(DisplayMismatch(1, Outline(2, 2, 12, 9)), "");
}

}  // namespace
