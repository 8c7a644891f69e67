// The strip's controls in use: the window switches and their windows, the
// transparency setting, the function list, close and minimise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {
// Counts the real show and hide events a window gets.
class VisibilityCount : public QObject {
public:
    // The filter is installed on the window itself, so the window has to outlive the counter. In
    // these tests it does, because the counter is a local and goes before the fixture's program.
    explicit VisibilityCount(QWidget *window) : window_(window) { window->installEventFilter(this); }
    ~VisibilityCount() override { window_->removeEventFilter(this); }
    int shows = 0, hides = 0;
    // Events that come from the window system are spontaneous and left out, so only the program's
    // own showing and hiding counts. Returning false passes each event on, and the window behaves
    // as if nobody were watching.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) ++shows;
        if (event->type() == QEvent::Hide && !event->spontaneous()) ++hides;
        return false;
    }

private:
    QWidget *window_;
};

// A fresh directory and program for each test. The directory is declared first because the program
// is built from its path, and so it is also destroyed last.
class Strip : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

// One row ties a check box to the window it controls. The table is built before any form exists,
// so it holds a member pointer and a function that are resolved only when a test runs.
struct Switch {
    const char *name;
    TCheckBox *TForm1::*box;
    TForm *(*window)();
};
const Switch kSwitches[] = {
    {"CheckBox1 / Form2", &TForm1::CheckBox1, [] { return static_cast<TForm *>(Form2); }},
    {"CheckBox2 / Form3", &TForm1::CheckBox2, [] { return static_cast<TForm *>(Form3); }},
};

// gtest finds this by its name and argument type, and prints the row's name instead of its raw
// bytes.
void PrintTo(const Switch &s, std::ostream *os) { *os << s.name; }

class WindowSwitch : public ::testing::TestWithParam<Switch> {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
    TCheckBox &Box() { return *(Form1->*GetParam().box); }
    TForm &Window() { return *GetParam().window(); }
};

TEST_P(WindowSwitch, TickingShowsTheWindowOnceAndUntickingHidesItOnce) {
    VisibilityCount count(&Window());
    // Without a position QTest clicks the middle of the widget. This point is near the left edge
    // and about half way down.
    QTest::mouseClick(Box().Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(Box().Checked());
    EXPECT_TRUE(Window().isVisible()) << "also without a picture in it";
    // One show event, not two: the tick and the window's showing act on each other, and that must
    // not go round again.
    EXPECT_EQ(count.shows, 1);
    QTest::mouseClick(Box().Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_FALSE(Box().Checked());
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(count.hides, 1);
}

// The opposite direction to the test above: the window changes first and the check box has to
// follow.
TEST_P(WindowSwitch, TheWindowsOwnShowAndCloseTickAndUntickTheSwitch) {
    VisibilityCount count(&Window());
    Window().Show();  // as opening a picture does
    EXPECT_TRUE(Box().Checked());
    EXPECT_EQ(count.shows, 1) << "the switch's handler finds the window shown already";
    Window().close();  // its own close button
    EXPECT_FALSE(Box().Checked());
    EXPECT_FALSE(Window().isVisible());
    // Unticking the box in answer to the close must not bring a second hide event.
    EXPECT_EQ(count.hides, 1);
}

// gtest allows only letters, digits and underscores in these names, so the row's own name with its
// slash can't serve. Indexes after 0 all give "Window2", so a third row would need a name of its
// own, as duplicates are refused.
INSTANTIATE_TEST_SUITE_P(Switches, WindowSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto &info) { return std::string(info.index == 0 ? "Window1" : "Window2"); });

// ---- transparency ----

TEST_F(Strip, ArrowKeysInTheEditStepTheTransparencyBetweenZeroAndHundredWithoutWrapping) {
    QLineEdit *edit = Form1->Edit1->LineEdit();
    struct Step {
        Qt::Key key;
        int presses;
        // The position after the whole step, counted on from the start value 50: 50 + 1 = 51, 51 +
        // 49 = 100, then three more presses change nothing. The single presses after each bound
        // (99 and 1) show that surplus presses are not stored up.
        int position;
    } steps[] = {{Qt::Key_Up, 1, 51},   {Qt::Key_Up, 49, 100}, {Qt::Key_Up, 3, 100}, {Qt::Key_Down, 1, 99},
                 {Qt::Key_Down, 99, 0}, {Qt::Key_Down, 2, 0},  {Qt::Key_Up, 1, 1}};
    for (const Step &s : steps) {
        for (int i = 0; i < s.presses; ++i) QTest::keyClick(edit, s.key);
        EXPECT_EQ(Form1->UpDown1->Position(), s.position);
        EXPECT_EQ(Form1->Edit1->Text(), std::to_string(s.position));
    }
}

TEST_F(Strip, TheArrowButtonsStopAtTheBounds) {
    QList<QToolButton *> arrows = Form1->UpDown1->Widget()->findChildren<QToolButton *>();
    ASSERT_EQ(arrows.size(), 2);
    // The order in which Qt lists the children is not relied on; the button with the smaller y is
    // the upper one.
    QToolButton *up = arrows[0]->y() < arrows[1]->y() ? arrows[0] : arrows[1];
    QToolButton *down = up == arrows[0] ? arrows[1] : arrows[0];
    // From 50, fifty clicks reach 100 and two more must do nothing. On the way down a hundred
    // reach 0 and one is surplus.
    for (int i = 0; i < 52; ++i) QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(Form1->UpDown1->Position(), 100);
    EXPECT_EQ(Form1->Edit1->Text(), "100");
    for (int i = 0; i < 101; ++i) QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(Form1->UpDown1->Position(), 0);
    EXPECT_EQ(Form1->Edit1->Text(), "0");
}

TEST_F(Strip, TheTransparencyEditTakesNoTyping) {
    QLineEdit *edit = Form1->Edit1->LineEdit();
    QTest::keyClicks(edit, "7");
    // Backspace removes the character before the cursor and Delete the one after it, so wherever
    // the cursor stands in "50" at least one of them would change an editable text.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(Form1->Edit1->Text(), "50");
    EXPECT_EQ(Form1->UpDown1->Position(), 50);
}

// ---- the function list ----

class FunctionList : public Strip {
protected:
    void SetUp() override {
        for (const char *name : {"Invert", "Blur", "Инверсия"}) Form1->ComboBox1->Items().Add(name);
    }
    QComboBox *Combo() { return Form1->ComboBox1->Combo(); }
    // Types the text key by key (Cyrillic too), then presses Enter.
    void Type(const char *text) {
        // The line edit inserts the event's text, so the key code may stay unknown. Each QChar is
        // one UTF-16 unit, which is enough for Cyrillic, but a character made of two units would
        // arrive in halves.
        for (QChar c : QString::fromUtf8(text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Combo()->lineEdit(), &press);
        }
        QTest::keyClick(Combo()->lineEdit(), Qt::Key_Return);
    }
};

// A plain QComboBox makes the first item added to an empty list current, which would put "Invert"
// in the text.
TEST_F(FunctionList, FillingTheListLeavesTheTextEmpty) {
    EXPECT_EQ(Form1->ComboBox1->Text(), "");
    EXPECT_EQ(Combo()->currentIndex(), -1);
}

TEST_F(FunctionList, TypedTextIsKeptAsTypedAndNotAddedToTheList) {
    // In turn: a name not in the list, the beginning of "Invert", a difference in case only, and a
    // trailing space.
    const char *typed[] = {"Нет такой", "Inv", "invert", "Blur "};
    for (const char *text : typed) {
        Combo()->lineEdit()->clear();
        Type(text);
        EXPECT_EQ(Form1->ComboBox1->Text(), text) << "no completion, no case folding";
        // Type ends with Enter, which under QComboBox's other insert policies could add the text
        // as a fourth item.
        EXPECT_EQ(Form1->ComboBox1->Items().Count(), 3);
    }
}

TEST_F(FunctionList, APickedNameBecomesTheText) {
    Combo()->setCurrentIndex(2);
    EXPECT_EQ(Form1->ComboBox1->Text(), "Инверсия");
    // A sorted list would have "Blur" first.
    EXPECT_EQ(Form1->ComboBox1->Items()[0], "Invert") << "kept in the order added";
}

TEST_F(FunctionList, TheDroppedDownListShowsEightRows) {
    // Twenty more names make 23, so the list has more rows than it may show at once.
    for (int i = 0; i < 20; ++i) Form1->ComboBox1->Items().Add(std::to_string(i).append(" F"));
    Form1->Show();
    Combo()->showPopup();
    QAbstractItemView *view = Combo()->view();
    EXPECT_EQ(Combo()->maxVisibleItems(), 8);
    EXPECT_EQ(view->sizeHintForRow(0), 13);
    // Whole rows only: eight rows of 13 pixels take 104, and any height up to 116 still gives 8.
    int rows = view->viewport()->height() / view->sizeHintForRow(0);
    EXPECT_EQ(rows, 8);
    Combo()->hidePopup();
}

// ---- close and minimise ----

TEST_F(Strip, TheCloseButtonEndsTheProgramAlsoWhilePictureWindowsAreShown) {
    // With both picture windows open, hiding the strip alone would not be the last window closing,
    // and Qt would keep the event loop running.
    Form1->Show();
    Form2->Show();
    Form3->Show();
    // The click waits for the loop to start, since asking Qt to exit before exec has no effect.
    QTimer::singleShot(0, [] { Form1->SpeedButton5->Click(); });
    QObject limit;  // the time limit goes with the test, not into the next one
    QTimer::singleShot(5000, &limit, [] { QCoreApplication::exit(99); });  // a hang would end here
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(Strip, MinimiseTakesTheStripAndEveryShownPictureWindowDownTogether) {
    Form1->Show();
    Form2->Show();
    Form1->SpeedButton6->Click();
    QApplication::processEvents();
    EXPECT_TRUE(Form1->isMinimized());
    // Form2 was shown and Form3 was not, so one run covers both cases, for the windows and for
    // their switches.
    EXPECT_TRUE(Form2->isMinimized());
    EXPECT_FALSE(Form3->isVisible()) << "a hidden window stays hidden";
    EXPECT_TRUE(Form1->CheckBox1->Checked()) << "minimised is not hidden";
    EXPECT_FALSE(Form1->CheckBox2->Checked());
}

TEST_F(Strip, StartsWithItsDesignedContentsAndStates) {
    // The buttons with the floppy and undo pictures (3, 4 and 7) start disabled, the others
    // enabled.
    struct Enabled {
        TSpeedButton *button;
        bool enabled;
    } buttons[] = {{Form1->SpeedButton1, true},  {Form1->SpeedButton2, true},  {Form1->SpeedButton3, false},
                   {Form1->SpeedButton4, false}, {Form1->SpeedButton7, false}, {Form1->SpeedButton5, true},
                   {Form1->SpeedButton6, true}};
    for (const auto &b : buttons) EXPECT_EQ(b.button->Enabled(), b.enabled);
    struct Caption {
        std::string actual;
        const char *expected;
    } captions[] = {{Form1->StaticText1->Caption(), "Доступные функции:"},
                    {Form1->Button1->Caption(), "Применить к окну 1"},
                    {Form1->Button2->Caption(), "Применить к окну 2"},
                    {Form1->Label1->Caption(), "Прозрачность"},
                    {Form1->CheckBox4->Caption(), "Использовать цветовой ключ"},
                    {Form1->CheckBox3->Caption(), "Режим наложения"},
                    {Form1->CheckBox1->Caption(), "Окно 1"},
                    {Form1->CheckBox2->Caption(), "Окно 2"},
                    {Form1->Panel1->Caption(), "R:255 G:255 B:255:"},
                    {Form1->Edit1->Text(), "50"},
                    {Form1->ComboBox1->Text(), ""}};
    for (const auto &c : captions) EXPECT_EQ(c.actual, c.expected);
    for (TCheckBox *box : {Form1->CheckBox1, Form1->CheckBox2, Form1->CheckBox3, Form1->CheckBox4})
        EXPECT_FALSE(box->Checked()) << box->Caption();
    // The caption reads 255 for all three parts, yet the colour at the start is clNone and not
    // white.
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
    EXPECT_TRUE(Form1->Edit1->LineEdit()->isReadOnly());
    EXPECT_EQ(Form1->UpDown1->Position(), 50);
    EXPECT_EQ(Form1->UpDown1->Min(), 0);
    EXPECT_EQ(Form1->UpDown1->Max(), 100);
    QComboBox *combo = Form1->ComboBox1->Combo();
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
    // Having no completer keeps typed text from being filled in, and NoInsert keeps Enter from
    // adding it to the list.
    EXPECT_EQ(combo->completer(), nullptr);
}
}  // namespace
