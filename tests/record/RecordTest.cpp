// The recorder through the program's own handlers: each action of a user
// becomes the one kartina-batch step that does it again, and a recorded
// session replayed by the batch tool writes byte for byte the files the user
// saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "platform/graphics/Jpeg.h"
#include "record/Recorder.h"
#include "record/StepWords.h"
#include "tests/batch/BatchProcess.h"
#include "tests/support/TestProgram.h"
#include "ui/Conveniences.h"
#include "ui/Recording.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "plugins/UseDll.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 20, H = 15;
// Red depends only on the column and green only on the row, so no two pixels are alike and a
// shifted or flipped picture shows. Nothing overflows a channel: at most red is 10 + 9 * 19 = 181,
// green 10 + 13 * 14 = 192, blue 77 + 49 = 126.
TColor Pattern(int x, int y) { return RGB(10 + 9 * x, 10 + 13 * y, 77 + x * y % 50); }

// A file that can't be opened gives an empty list, the same as an empty file, so callers that care
// check the size first.
std::vector<std::string> LinesOf(const fs::path &file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Binary mode keeps the bytes as they are on disk. A missing file comes back as an empty string,
// not as an error.
std::string BytesOf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WritePictureFile(const fs::path &file) {
    std::unique_ptr<TBitmap> picture(MakePicture(W, H, Pattern));
    picture->SaveToFile(file.string());
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// word is not expanded again and the loop ends. The searched word must not be empty, or a match
// would be found without end.
std::string Replace(std::string text, const std::string &what, const std::string &with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The user's hand on the windows: each goes through the handler the window
// system would call.
void Press(int window, TMouseButton button, int x, int y) {
    // Any number other than 1 means window 2; there is no range check, here or in the release
    // below.
    if (window == 1)
        Form2->Image1MouseDown(nullptr, button, {}, x, y);
    else
        Form3->Image2MouseDown(nullptr, button, {}, x, y);
}
void Release(int window, TMouseButton button, int x, int y) {
    if (window == 1)
        Form2->Image1MouseUp(nullptr, button, {}, x, y);
    else
        Form3->Image2MouseUp(nullptr, button, {}, x, y);
}
// One move, straight to the end point, stands for the whole path. The move is sent even when both
// points are equal, which is how the tests make a plain click.
void Drag(int window, int x1, int y1, int x2, int y2) {
    Press(window, TMouseButton::mbLeft, x1, y1);
    if (window == 1)
        Form2->Image1MouseMove(nullptr, {}, x2, y2);
    else
        Form3->Image2MouseMove(nullptr, {}, x2, y2);
    Release(window, TMouseButton::mbLeft, x2, y2);
}
// A window switch clicked as the user clicks it.
void ClickSwitch(int window) {
    // click() flips the box and emits its signals as a real click does, so the result depends on
    // the state before it. The cast is unchecked and relies on the widget being a QCheckBox.
    static_cast<QCheckBox *>((window == 1 ? Form1->CheckBox1 : Form1->CheckBox2)->Widget())->click();
}
// Only queues the answer; call it before the click that opens the dialog.
void ChooseFile(RecordingResponder &r, const std::string &path) { r.fileAnswers.push_back(FileDialogAnswer{path, 1}); }

// The shipped modules, copied into a folder of the test's own before the
// program starts.
const fs::path &WithShippedModules(const TempDir &dir) {
    CopyShippedModules(dir.Path());
    return dir.Path();
}

class RecorderTest : public ::testing::Test {
protected:
    // The helper runs while the argument for the program is evaluated, so the module files are in
    // place before the program's constructor starts.
    RecorderTest() : program(WithShippedModules(modules)) {}
    // Runs before the members are destroyed, so the recording ends while the program and the
    // folder holding its file still exist, even when an ASSERT left the test early. Tests may have
    // stopped the recording already; stopping twice is expected to work.
    ~RecorderTest() override { StopRecording(); }

    // A failed ASSERT here leaves only this helper: the test is marked as failed, but its body
    // runs on.
    void Record() {
        std::string reason;
        ASSERT_TRUE(StartRecording(recording.string(), ProgramOptions{}, reason)) << reason;
    }
    // The lines after the first, which says how to replay.
    std::vector<std::string> Steps() const {
        // The check keeps erase off an empty list, which would be undefined. It also means that a
        // missing file and a file with no steps both give an empty result.
        std::vector<std::string> lines = LinesOf(recording);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    std::string Dir() const { return files.Path().string(); }

    // The declaration order matters: modules must exist before program, which is built from its
    // path, and files before recording, which is made from its path. Destruction runs the other
    // way, so the program goes before either folder is removed.
    TempDir modules;
    TempDir files;
    TestProgram program;
    fs::path recording = files.Path() / "session.steps";
};

// ---- one action, the lines it writes ----

struct ActionCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits without
    // blanks.
    const char *label;
    // Runs with the recording on. It queues the dialog answers it needs in the responder before it
    // triggers the handler that asks.
    std::function<void(RecordingResponder &, const std::string &dir)> act;
    std::vector<std::string> lines;  // DIR stands for the test's folder
};

// GoogleTest finds this by argument lookup and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const ActionCase &c, std::ostream *os) { *os << c.label; }

class RecordedAction : public RecorderTest, public ::testing::WithParamInterface<ActionCase> {};

// Both windows hold a picture before the recording starts; the file is read
// while the recording is still under way, so every line must already be in
// it, not in a buffer.
TEST_P(RecordedAction, WritesTheStepThatDoesItAgain) {
    const ActionCase &c = GetParam();
    PutPicture(1, MakePicture(W, H, Pattern), files.File("one.bmp"));
    PutPicture(2, MakePicture(W, H, Pattern), files.File("two.bmp"));
    Form2->Show();
    Form3->Show();
    Form1->SpeedButton3->SetEnabled(true);  // as an open leaves them
    Form1->SpeedButton4->SetEnabled(true);
    // Started only now, so that none of the preparation above can add a line.
    Record();
    c.act(program.responder, Dir());
    std::vector<std::string> expected;
    // The folder's name is known only at run time, hence the placeholder. The path is put in as it
    // stands, without quoting, so the expected lines hold only if the temporary folder's path
    // needs no quotes itself.
    for (const std::string &line : c.lines) expected.push_back(Replace(line, "DIR", Dir()));
    // Compares the whole list, so a surplus line or a wrong order fails just as a missing line
    // does.
    EXPECT_EQ(Steps(), expected);
}

const TMouseButton Left = TMouseButton::mbLeft, Right = TMouseButton::mbRight, Middle = TMouseButton::mbMiddle;

INSTANTIATE_TEST_SUITE_P(
    Actions, RecordedAction,
    ::testing::Values(
        ActionCase{"OpenNamesTheChosenFileQuoted",
                   [](RecordingResponder &r, const std::string &dir) {
                       // A blank forces single quotes around the word. A quote inside is written
                       // by closing the quotes, adding an escaped quote and opening them again:
                       // 'c' becomes '\''c'\'', with each backslash doubled in the C++ literal
                       // below.
                       const std::string name = dir + "/a b 'c' кот.bmp";
                       WritePictureFile(name);
                       ChooseFile(r, name);
                       Form1->SpeedButton2->Click();
                   },
                   {"open2 'DIR/a b '\\''c'\\'' кот.bmp'"}},
        ActionCase{"AFileNamedRelativelyIsRecordedInFull",
                   [](RecordingResponder &, const std::string &dir) {
                       WritePictureFile(dir + "/rel.bmp");
                       // The current folder belongs to the whole process, so it is put back at
                       // once; otherwise later tests would run in a temporary folder that is
                       // removed with this one.
                       const fs::path before = fs::current_path();
                       fs::current_path(dir);
                       OpenFileIntoWindow(1, "rel.bmp");
                       fs::current_path(before);
                   },
                   {"open1 DIR/rel.bmp"}},
        ActionCase{"AnOpenThatShowsItsWindowIsTheOpenAlone",
                   [](RecordingResponder &r, const std::string &dir) {
                       // Hiding the window from code is not a user's action and must leave no
                       // line, unlike the close in the case further down. The open then shows the
                       // window again, and that must not add a "window2 on".
                       Form3->Hide();
                       WritePictureFile(dir + "/x.bmp");
                       ChooseFile(r, dir + "/x.bmp");
                       Form1->SpeedButton2->Click();
                   },
                   {"open2 DIR/x.bmp"}},
        ActionCase{"TheWindowSwitchesAsClicked",
                   [](auto &, auto &) {
                       // Both windows are visible at the start, so the first click on each switch
                       // turns it off; the second click on window 1 turns it on again.
                       ClickSwitch(1);
                       ClickSwitch(1);
                       ClickSwitch(2);
                   },
                   {"window1 off", "window1 on", "window2 off"}},
        ActionCase{"AWindowClosedByItsFrame", [](auto &, auto &) { Form3->close(); }, {"window2 off"}},
        ActionCase{"ACancelledOpenWritesNothing",
                   [](RecordingResponder &r, const std::string &) {
                       r.fileAnswers.push_back(std::nullopt);
                       Form1->SpeedButton1->Click();
                       // Shows that the dialog was really asked for. Without this, a button that
                       // did nothing would pass too, as no lines are expected.
                       EXPECT_EQ(r.fileRequests.size(), 1u);
                   },
                   {}},
        ActionCase{"ADragKeepsItsCornersInDragOrder", [](auto &, auto &) { Drag(2, 12, 9, 2, 1); },
                   {"drag2 12 9 2 1"}},
        ActionCase{"ADragWithinTheClickToleranceIsStillTheDrag", [](auto &, auto &) { Drag(1, 3, 3, 5, 4); },
                   {"drag1 3 3 5 4"}},
        ActionCase{"APressAndReleaseAtOnePointIsAClick", [](auto &, auto &) { Drag(1, 7, 7, 7, 7); },
                   {"click1 7 7"}},
        ActionCase{"AtTwiceTheSizeTheDragIsInPicturePixels",
                   [](auto &, auto &) {
                       // These events go to the widget itself, so the conversion from screen to
                       // picture pixels is part of the test. Positions are halved and rounded
                       // down: (5, 3) gives 2 1, (25, 21) gives 12 10, and the right click at (9,
                       // 9) gives 4 4.
                       Form2->Image1->SetZoom(2.0);
                       QWidget *image = Form2->Image1->Widget();
                       QTest::mousePress(image, Qt::LeftButton, {}, QPoint(5, 3));
                       QTest::mouseMove(image, QPoint(25, 21));
                       QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(25, 21));
                       QTest::mouseClick(image, Qt::RightButton, {}, QPoint(9, 9));
                   },
                   {"drag1 2 1 12 10", "click1 4 4 right"}},
        ActionCase{"AReleaseOutsideThePicture", [](auto &, auto &) { Drag(1, 4, 4, -6, 40); },
                   {"drag1 4 4 -6 40"}},
        ActionCase{"ARightPressPicksAndItsReleaseIsNothing",
                   [](auto &, auto &) {
                       // The right button's step is complete with the press, so the release must
                       // not add a second click or a drag.
                       Press(1, Right, 4, 2);
                       Release(1, Right, 4, 2);
                   },
                   {"click1 4 2 right"}},
        ActionCase{"AMiddlePressOutsideOverlayModeIsNothing",
                   [](auto &, auto &) {
                       Press(2, Middle, 4, 2);
                       Release(2, Middle, 4, 2);
                   },
                   {}},
        ActionCase{"TheColourDialogAccepted",
                   [](RecordingResponder &r, const std::string &) {
                       r.colorAnswers.push_back(RGB(1, 2, 250));
                       Form1->Panel1DblClick(nullptr);
                   },
                   {"color 1 2 250"}},
        ActionCase{"TheColourDialogCancelled",
                   [](RecordingResponder &r, const std::string &) {
                       r.colorAnswers.push_back(std::nullopt);
                       Form1->Panel1DblClick(nullptr);
                   },
                   {}},
        ActionCase{"TheFunctionIsNamedBeforeTheFirstApplyOnly",
                   [](auto &, auto &) {
                       // Setting the text alone writes nothing; the name goes out with the next
                       // apply, and only if it differs from the last one written. Three applies
                       // therefore give two function lines, and apply2 relies on the name written
                       // before apply1.
                       Form1->ComboBox1->SetText("Инверсия");
                       Form1->Button1->Click();
                       Form1->Button2->Click();
                       Form1->ComboBox1->SetText("Сепия");
                       Form1->Button1->Click();
                   },
                   {"function Инверсия", "apply1", "apply2", "function Сепия", "apply1"}},
        ActionCase{"AnApplyWithAnEmptyListIsNothing", [](auto &, auto &) { Form1->Button1->Click(); }, {}},
        ActionCase{"Undo",
                   [](auto &, auto &) {
                       Form1->ComboBox1->SetText("Инверсия");
                       Form1->Button2->Click();
                       Form1->SpeedButton7->Click();
                       Form1->SpeedButton7->Click();  // disabled again: nothing
                   },
                   {"function Инверсия", "apply2", "undo"}},
        ActionCase{"TheTransparencyArrows",
                   [](auto &, auto &) {
                       // Each step records the value reached, not the change: from 50 up to 51,
                       // then down to 50 and 49.
                       Form1->UpDown1->StepUp();
                       Form1->UpDown1->StepDown();
                       Form1->UpDown1->StepDown();
                   },
                   {"transparency 51", "transparency 50", "transparency 49"}},
        ActionCase{"TheColourKey",
                   [](auto &, auto &) {
                       Form1->CheckBox4->SetChecked(true);
                       Form1->CheckBox4->SetChecked(false);
                   },
                   {"key on", "key off"}},
        ActionCase{"OverlayModeAndAMixWithEachButton",
                   [](auto &, auto &) {
                       // In this mode the press alone makes the step. The left button is the
                       // default and gets no word, and a point outside the picture, here x = -1,
                       // is written unclamped.
                       Form1->CheckBox3->SetChecked(true);
                       Press(1, Middle, 2, 3);
                       Release(1, Middle, 2, 3);
                       Press(1, Left, -1, 5);
                       Release(1, Left, -1, 5);  // ignored in overlay mode
                       Drag(2, 1, 1, 9, 9);      // window 2 ignores the mouse
                       Form1->CheckBox3->SetChecked(false);
                   },
                   {"overlay on", "click1 2 3 middle", "click1 -1 5", "overlay off"}},
        ActionCase{"OverlayModeRefusedWritesNothing",
                   [](RecordingResponder &r, const std::string &) {
                       // Overlay mode needs both pictures, so emptying the second makes the
                       // program refuse with one message box. The attempted switch must leave
                       // neither "overlay on" nor "overlay off".
                       ClearPicture(Picture2);
                       Form1->CheckBox3->SetChecked(true);
                       EXPECT_EQ(r.boxes.size(), 1u);
                   },
                   {}},
        ActionCase{"ASaveNamesTheFileWithItsAddedExtension",
                   [](RecordingResponder &r, const std::string &dir) {
                       ChooseFile(r, dir + "/out");
                       Form1->SpeedButton3->Click();
                   },
                   {"save1 DIR/out.bmp"}},
        ActionCase{"AReplaceAnsweredNoWritesNothing",
                   [](RecordingResponder &r, const std::string &dir) {
                       // The name chosen below lacks the extension, so the question comes up only
                       // if the program completes it to old.bmp before looking for an existing
                       // file.
                       WritePictureFile(dir + "/old.bmp");
                       ChooseFile(r, dir + "/old");
                       r.boxAnswers.push_back(mrNo);
                       Form1->SpeedButton4->Click();
                       EXPECT_EQ(r.boxes.size(), 1u);  // the question was asked
                   },
                   {}},
        ActionCase{"AnUnsupportedFormatWritesNothing",
                   [](RecordingResponder &r, const std::string &dir) {
                       ChooseFile(r, dir + "/out.png");
                       Form1->SpeedButton3->Click();
                       EXPECT_EQ(r.boxes.size(), 1u);  // the format's error box
                   },
                   {}},
        ActionCase{"ACancelledSaveWritesNothing",
                   [](RecordingResponder &r, const std::string &) {
                       r.fileAnswers.push_back(std::nullopt);
                       Form1->SpeedButton3->Click();
                       EXPECT_EQ(r.fileRequests.size(), 1u);
                   },
                   {}},
        ActionCase{"Reload", [](auto &, auto &) { Form1->ReloadModules(); }, {"reload"}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(RecorderTest, TheFirstLineSaysHowToReplay) {
    Record();
    const std::vector<std::string> lines = LinesOf(recording);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a plain "begins with"
    // test.
    EXPECT_EQ(lines[0].rfind("# ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("kartina-batch --steps-from " + recording.string()), std::string::npos) << lines[0];
}

TEST_F(RecorderTest, NothingIsWrittenOnceItStops) {
    Record();
    StopRecording();
    // This same step writes a transparency line while a recording is on, so an empty result here
    // comes from the stop.
    Form1->UpDown1->StepUp();
    EXPECT_TRUE(Steps().empty());
    EXPECT_FALSE(IsRecording());
}

// Ctrl+Shift+R's way in: a save dialog asks for the file; the strip shows
// the recording in its tooltip and leaves every caption as it was.
TEST_F(RecorderTest, TheKeyAsksForTheFileAndTheStripShowsIt) {
    // The key is pressed four times in all: the dialog is cancelled, then given a folder that does
    // not exist, then a good path, and the last press stops the recording.
    const std::string caption1 = Form2->Caption(), caption2 = Form3->Caption(), strip = Form1->Caption();
    program.responder.fileAnswers.push_back(std::nullopt);
    ToggleRecording();
    EXPECT_FALSE(IsRecording());
    ChooseFile(program.responder, files.File("no such folder/a.steps"));
    ToggleRecording();
    EXPECT_FALSE(IsRecording());
    // Exactly one box after two failed starts: the cancelled dialog must stay silent, and only the
    // unusable path reports an error.
    ASSERT_EQ(program.responder.boxes.size(), 1u);
    EXPECT_NE(program.responder.boxes[0].text.find("Не удалось начать запись"), std::string::npos);
    ChooseFile(program.responder, recording.string());
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    ASSERT_FALSE(program.responder.fileRequests.empty());
    EXPECT_TRUE(program.responder.fileRequests.back().save);
    EXPECT_EQ(program.responder.fileRequests.back().title, "Записать действия в файл");
    EXPECT_NE(Form1->toolTip().toStdString().find(recording.string()), std::string::npos);
    EXPECT_EQ(Form2->Caption(), caption1);
    EXPECT_EQ(Form3->Caption(), caption2);
    EXPECT_EQ(Form1->Caption(), strip);
    // Stopping asks for no file, so no answer is queued. No action was made in between, which is
    // why the file holds just its first line.
    ToggleRecording();
    EXPECT_FALSE(IsRecording());
    EXPECT_TRUE(Form1->toolTip().isEmpty());
    EXPECT_EQ(LinesOf(recording).size(), 1u);
}

// The replay line names the run's --modules folder however the recording
// started, so the replay loads the same modules: with --record at start, and
// with Ctrl+Shift+R in a run started with --modules (whose line once lacked it).
TEST(ReplayLine, NamesTheRunsModuleFolderHoweverTheRecordingStarts) {
    // Builds its own program instead of using the fixture, because the options must be set before
    // the program starts.
    TempDir modules, files;
    ProgramOptions options;
    options.modulesDir = modules.Path().string();
    options.moduleFolders = ModuleFolders(options.modulesDir, false);
    TestProgram program(options);
    // The expected text ends before the steps file's name, the only part in which the two
    // recordings differ. The folder goes through StepsFileWord, so the comparison also holds for a
    // path that needs quotes.
    const std::string replay = "# Kartina recording; replay it with: kartina-batch --modules " +
                               StepsFileWord(options.modulesDir).value() + " --steps-from ";
    std::string reason;
    // The first recording starts directly with the program's options; the second below goes
    // through the key's handler, which has to find the options by itself.
    ASSERT_TRUE(StartRecording(files.File("start.steps"), Form1->Options(), reason)) << reason;
    StopRecording();
    ChooseFile(program.responder, files.File("key.steps"));
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    StopRecording();
    for (const char *name : {"start.steps", "key.steps"}) {
        const std::vector<std::string> lines = LinesOf(files.File(name));
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0].substr(0, replay.size()), replay) << name;
    }
}

// A program killed outright (no handler, no exit code of its own) leaves
// every step it recorded in the file.
TEST_F(RecorderTest, AKilledProgramLosesNoRecordedStep) {
    // The child gets a copy of the running program, while the file it writes is shared with the
    // parent through the disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string reason;
        // _exit ends the child without running destructors, which would remove the folders the
        // parent still needs, and without returning into the test runner. The codes 3 and 4 tell a
        // failed start from a kill that did not work.
        if (!StartRecording(recording.string(), ProgramOptions{}, reason)) _exit(3);
        RecordUndo();
        RecordSelection(2, 1, 2, 3, 4);
        // SIGKILL can't be caught, so nothing gets flushed on the way out; a line still in the
        // process's own buffer would be lost.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit of the child, with code 3 or 4, fails here and shows the raw status.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(Steps(), (std::vector<std::string>{"undo", "drag2 1 2 3 4"}));
}

// Names with blanks, quotes, Cyrillic letters, shell characters and control
// bytes come back from a steps line as they were written.
TEST(StepsFileWord, EveryNameALineCanHoldReadsBackAsItWas) {
    for (const std::string name : {"plain.bmp", "a b.bmp", "it's.jpg", "\"q\".bmp", "back\\slash", "#hash.bmp",
                                   "кот и пёс.jpg", "$HOME `x` *.bmp", "tab\there", "cr\rin", "'", ""}) {
        auto word = StepsFileWord(name);
        ASSERT_TRUE(word) << name;
        // The word is placed behind a command as in a real line, so the check also covers that the
        // name stays one word: "a b.bmp" must give two words in all, not three.
        auto words = SplitStepWords("open1 " + *word);
        ASSERT_TRUE(words) << *word;
        EXPECT_EQ(*words, (std::vector<std::string>{"open1", name})) << *word;
    }
    // A line break would end the step in the middle of the name, so there is no word for such a
    // name, and the caller gets an empty result.
    EXPECT_FALSE(StepsFileWord("line\nend"));
    // The explicit length of 8 keeps the zero byte and what follows; built from the literal alone,
    // the string would stop at "nul".
    EXPECT_FALSE(StepsFileWord(std::string("nul\0byte", 8)));
}

// ---- a whole session, recorded and replayed ----

// Every kind of step the recorder writes, on a BMP and a JPEG, then both
// saved; the batch tool replays the recording after the saved files are
// gone and must write the same bytes.
TEST_F(RecorderTest, AReplayedSessionWritesTheSameFiles) {
    // The four file names hold blanks, Cyrillic letters and a quote, so the replay also depends on
    // the quoting of the open and save lines.
    const fs::path in1 = files.Path() / "first photo.bmp", in2 = files.Path() / "второй.jpg";
    WritePictureFile(in1);
    {
        std::unique_ptr<TBitmap> picture(MakePicture(W, H, Pattern));
        TJPEGImage jpeg;
        jpeg.Assign(*picture);
        jpeg.SaveToFile(in2.string());
    }
    const fs::path out1 = files.Path() / "out 1.bmp", out2 = files.Path() / "out'2.jpg";
    RecordingResponder &r = program.responder;
    Record();
    ChooseFile(r, in1.string());
    Form1->SpeedButton1->Click();
    ChooseFile(r, in2.string());
    Form1->SpeedButton2->Click();
    Drag(1, 2, 2, 15, 10);
    Form1->ComboBox1->SetText("Инверсия");
    Form1->Button1->Click();
    // Must come before the fill: the picked colour is recorded only as this click, so the replay
    // has to pick it from the same pixel again.
    Press(2, Right, 3, 3);  // the colour picked for the fill below
    Release(2, Right, 3, 3);
    Drag(2, 9, 9, 1, 1);
    Form1->ComboBox1->SetText("Заливка цветом");
    Form1->Button2->Click();
    ClickSwitch(2);
    ClickSwitch(2);
    Drag(2, 0, 0, 6, 5);
    // Recorded as three lines, one for each value on the way from 50 to 47.
    for (int i = 0; i < 3; ++i) Form1->UpDown1->StepDown();
    Form1->CheckBox4->SetChecked(true);  // the picked colour, filled above, is left out of the mix
    Form1->CheckBox3->SetChecked(true);
    // Presses without releases are enough, as overlay mode mixes on the press. The undo between
    // the second and third press checks that the replay goes back to the same picture before it
    // mixes again.
    Press(1, Left, 5, 4);
    Press(1, Right, 12, 8);
    Form1->SpeedButton7->Click();
    Press(1, Middle, 11, 2);
    Form1->CheckBox3->SetChecked(false);
    r.colorAnswers.push_back(RGB(10, 20, 30));
    Form1->Panel1DblClick(nullptr);
    Drag(1, 3, 3, 9, 12);
    // The list still shows the fill chosen for window 2, so this fills window 1's selection with
    // the colour just set in the dialog. The name hasn't changed since, so no new function line is
    // due.
    Form1->Button1->Click();
    Drag(1, 7, 7, 7, 7);  // a click: the whole picture
    Form1->ComboBox1->SetText("Сепия");
    Form1->Button1->Click();
    ChooseFile(r, out1.string());
    Form1->SpeedButton3->Click();
    ChooseFile(r, out2.string());
    Form1->SpeedButton4->Click();
    StopRecording();
    // An unexpected box would mean that some step was refused. The first box's text is read only
    // when the check fails, so front() is never called on an empty list.
    ASSERT_TRUE(r.boxes.empty()) << r.boxes.front().text;

    const std::string saved1 = BytesOf(out1), saved2 = BytesOf(out2);
    // A file that was not written reads as an empty string, and two empty strings would compare
    // equal below.
    ASSERT_FALSE(saved1.empty());
    ASSERT_FALSE(saved2.empty());
    // With the saved files gone, a replay that writes nothing can't pass by finding the old ones.
    fs::remove(out1);
    fs::remove(out2);
    // The recording names its files by full path, so the replay reads the same inputs and writes
    // to the same two places.
    BatchResult replay = RunBatch(files.Path(), {"--steps-from", recording.string()});
    ASSERT_EQ(replay.status, 0) << replay.err << "\n" << BytesOf(recording);
    // Compared inside EXPECT_TRUE so that a failure prints the recorded steps and not the raw
    // picture bytes, as EXPECT_EQ would.
    EXPECT_TRUE(BytesOf(out1) == saved1) << "window 1's file differs\n" << BytesOf(recording);
    EXPECT_TRUE(BytesOf(out2) == saved2) << "window 2's file differs\n" << BytesOf(recording);
}

}  // namespace
