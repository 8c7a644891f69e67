// The toolbar strip's layout for the screen width read at start-up, the look
// of its controls (every caption fits its control) and the tab order.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>

#include "tests/support/TestProgram.h"
#include "platform/forms/Glyphs.h"
#include "ui/ToolbarGlyphs.h"
#include "ui/Unit1.h"

namespace {
using ControlOf = TControl *(*)(TForm1 &);
// Expands to two fields, the control's name as text and a function that fetches it, so the two
// can't disagree. The lambda captures nothing, so it converts to ControlOf, and it reads the form
// only when a test calls it.
#define CONTROL(name) #name, [](TForm1 & f) -> TControl * { return f.name; }

// A control's designed bounds within the strip. Panel1, for example, is 150 from the right end: at
// W = 1024 its left is 874 and it ends at 989, short of SpeedButton5 at 994.
struct Placement {
    const char *name;
    ControlOf control;
    int fromRight;  // 1: left is W minus the given distance
    int left, top, width, height;
};

const Placement kPlacements[] = {
    {CONTROL(SpeedButton1), 0, 0, 0, 23, 22},   {CONTROL(SpeedButton2), 0, 24, 0, 23, 22},
    {CONTROL(SpeedButton3), 0, 48, 0, 23, 22},  {CONTROL(SpeedButton4), 0, 72, 0, 23, 22},
    {CONTROL(SpeedButton7), 0, 96, 0, 23, 22},  {CONTROL(StaticText1), 0, 128, 0, 159, 20},
    {CONTROL(ComboBox1), 0, 120, 24, 265, 21},  {CONTROL(Button1), 0, 0, 24, 113, 17},
    {CONTROL(Button2), 0, 0, 40, 113, 17},      {CONTROL(Edit1), 1, 400, 0, 25, 21},
    {CONTROL(UpDown1), 1, 375, 0, 15, 21},      {CONTROL(Label1), 1, 350, 8, 72, 13},
    {CONTROL(CheckBox4), 1, 400, 24, 177, 17},  {CONTROL(CheckBox3), 1, 400, 40, 121, 17},
    {CONTROL(CheckBox1), 1, 220, 16, 65, 17},   {CONTROL(CheckBox2), 1, 220, 32, 65, 17},
    {CONTROL(Panel1), 1, 150, 2, 115, 55},      {CONTROL(SpeedButton5), 1, 30, 0, 23, 22},
    {CONTROL(SpeedButton6), 1, 30, 24, 23, 22},
};

// The parameter is the strip width handed to LayOut, so the results don't hang on the real screen.
class StripLayout : public ::testing::TestWithParam<int> {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

TEST_P(StripLayout, EveryControlSitsAtItsDesignedPlaceForTheScreenWidth) {
    const int W = GetParam();
    Form1->LayOut(W);
    EXPECT_EQ(Form1->Left(), 0);
    EXPECT_EQ(Form1->Top(), 0);
    EXPECT_EQ(Form1->Width(), W);
    EXPECT_EQ(Form1->Height(), 60);
    EXPECT_EQ(Form1->geometry(), QRect(0, 0, W, 60)) << "a borderless strip: outer and inner bounds agree";
    for (const Placement &p : kPlacements) {
        TControl *c = p.control(*Form1);
        int left = p.fromRight ? W - p.left : p.left;
        EXPECT_EQ(QRect(c->Left(), c->Top(), c->Width(), c->Height()), QRect(left, p.top, p.width, p.height))
            << p.name << " at W = " << W;
        // The bounds are relative to the parent widget, so they can be compared with the table
        // only if all controls share the same one.
        EXPECT_EQ(c->Widget()->parentWidget(), Form1->Client()) << p.name;
    }
}

// States the relation and not the numbers, so it still catches a change that moves only one of the
// two. At W = 1024 the edit runs from 624 to 649, which is where the arrows begin.
TEST_P(StripLayout, TheArrowsStayAgainstTheEditsRightEdgeWithItsHeight) {
    const int W = GetParam();
    Form1->LayOut(W);
    const TEdit &edit = *Form1->Edit1;
    const TUpDown &arrows = *Form1->UpDown1;
    EXPECT_EQ(arrows.Left(), edit.Left() + edit.Width());
    EXPECT_EQ(arrows.Top(), edit.Top());
    EXPECT_EQ(arrows.Height(), edit.Height());
}

// Qt must not pull the strip back onto a screen narrower than the width read
// at start-up, nor move it when it is shown (the offscreen screen is 800 wide).
TEST_P(StripLayout, ShowingTheStripKeepsTheLaidOutBounds) {
    const int W = GetParam();
    Form1->LayOut(W);
    Form1->Show();
    // Lets a move or resize that arrives late take effect before the bounds are read.
    QApplication::processEvents();
    EXPECT_EQ(Form1->geometry(), QRect(0, 0, W, 60));
    EXPECT_EQ(Form1->Panel1->Left(), W - 150);
}

// Both widths are above 785, where the placement table holds for every control on a single row.
INSTANTIATE_TEST_SUITE_P(ScreenWidths, StripLayout, ::testing::Values(1024, 1920));

// ---- at any scale ----

// A screen of `width` device pixels at a scale factor gives the toolkit
// width / ratio pixels to lay the strip out in.
struct Scale {
    int width;
    double ratio;
};

void PrintTo(const Scale &s, std::ostream *os) { *os << s.width << " at " << s.ratio; }

// A function and not a constant, because the controls exist only while a fixture's program does.
// The overlap test identifies controls by their index in this list.
std::vector<TControl *> StripControls() {
    return {Form1->SpeedButton1, Form1->SpeedButton2, Form1->SpeedButton3, Form1->SpeedButton4, Form1->SpeedButton7,
            Form1->StaticText1,  Form1->ComboBox1,    Form1->Button1,      Form1->Button2,      Form1->Edit1,
            Form1->UpDown1,      Form1->Label1,       Form1->CheckBox4,    Form1->CheckBox3,    Form1->CheckBox1,
            Form1->CheckBox2,    Form1->Panel1,       Form1->SpeedButton5, Form1->SpeedButton6};
}

QRect Bounds(const TControl *c) { return QRect(c->Left(), c->Top(), c->Width(), c->Height()); }

class StripAtAnyScale : public ::testing::TestWithParam<Scale> {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

// The stacked pairs of the design (the apply buttons, the overlay and key
// switches, the window switches) share a pixel row, as designed; no other
// two controls touch.
TEST_P(StripAtAnyScale, NoControlOverlapsAnotherOrLeavesTheStrip) {
    const std::vector<TControl *> controls = StripControls();
    // The full-width layout is measured first to learn which pairs may overlap. The pairs are kept
    // as indexes, so they can be looked up again after the strip is laid out anew.
    Form1->LayOut(1920);
    // Reads the bounds afresh at each call, so the same lambda serves both layouts. Controls that
    // merely share an edge, like the edit and its arrows, do not intersect.
    auto overlap = [&](std::size_t i, std::size_t j) { return Bounds(controls[i]).intersects(Bounds(controls[j])); };
    std::vector<std::pair<std::size_t, std::size_t>> designed;
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (overlap(i, j)) designed.emplace_back(i, j);
    // Each pair is 17 high but only 16 apart: Button1 covers rows 24 to 40 and Button2 starts at
    // 40. A different count means the design itself changed, and the exemptions below would no
    // longer be the intended ones.
    ASSERT_EQ(designed.size(), 3u);

    // The fraction is dropped: 1366 at 1.25 is 1092.8 and gives 1092.
    const int W = int(GetParam().width / GetParam().ratio);
    Form1->LayOut(W);
    const QRect strip(0, 0, W, Form1->Height());
    // One row of controls or two, nothing between.
    EXPECT_TRUE(Form1->Height() == 60 || Form1->Height() == 120) << Form1->Height();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect a = Bounds(controls[i]);
        EXPECT_TRUE(strip.contains(a)) << controls[i]->Widget()->metaObject()->className() << " at W = " << W;
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (std::find(designed.begin(), designed.end(), std::make_pair(i, j)) != designed.end()) continue;
            EXPECT_FALSE(overlap(i, j)) << controls[i]->Widget()->metaObject()->className() << " " << i << " and "
                                        << controls[j]->Widget()->metaObject()->className() << " " << j
                                        << " at W = " << W;
        }
    }
    // The designed width is 265. The box may give way on a narrow strip, but not below this.
    EXPECT_GE(Form1->ComboBox1->Width(), 150) << "the function list stays usable";
    EXPECT_LE(Form1->StaticText1->Widget()->sizeHint().width(), Form1->StaticText1->Width())
        << "the heading is not cut at W = " << W;
}

// From 785 pixels the strip is exactly as designed (the placements above);
// narrower, the left-hand controls still keep their places and the
// right-hand ones their distances from the right end, on the first row or
// 60 pixels lower on the second.
TEST_P(StripAtAnyScale, IsAsDesignedWhereverItFits) {
    const int W = int(GetParam().width / GetParam().ratio);
    Form1->LayOut(W);
    // The function list ends at 120 + 265 = 385, and the leftmost right-hand controls start at W -
    // 400. At W = 785 the two just meet, so from there on everything fits in one row.
    if (W >= 785) {
        EXPECT_EQ(Form1->Height(), 60);
    }
    // 0 with one row, 60 with two. Only the right-hand controls are moved down by it: with two
    // rows at W = 512, Edit1 is expected at 112, 60.
    const int down = Form1->Height() - 60;
    for (const Placement &p : kPlacements) {
        TControl *c = p.control(*Form1);
        const QRect designed(p.fromRight ? W - p.left : p.left, p.top + (p.fromRight ? down : 0), p.width, p.height);
        // Only the function list and the heading may become narrower. For them just the top left
        // corner is checked here; the overlap test sets the limits on their widths.
        if (W >= 785 || (c != Form1->ComboBox1 && c != Form1->StaticText1))
            EXPECT_EQ(Bounds(c), designed) << p.name << " at W = " << W;
        else
            EXPECT_EQ(Bounds(c).topLeft(), designed.topLeft()) << p.name << " narrows in place at W = " << W;
    }
}

// The widths to lay out in run from 512 to 1920. Three are below 785: 1024 at 1.5 (682), 1024 at 2
// (512) and 1366 at 2 (683).
INSTANTIATE_TEST_SUITE_P(Screens, StripAtAnyScale,
                         ::testing::Values(Scale{1024, 1}, Scale{1024, 1.25}, Scale{1024, 1.5}, Scale{1024, 2},
                                           Scale{1366, 1}, Scale{1366, 1.25}, Scale{1366, 1.5}, Scale{1366, 2},
                                           Scale{1920, 1}, Scale{1920, 1.25}, Scale{1920, 1.5}, Scale{1920, 2}));

// These tests don't call LayOut, so they see the controls as start-up left them.
class StripLook : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

TEST_F(StripLook, TheStripIsABorderlessWindowInTheButtonFaceColour) {
    EXPECT_TRUE(Form1->windowFlags() & Qt::FramelessWindowHint);
    // The role chooses the palette colour, and autoFillBackground has Qt fill the window with it.
    EXPECT_EQ(Form1->backgroundRole(), QPalette::Button);
    EXPECT_TRUE(Form1->autoFillBackground());
}

// DejaVu Sans (condensed) is the face that fits every caption; a fallback
// face would overrun the designed widths.
TEST_F(StripLook, CaptionsUseDejaVuSansElevenPixelsAndTheHeadingBoldThirteen) {
    for (TControl *c : std::initializer_list<TControl *>{Form1->Button1, Form1->CheckBox4, Form1->Label1, Form1->Panel1,
                                                         Form1->ComboBox1, Form1->Edit1}) {
        // QFontInfo tells which font is really in use, where QFont would only repeat the one asked
        // for. A missing DejaVu Sans therefore fails here.
        QFontInfo info(c->Widget()->font());
        EXPECT_EQ(info.family(), "DejaVu Sans") << c->Widget()->metaObject()->className();
        EXPECT_EQ(info.pixelSize(), 11);
    }
    QFontInfo heading(Form1->StaticText1->Widget()->font());
    EXPECT_EQ(heading.family(), "DejaVu Sans");
    EXPECT_EQ(heading.pixelSize(), 13);
    EXPECT_TRUE(heading.bold());
}

// The room the style leaves for a control's caption against what the caption
// needs in the control's own font.
QSize RoomFor(QWidget *w) {
    // Labels and the panel may use their whole area. For buttons the style is asked, because a
    // frame or the check square takes part of it.
    auto *button = qobject_cast<QAbstractButton *>(w);
    if (!button) return w->size();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // Check boxes and push buttons have different content areas; asking for the wrong one would
    // count the check square as room for text.
    auto element = qobject_cast<QCheckBox *>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents;
    return button->style()->subElementRect(element, &option, button).size();
}

QSize NeedOf(QWidget *w) {
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        QFontMetrics fm(button->font());
        return QSize(fm.horizontalAdvance(button->text()), fm.height());
    }
    // The label's size hint already includes its margins. Whatever gets past this line is measured
    // with Panel1's caption, so another kind of control needs a branch of its own.
    if (qobject_cast<QLabel *>(w)) return w->sizeHint();
    // the panel: its caption inside the single-line border
    QFontMetrics fm(w->font());
    // One border pixel on each side, hence 2 in both directions.
    return QSize(fm.horizontalAdvance(QString::fromStdString(Form1->Panel1->Caption())) + 2, fm.height() + 2);
}

TEST_F(StripLook, EveryCaptionFitsItsControl) {
    for (TControl *c : std::initializer_list<TControl *>{Form1->Button1, Form1->Button2, Form1->CheckBox1,
                                                         Form1->CheckBox2, Form1->CheckBox3, Form1->CheckBox4,
                                                         Form1->Label1, Form1->StaticText1, Form1->Panel1}) {
        QSize need = NeedOf(c->Widget()), room = RoomFor(c->Widget());
        EXPECT_LE(need.width(), room.width())
            << c->Widget()->metaObject()->className() << " " << c->Widget()->property("text").toString().toStdString();
        EXPECT_LE(need.height(), room.height()) << c->Widget()->metaObject()->className();
    }
}

TEST_F(StripLook, SpeedButtonsShowTheirPictureWithoutCaptionAndTakeNoFocus) {
    struct Case {
        TSpeedButton *button;
        const Glyph &glyph;
    } cases[] = {{Form1->SpeedButton1, FolderGlyph()},  {Form1->SpeedButton2, FolderGlyph()},
                 {Form1->SpeedButton3, FloppyGlyph()},  {Form1->SpeedButton4, FloppyGlyph()},
                 {Form1->SpeedButton7, UndoGlyph()},    {Form1->SpeedButton5, CrossGlyph()},
                 {Form1->SpeedButton6, MinimiseGlyph()}};
    for (const Case &c : cases) {
        auto *b = qobject_cast<QToolButton *>(c.button->Widget());
        // Stops the test here, since the lines below use the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->iconSize(), QSize(16, 16));
        QImage glyph = GlyphImage(c.glyph.pixels);
        EXPECT_EQ(glyph.size(), QSize(16, 16));
        // QImage's comparison also looks at the format, so the pixmap's image is converted first.
        // The icon's normal picture is the one fetched, so the buttons that start disabled are
        // compared in the same way.
        EXPECT_EQ(b->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32), glyph);
    }
}

// The controls that Tab reaches, in the order it reaches them, starting from
// the first focusable control of the strip.
std::vector<TControl *> TabChain() {
    // Also lists controls that Tab should pass by, so that one which wrongly takes focus shows up
    // in the result. A control absent from this list would be skipped silently.
    std::vector<TControl *> all = {Form1->Panel1,       Form1->SpeedButton1, Form1->SpeedButton2, Form1->SpeedButton3,
                                   Form1->SpeedButton4, Form1->SpeedButton5, Form1->SpeedButton6, Form1->ComboBox1,
                                   Form1->StaticText1,  Form1->CheckBox1,    Form1->CheckBox2,    Form1->CheckBox3,
                                   Form1->CheckBox4,    Form1->Edit1,        Form1->UpDown1,      Form1->Label1,
                                   Form1->Button1,      Form1->Button2,      Form1->SpeedButton7};
    // A control may be made of several widgets, such as a combo box with its line edit. This finds
    // the control a widget belongs to, or null if it belongs to none.
    auto owner = [&](QWidget *w) -> TControl * {
        for (TControl *c : all)
            if (c->Widget() == w || c->Widget()->isAncestorOf(w)) return c;
        return nullptr;
    };
    std::vector<TControl *> chain;
    QWidget *w = Form1->Client();
    // Qt's focus chain is a ring, so the walk ends when it is back at the client widget. The
    // counter stops it if that never happens.
    for (int guard = 0; guard < 1000; ++guard) {
        w = w->nextInFocusChain();
        if (w == Form1->Client()) break;
        TControl *c = owner(w);
        // The ring holds every widget, including those Tab skips: disabled ones and ones whose
        // policy lacks the Tab bit.
        if (!c || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
        // A control with several focusable widgets counts once, at the place of its first.
        if (std::find(chain.begin(), chain.end(), c) == chain.end()) chain.push_back(c);
    }
    // The walk may enter the ring in the middle of the order, so the result is turned to begin at
    // the function list: Button1, Button2, ComboBox1, CheckBox1 becomes ComboBox1, CheckBox1,
    // Button1, Button2. Without ComboBox1 the chain stays as found, and the comparison fails.
    auto first = std::find(chain.begin(), chain.end(), Form1->ComboBox1);
    std::rotate(chain.begin(), first == chain.end() ? chain.begin() : first, chain.end());
    return chain;
}

TEST_F(StripLook, TabWalksTheControlsInTheirDesignedOrder) {
    // The arrows beside the edit are not a stop of their own, and neither are the speed buttons.
    std::vector<TControl *> expected = {Form1->ComboBox1, Form1->CheckBox1, Form1->CheckBox2, Form1->CheckBox3,
                                        Form1->CheckBox4, Form1->Edit1,     Form1->Button1,   Form1->Button2};
    EXPECT_EQ(TabChain(), expected);
}
}  // namespace
