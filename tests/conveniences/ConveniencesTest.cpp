// The conveniences of a desktop program, through the real windows: files
// named on the command line, files dropped onto a picture window, the
// keyboard shortcuts, and what every control tells about itself. Each must
// do exactly what the strip's own buttons do.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/CommandLine.h"
#include "plugins/UseDll.h"
#include "tests/pictures/PictureFixture.h"
#include "ui/Conveniences.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace fs = std::filesystem;

namespace {

// ---- the command line ----

struct LineCase {
    // Printed for the parameter and also turned into the test's name, so labels must stay distinct
    // after their spaces and signs become underscores.
    const char *label;
    std::vector<std::string> args;
    std::vector<std::string> files, extra;
    // A non-empty error is the whole expected message. The parse must then fail, and the remaining
    // fields are not compared.
    std::string modulesDir, error;
    bool help = false, version = false;
    // Has a default, like the two flags before it, so a row that expects no recording can stop
    // early.
    std::string recordFile = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the label. Without it, a failure
// would dump the raw bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.label; }

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, IsReadAsAUserMeansIt) {
    const LineCase &c = GetParam();
    auto read = ParseProgramCommandLine(c.args);
    // The parser returns a variant, and a fault carries no options to compare, so the check ends
    // here. A row that expects success has an empty error, so an unexpected fault fails on the
    // message.
    if (auto *fault = std::get_if<CommandLineFault>(&read)) {
        EXPECT_EQ(fault->message, c.error);
        return;
    }
    // Reached only when parsing succeeded, so a row that names an error fails here.
    EXPECT_EQ(c.error, "");
    const ProgramCommandLine &line = std::get<ProgramCommandLine>(read);
    const ProgramOptions &o = line.options;
    EXPECT_EQ(o.files, c.files);
    EXPECT_EQ(o.extra, c.extra);
    EXPECT_EQ(o.modulesDir, c.modulesDir);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    EXPECT_EQ(o.recordFile, c.recordFile);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        LineCase{"nothing", {}, {}, {}, "", ""}, LineCase{"one file", {"a.bmp"}, {"a.bmp"}, {}, "", ""},
        LineCase{"two files", {"a.bmp", "b.jpg"}, {"a.bmp", "b.jpg"}, {}, "", ""},
        LineCase{"a third file is left out", {"a", "b", "c"}, {"a", "b"}, {"c"}, "", ""},
        LineCase{"modules before the files", {"--modules", "m", "a"}, {"a"}, {}, "m", ""},
        LineCase{"modules with an equals sign", {"--modules=m"}, {}, {}, "m", ""},
        LineCase{"modules without a folder",
                 {"--modules"},
                 {},
                 {},
                 "",
                 "kartina: option \"--modules\" needs a folder (see --help)"},
        LineCase{"files that look like options", {"--", "-x.bmp", "--help"}, {"-x.bmp", "--help"}, {}, "", ""},
        LineCase{"a lone dash is a file name", {"-"}, {"-"}, {}, "", ""},
        LineCase{"an unknown option", {"-v"}, {}, {}, "", "kartina: unknown option \"-v\" (see --help)"},
        LineCase{"help", {"--help"}, {}, {}, "", "", true},
        LineCase{"version", {"a", "--version"}, {"a"}, {}, "", "", false, true},
        LineCase{"a recording", {"--record", "s.steps", "a"}, {"a"}, {}, "", "", false, false, "s.steps"},
        LineCase{"a recording without a file",
                 {"--record"},
                 {},
                 {},
                 "",
                 "kartina: option \"--record\" needs a file (see --help)"},
        LineCase{"a recording with an equals sign", {"--record=s.steps"}, {}, {}, "", "", false, false, "s.steps"},
        LineCase{"options among the files", {"a", "--modules", "m", "b"}, {"a", "b"}, {}, "m", ""}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in such a name: "two files"
        // becomes two_files. The cast matters because isalnum is undefined for a negative char.
        std::string name = info.param.label;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct ProgramRun {
    // No exit code can be -1, so when popen fails and this value stays, a comparison with an
    // expected status fails.
    int status = -1;
    std::string out;
};

// The shell splits and interprets args, so one string can hold several arguments, and a path with
// spaces would need its own quotes. Both output streams come back in one string.
ProgramRun RunProgram(const std::string &args) {
    ProgramRun run;
    // The offscreen platform lets the program run on a machine without a display. KARTINA_BIN_DIR
    // is a string literal joined in at compile time, and the single quotes keep a path with spaces
    // in one piece.
    std::string command = "QT_QPA_PLATFORM=offscreen '" KARTINA_BIN_DIR "/kartina' " + args + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), pipe)) run.out += buf.data();
    int raw = pclose(pipe);
    // pclose returns a wait status, not the exit code itself, so the code has to be unpacked, and
    // only after a normal exit.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// The program itself answers these and ends, before any window exists.
TEST(ProgramCommandLine, AnswersHelpVersionAndMistakesWithoutStarting) {
    struct {
        const char *args;
        int status;
        const char *output;  // the start of what it prints
    } cases[] = {
        {"--help", 0, "Usage: kartina [--modules DIR] [--record FILE] [FILE1 [FILE2]]\n"},
        {"--version", 0, "kartina 1.0\n"},
        {"--frobnicate", 2, "kartina: unknown option \"--frobnicate\" (see --help)\n"},
        {"--record", 2, "kartina: option \"--record\" needs a file (see --help)\n"},
        {"--record /nonexistent/folder/a.steps", 2, "kartina: --record /nonexistent/folder/a.steps: No such file"},
        {"--modules /nonexistent/folder a.bmp", 2, "kartina: --modules /nonexistent/folder: no such folder\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status);
        // Only the beginning is compared, because the help goes on after its first line and the
        // system may word its error further. Output shorter than expected still fails, and the
        // full text is printed then.
        EXPECT_EQ(run.out.substr(0, std::string(c.output).size()), c.output) << run.out;
    }
}

// Without a display it can use, the program says why in one line and ends
// with status 1, never with the toolkit's abort.
TEST(ProgramCommandLine, WithoutADisplayEndsWithOneLineAndStatusOne) {
    struct {
        // Put in front of the command. Each -u removes a variable that the test run itself may
        // have set and that would otherwise decide which platform is tried.
        const char *environment;
        const char *reason;  // what follows "kartina: cannot open display: "
    } cases[] = {
        {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:7654", "\":7654\": the X server cannot be reached"},
        {"env -u DISPLAY QT_QPA_PLATFORM=xcb", "DISPLAY is not set"},
        // a Wayland session with XWayland: X11 is taken, whose display is asked for
        {"env -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-7654 DISPLAY=:7654", "\":7654\": the X server"},
        {"env QT_QPA_PLATFORM=no-such-platform", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment);
        // RunProgram would not serve here: it sets the offscreen platform, which needs no display.
        std::string command = std::string(c.environment) + " '" KARTINA_BIN_DIR "/kartina' 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string out;
        std::array<char, 512> buf;
        while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
        const int raw = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal: " << out;
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        // An empty reason, as in the last row, leaves only the common beginning to be compared,
        // since what follows there is not fixed by the table.
        const std::string start = std::string("kartina: cannot open display: ") + c.reason;
        EXPECT_EQ(out.substr(0, start.size()), start) << out;
        // The error stream is merged into the output, so a further message from the toolkit would
        // add a newline and fail the case.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// ---- closing with changes never saved ----

class UnsavedChanges;
struct UnsavedCase {
    const char *label;
    // Receives the fixture itself, which is why the class is declared ahead and its OpenFile,
    // SaveFile and Invert are public.
    std::function<void(UnsavedChanges &)> steps;
    const char *question;  // null: closing asks nothing
};
void PrintTo(const UnsavedCase &c, std::ostream *os) { *os << c.label; }

// Puts the shipped modules into the program's folder before the program starts.
struct WithShippedModules {
    // Wrapping the copy in a constructor lets it run as a member initialiser, between two other
    // members of the fixture.
    explicit WithShippedModules(const TempDir &dir) { CopyShippedModules(dir.Path()); }
};

class UnsavedChanges : public ::testing::TestWithParam<UnsavedCase> {
protected:
    // Members are built in the order of their declaration, and this one depends on it: the folder
    // must exist before the modules are copied into it, and the copy must be done before
    // TestProgram gets the folder's path. Destruction runs the other way, so the program goes
    // before the folder object.
    TempDir dir;
    WithShippedModules modules{dir};
    TestProgram program{dir.Path()};
    std::string file = dir.File("in.bmp");

    // The file has to be on disk before any step runs, since OpenFile only hands its path to the
    // dialog. The question on closing is asked for by an explicit call, made here before the strip
    // is shown.
    void SetUp() override {
        std::unique_ptr<TBitmap> picture(MakePicture(5, 4, Ramp));
        WriteBytes(file, BmpBytes(*picture));
        AskBeforeEndingWithUnsavedChanges();
        Form1->Show();
    }
    // The swap empties the responder's list, so each call returns only the boxes shown since the
    // previous one.
    std::vector<ModalBox> TakeBoxes() {
        std::vector<ModalBox> boxes;
        boxes.swap(program.responder.boxes);
        return boxes;
    }

public:
    // The answer is queued before the click, because the click itself brings up the dialog and the
    // answer must be waiting by then. SaveFile keeps the same order.
    void OpenFile(int window) {
        program.responder.fileAnswers.push_back(FileDialogAnswer{file, 1});
        OpenButtonOf(window).Click();
    }
    // Saves under another name than the one opened, so in.bmp keeps its first content and a later
    // OpenFile reads the unchanged picture.
    void SaveFile(int window) {
        program.responder.fileAnswers.push_back(FileDialogAnswer{dir.File("out.bmp"), 1});
        SaveButtonOf(window).Click();
    }
    // Chooses the function by its caption in the list, then clicks the button that runs it on the
    // given window: Button1 for window 1, Button2 for window 2.
    void Invert(int window) {
        Form1->ComboBox1->SetText("Инверсия");
        (window == 1 ? Form1->Button1 : Form1->Button2)->Click();
    }
};

// Closes up to twice: first through the strip's button with No queued, then, if a question was
// due, through Form1's Close with Yes queued. Each close must bring exactly one box.
TEST_P(UnsavedChanges, ClosingAsksOnceAndNoKeepsTheProgramRunning) {
    const UnsavedCase &c = GetParam();
    c.steps(*this);
    // This also empties the list, so the boxes counted below come from the closing alone.
    EXPECT_TRUE(TakeBoxes().empty()) << "the steps went through";
    // Queued for every row, even those that expect no question. There the hidden strip and the
    // empty list show that the answer was not needed.
    program.responder.boxAnswers = {mrNo};
    Form1->SpeedButton5->Click();
    std::vector<ModalBox> boxes = TakeBoxes();
    if (!c.question) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(Form1->isVisible()) << "closed without a word";
        // The strip is closed already, so the second close below has nothing to work on.
        return;
    }
    // Stops the test before boxes[0] is read from an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.question);
    EXPECT_EQ(boxes[0].buttons, (std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    EXPECT_TRUE(Form1->isVisible()) << "Нет keeps the program running";
    // the window manager's close asks the same, and Да closes
    program.responder.boxAnswers = {mrYes};
    Form1->Close();
    EXPECT_EQ(TakeBoxes().size(), 1u);
    EXPECT_FALSE(Form1->isVisible());
}

// The end of the desktop session asks the same, where the session lets the
// program ask; Нет keeps it (the session is cancelled), and a session that
// allows no question ends it without one.
TEST_P(UnsavedChanges, TheEndOfTheSessionAsksTheSame) {
    const UnsavedCase &c = GetParam();
    c.steps(*this);
    // Boxes from the steps are dropped without a check here; the test above already requires that
    // there are none.
    TakeBoxes();
    program.responder.boxAnswers = {mrNo};
    // The argument tells whether a question is allowed, and the result whether the session may
    // end. With No queued, the result is true only for rows whose question is null.
    EXPECT_EQ(Application.SessionMayEnd(true), c.question == nullptr);
    std::vector<ModalBox> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), c.question ? 1u : 0u);
    if (c.question) {
        EXPECT_EQ(boxes[0].text, c.question);
    }
    // The changes are still unsaved at this point, yet with questions forbidden the answer is true
    // and no box appears.
    EXPECT_TRUE(Application.SessionMayEnd(false));
    EXPECT_TRUE(TakeBoxes().empty());
}

// The rows follow one rule: a run or an undo makes a window's picture count as changed, and a save
// or a fresh open clears that. Each expected question is the full text, naming the windows
// concerned.
INSTANTIATE_TEST_SUITE_P(
    Table, UnsavedChanges,
    ::testing::Values(UnsavedCase{"opened only", [](UnsavedChanges &t) { t.OpenFile(1); }, nullptr},
                      UnsavedCase{"a function run",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(1);
                                      t.Invert(1);
                                  },
                                  "Рисунок в окне 1 изменён и не сохранён. Закрыть программу без сохранения?"},
                      UnsavedCase{"a run in window 2",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(2);
                                      t.Invert(2);
                                  },
                                  "Рисунок в окне 2 изменён и не сохранён. Закрыть программу без сохранения?"},
                      UnsavedCase{"runs in both",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(1);
                                      t.OpenFile(2);
                                      // Changes in both windows must give one question in the
                                      // plural, not one question for each window.
                                      t.Invert(1);
                                      t.Invert(2);
                                  },
                                  "Рисунки в окнах 1 и 2 изменены и не сохранены. Закрыть программу без сохранения?"},
                      UnsavedCase{"a run, then saved",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(1);
                                      t.Invert(1);
                                      t.SaveFile(1);
                                  },
                                  nullptr},
                      UnsavedCase{"saved, then undone",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(1);
                                      t.Invert(1);
                                      t.SaveFile(1);
                                      // Undo alters the picture after it was saved, so the window
                                      // no longer matches the file and the question comes back.
                                      Form1->SpeedButton7->Click();
                                  },
                                  "Рисунок в окне 1 изменён и не сохранён. Закрыть программу без сохранения?"},
                      UnsavedCase{"a run, then opened again",
                                  [](UnsavedChanges &t) {
                                      t.OpenFile(1);
                                      t.Invert(1);
                                      // The second open replaces the changed picture with the one
                                      // from disk, which leaves nothing to lose, so no question is
                                      // due.
                                      t.OpenFile(1);
                                  },
                                  nullptr}),
    [](const auto &info) {
        // Each sign is replaced on its own, so "a run, then saved" becomes a_run__then_saved, with
        // two underscores for the comma and the space.
        std::string name = info.param.label;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- opening by name: the command line and drops ----

class ByName : public PictureTest {
protected:
    void SetUp() override {
        ScreenWidth = 1024;
        ScreenHeight = 768;
        // Both files hold the same 13 by 9 picture, so one original serves to check either window,
        // while the path tells which file was opened.
        picture.reset(MakePicture(13, 9, Ramp));
        bmp = Write("in.bmp", BmpBytes(*picture));
        jpeg = Write("in.jpg", JpegBytes(*picture));
    }
    // Any dialog request left at the end fails the test. A test that clicks an open button on
    // purpose must therefore clear fileRequests itself before it ends, as several below do.
    void TearDown() override { EXPECT_TRUE(program.responder.fileRequests.empty()) << "a file dialog was shown"; }
    std::unique_ptr<TBitmap> picture;
    std::string bmp, jpeg;
};

TEST_F(ByName, CommandLineFilesOpenIntoTheirWindowsOnceTheProgramRuns) {
    // This call only schedules the opens. They run when events are processed, which here stands
    // for the start of the message loop.
    OpenFilesOnceStarted({bmp, jpeg});
    EXPECT_EQ(Picture1.FileName, "") << "nothing opens before the message loop runs";
    QApplication::processEvents();
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Picture1.FileName, bmp);
    EXPECT_EQ(Picture2.FileName, jpeg);
    EXPECT_EQ(MaxChannelDifference(*Picture1.Bitmap, *picture), 0);
    // JPEG loses detail, so a channel may differ by up to 10, while the bitmap above has to match
    // exactly.
    EXPECT_LE(MaxChannelDifference(*Picture2.Bitmap, *picture), 10);
    for (int window : {1, 2}) {
        EXPECT_TRUE(WindowOf(window).Visible()) << window;
        EXPECT_TRUE(SaveButtonOf(window).Enabled()) << window;
        EXPECT_EQ(SlotOf(window).X2, 13);
        EXPECT_EQ(SlotOf(window).Y2, 9);
    }
}

// Files beyond the two windows (a file manager hands over all it has) are
// named in one box shown after the two opens, every one of them.
TEST_F(ByName, FilesBeyondTheTwoWindowsAreNamedInOneBox) {
    struct {
        const char *name;
        std::vector<std::string> notOpened;
    } cases[] = {
        {"one", {"/pictures/c.bmp"}},
        {"three, one with a comma", {"/pictures/c.bmp", "/pictures/d, e.jpg", "f.png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The names in the second argument are reported and not opened, so these paths need not
        // exist.
        OpenFilesOnceStarted({bmp, jpeg}, c.notOpened);
        EXPECT_TRUE(TakeBoxes().empty()) << "no box before the message loop runs";
        QApplication::processEvents();
        EXPECT_EQ(Picture1.FileName, bmp);
        EXPECT_EQ(Picture2.FileName, jpeg);
        std::vector<ModalBox> boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, ModalBox::Kind::Message);
        // rfind limited to position 0 can match only at the very start, which makes this a test of
        // how the text begins.
        EXPECT_EQ(boxes[0].text.rfind("Не открыты", 0), 0u) << boxes[0].text;
        // Searching for a newline before the name requires that each one begins its own line. That
        // keeps a name such as "d, e.jpg" whole, where a list separated by commas would be
        // ambiguous.
        for (const std::string &file : c.notOpened)
            EXPECT_NE(boxes[0].text.find("\n" + file), std::string::npos) << file << " is not named";
        EXPECT_EQ(boxes[0].text.find("in.bmp"), std::string::npos) << "an opened file is named";
    }
}

// The file taken as chosen answers only the open it was named for: the
// next click of an open button shows the dialog again.
TEST_F(ByName, TheChosenFileAnswersOnlyItsOwnOpen) {
    // Window 1 opens by name, then window 2 by its button. A single request proves both halves:
    // the first open showed no dialog, and the second did not reuse the name given to the first.
    OpenFileIntoWindow(1, bmp);
    Open(2, jpeg);
    ASSERT_EQ(program.responder.fileRequests.size(), 1u) << "the second open showed its dialog";
    program.responder.fileRequests.clear();
    EXPECT_EQ(Picture1.FileName, bmp);
    EXPECT_EQ(Picture2.FileName, jpeg);
}

// A name relative to the current folder becomes the path the dialog would
// have handed over.
TEST_F(ByName, ARelativeNameIsTakenFromTheCurrentFolder) {
    // The current folder belongs to the whole process, so tests run later would inherit a change
    // that was not undone.
    fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    // The test makes no folder named sub, so "./sub/../in.bmp" has to be tidied as text into the
    // plain path of in.bmp before it is compared.
    OpenFilesOnceStarted({"./sub/../in.bmp"});
    QApplication::processEvents();
    // Put back only after the events have run, so the result does not depend on whether the name
    // is resolved when it is scheduled or when it is opened.
    fs::current_path(before);
    EXPECT_EQ(Picture1.FileName, bmp);
    EXPECT_EQ(Picture2.FileName, "");
}

// A file opened by name gives the very boxes and state that choosing it in
// the open dialog gives, for every way an open can fail.
TEST_F(ByName, ABadFileGivesTheBoxesOfTheOpenButton) {
    // Used twice: its first 40 bytes make a picture that breaks off, and the whole of it under a
    // .bmp name makes content that disagrees with its extension.
    Bytes jpegBytes = JpegBytes(*picture);
    struct {
        const char *name;
        Bytes bytes;  // empty: no such file
    } cases[] = {
        {"missing.bmp", {}},
        {"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"cut.jpg", Bytes(jpegBytes.begin(), jpegBytes.begin() + 40)},
        {"jpeg-named.bmp", jpegBytes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.bytes.empty() ? dir.File(c.name) : Write(c.name, c.bytes);
        for (int window : {1, 2}) {
            // Both windows are hidden before each way of opening, so their visibility afterwards
            // comes from that open alone and the two ways can be compared.
            Form2->Hide();
            Form3->Hide();
            Open(window, path);
            std::vector<ModalBox> byButton = TakeBoxes();
            bool shownByButton = WindowOf(window).Visible();
            Form2->Hide();
            Form3->Hide();
            program.responder.fileRequests.clear();

            // Names fill the windows in order, so reaching window 2 takes a good file for window 1
            // first. That file should add no box, which keeps the two lists equally long.
            OpenFilesOnceStarted(window == 1 ? std::vector<std::string>{path} : std::vector<std::string>{bmp, path});
            QApplication::processEvents();
            std::vector<ModalBox> byName = TakeBoxes();
            // Without this, two empty lists would agree and the comparison would prove nothing.
            ASSERT_FALSE(byButton.empty());
            ASSERT_EQ(byName.size(), byButton.size());
            for (size_t i = 0; i < byName.size(); ++i) {
                EXPECT_EQ(byName[i].text, byButton[i].text);
                EXPECT_EQ(byName[i].caption, byButton[i].caption);
                EXPECT_EQ(byName[i].kind, byButton[i].kind);
            }
            EXPECT_NE(SlotOf(window).FileName, path) << "a failed open keeps the window's picture";
            EXPECT_EQ(WindowOf(window).Visible(), shownByButton);
        }
    }
}

// A drop as the window system delivers it: enter, move, drop, at a point of
// the window, sent to the window's native surface.
bool Drop(TForm &form, QMimeData &data) {
    // Events sent to the QWindow pass through Qt's own routing to the widget under the point, as a
    // real drag does. The handle is null until the form has a native window, so callers show the
    // form first.
    QWindow *window = form.windowHandle();
    QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A refused enter ends the drag, with no move or drop after it. The tests of refused data rely
    // on this false.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// The QMimeData is destroyed when this returns, while the open happens in a later pass of the
// event loop. The receiving window must therefore take the paths out during the drop.
bool DropFiles(TForm &form, const std::vector<std::string> &paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string &path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    return Drop(form, data);
}

TEST_F(ByName, AFileDroppedOntoAPictureWindowOpensIntoThatWindow) {
    for (int window : {1, 2}) {
        SCOPED_TRACE(window);
        // The window first gets the file that will come second in the drop, so its name has to
        // change for the test to pass. For window 1, the jpeg is open and the bitmap is dropped
        // ahead of it.
        std::string other = window == 1 ? jpeg : bmp;
        Open(window, other);  // the window is shown with a picture in it
        program.responder.fileRequests.clear();
        // 3 - window gives the other window: 2 for 1, and 1 for 2.
        const std::string otherSlot = SlotOf(3 - window).FileName;
        ASSERT_TRUE(DropFiles(WindowOf(window), {window == 1 ? bmp : jpeg, other}));
        EXPECT_EQ(SlotOf(window).FileName, other) << "the open waits until the drop has ended";
        QApplication::processEvents();
        EXPECT_TRUE(TakeBoxes().empty());
        EXPECT_EQ(SlotOf(window).FileName, window == 1 ? bmp : jpeg) << "the first file dropped";
        EXPECT_EQ(SlotOf(3 - window).FileName, otherSlot) << "the other window keeps its slot";
    }
}

TEST_F(ByName, ADroppedBadFileGivesTheBoxOfTheOpenButton) {
    std::string bad = Write("bad.bmp", Bytes{'n', 'o'});
    Open(1, bad);
    std::vector<ModalBox> byButton = TakeBoxes();
    program.responder.fileRequests.clear();
    // Gives the window a good picture after the failed open, so it is on screen to receive the
    // drop and has something to keep when the drop fails.
    Open(1, bmp);
    program.responder.fileRequests.clear();
    ASSERT_TRUE(DropFiles(*Form2, {bad}));
    QApplication::processEvents();
    std::vector<ModalBox> byDrop = TakeBoxes();
    ASSERT_EQ(byDrop.size(), 1u);
    ASSERT_EQ(byButton.size(), 1u);
    EXPECT_EQ(byDrop[0].text, byButton[0].text);
    EXPECT_EQ(Picture1.FileName, bmp) << "a failed open keeps the window's picture";
}

// Text, a remote address, or a window that takes no drops: refused.
TEST_F(ByName, OnlyLocalFilesOnPictureWindowsAreTaken) {
    Open(1, bmp);
    program.responder.fileRequests.clear();
    QMimeData text;
    // The text is the path of a real picture on purpose: plain text must be refused even when it
    // names a file that could be opened.
    text.setText(QString::fromStdString(jpeg));
    EXPECT_FALSE(Drop(*Form2, text));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/picture.jpg")});
    EXPECT_FALSE(Drop(*Form2, remote));
    // The strip needs a native window before Drop can send anything to it.
    Form1->Show();
    QApplication::processEvents();
    EXPECT_FALSE(DropFiles(*Form1, {jpeg})) << "the strip";
    // An accepted drop opens its file only in a later pass of the event loop, so the events must
    // run before the slots can show that nothing was opened.
    QApplication::processEvents();
    EXPECT_EQ(Picture1.FileName, bmp);
    EXPECT_EQ(Picture2.FileName, "");
}

// ---- the keyboard ----

enum class Active { Strip, StripFunctionList, Window1, Window2 };

struct KeyCase {
    const char *label;
    Active active;
    Qt::Key key;
    int window;  // the window the key opens into or saves; 0 for undo
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.label; }

// PictureTest is a GoogleTest fixture already, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second testing::Test base.
class Keys : public PictureTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    void SetUp() override {
        ScreenWidth = 1024;
        ScreenHeight = 768;
        Form1->Show();
        // The two pictures differ in size and pattern, so a saved file shows which window it came
        // from.
        first.reset(MakePicture(5, 4, Busy));
        second.reset(MakePicture(7, 3, Ramp));
        Open(1, Write("one.bmp", BmpBytes(*first)));
        Open(2, Write("two.bmp", BmpBytes(*second)));
        // The requests made by these two opens are dropped, so a test counts only those its key
        // causes.
        program.responder.fileRequests.clear();
    }
    void Activate(Active active) {
        // Strip and StripFunctionList both lead to Form1; they differ only in where the focus is
        // put below.
        QWidget *window = active == Active::Window1   ? static_cast<QWidget *>(Form2)
                          : active == Active::Window2 ? static_cast<QWidget *>(Form3)
                                                      : static_cast<QWidget *>(Form1);
        window->activateWindow();
        // activateWindow only asks the window system, which may answer later or not at all, while
        // this call sets Qt's own active window directly.
        QApplication::setActiveWindow(window);
        // With the focus in the list, its widget is the first to receive the key, and the shortcut
        // has to work all the same.
        if (active == Active::StripFunctionList) Form1->ComboBox1->Widget()->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), window);
    }
    void Press(Qt::Key key) {
        // A real key press goes to the widget with the focus, or to the active window when no
        // widget has it.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        // Control is added here for every key, so the table names only the letter.
        QTest::keyClick(target, key, Qt::ControlModifier);
        QApplication::processEvents();
    }
    std::unique_ptr<TBitmap> first, second;
};

TEST_P(Keys, DoWhatTheButtonOfTheActiveWindowDoes) {
    const KeyCase &c = GetParam();
    const std::string path = dir.File("by-key.bmp");
    // Undo needs something to take back, so the state is saved and one pixel is then changed,
    // without running a function. The assertion makes sure the button is enabled, since the key
    // does nothing while it is disabled.
    if (c.key == Qt::Key_Z) {
        PictureWindow1().SaveUndo();
        Picture1.Bitmap->SetPixel(0, 0, clBlack);
        ASSERT_TRUE(Form1->SpeedButton7->Enabled());
    } else {
        // To be opened, the file must exist before the key is pressed. For a save it is left
        // unwritten, so loading it further down proves that the key wrote it.
        if (c.key == Qt::Key_O) WriteBytes(path, BmpBytes(*first));
        program.responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
    }
    Activate(c.active);
    Press(c.key);

    switch (c.key) {
        case Qt::Key_Z:
            // The black pixel went into the window's bitmap, not into first, which therefore still
            // holds the original value.
            EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), first->Pixel(0, 0)) << "the picture is back";
            EXPECT_FALSE(Form1->SpeedButton7->Enabled());
            EXPECT_TRUE(program.responder.fileRequests.empty());
            break;
        case Qt::Key_O:
            ASSERT_EQ(program.responder.fileRequests.size(), 1u) << "the open dialog, once";
            EXPECT_FALSE(program.responder.fileRequests[0].save);
            EXPECT_EQ(SlotOf(c.window).FileName, path);
            // The other window must still hold the file that SetUp opened into it.
            EXPECT_EQ(SlotOf(3 - c.window).FileName, dir.File(c.window == 1 ? "two.bmp" : "one.bmp"));
            break;
        // Only Key_S comes here, as the table has no other key besides the two above.
        default: {
            ASSERT_EQ(program.responder.fileRequests.size(), 1u) << "the save dialog, once";
            EXPECT_TRUE(program.responder.fileRequests[0].save);
            TBitmap saved;
            saved.LoadFromFile(path);
            // The key must save the picture of the window it was pressed in, and that of window 1
            // when pressed in the strip.
            const TBitmap &expected = c.window == 1 ? *first : *second;
            EXPECT_EQ(MaxChannelDifference(saved, expected), 0) << "the picture of window " << c.window;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, Keys,
    ::testing::Values(KeyCase{"open_from_the_strip", Active::Strip, Qt::Key_O, 1},
                      KeyCase{"open_from_the_function_list", Active::StripFunctionList, Qt::Key_O, 1},
                      KeyCase{"open_from_window_1", Active::Window1, Qt::Key_O, 1},
                      KeyCase{"open_from_window_2", Active::Window2, Qt::Key_O, 2},
                      KeyCase{"save_from_the_strip", Active::Strip, Qt::Key_S, 1},
                      KeyCase{"save_from_window_1", Active::Window1, Qt::Key_S, 1},
                      KeyCase{"save_from_window_2", Active::Window2, Qt::Key_S, 2},
                      KeyCase{"undo_from_the_strip", Active::Strip, Qt::Key_Z, 0},
                      KeyCase{"undo_from_the_function_list", Active::StripFunctionList, Qt::Key_Z, 0},
                      KeyCase{"undo_from_window_1", Active::Window1, Qt::Key_Z, 0},
                      KeyCase{"undo_from_window_2", Active::Window2, Qt::Key_Z, 0}),
    [](const auto &info) { return std::string(info.param.label); });

// A key does what its button does, so nothing while the button is disabled.
class DisabledButtons : public PictureTest {};

// No picture has been opened, so there is nothing to save or undo. A key that got through would
// leave a dialog request or a box behind.
TEST_F(DisabledButtons, TakeNoKeysEither) {
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    QApplication::processEvents();
    for (Qt::Key key : {Qt::Key_S, Qt::Key_Z}) QTest::keyClick(Form1, key, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(program.responder.fileRequests.empty());
    EXPECT_TRUE(TakeBoxes().empty());
}

// ---- what the controls tell about themselves ----

std::string Name(QWidget *widget) {
    // Asks through Qt's accessibility layer, as a screen reader would. A widget without an
    // interface gives an empty name, which fails the comparisons below.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// The tooltip a pause of the pointer over the control shows.
std::string ShownTooltip(QWidget *widget) {
    widget->window()->show();
    QApplication::processEvents();
    QPoint centre = widget->rect().center();
    // Sending the help event directly skips the pointer's pause. It also skips Qt's check for an
    // active window, which is why that case has a test of its own below.
    QHelpEvent help(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &help);
    // The program has one tooltip shared by all widgets, so its text counts only while it is
    // visible.
    std::string text = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    QToolTip::hideText();
    return text;
}

class Described : public PictureTest {};

TEST_F(Described, IconButtonsAndThePanelExplainThemselvesWithTheirKeys) {
    struct {
        TControl *control;
        // The name leaves the shortcut out and the tooltip adds it in brackets. Where no shortcut
        // is given, as for SpeedButton6 and Panel1, the two texts are the same.
        const char *name;
        const char *tooltip;
    } cases[] = {
        {Form1->SpeedButton1, "Открыть рисунок в окно 1", "Открыть рисунок в окно 1 (Ctrl+O)"},
        {Form1->SpeedButton2, "Открыть рисунок в окно 2", "Открыть рисунок в окно 2 (Ctrl+O в окне 2)"},
        {Form1->SpeedButton3, "Сохранить окно 1", "Сохранить окно 1 (Ctrl+S)"},
        {Form1->SpeedButton4, "Сохранить окно 2", "Сохранить окно 2 (Ctrl+S в окне 2)"},
        {Form1->SpeedButton7, "Отменить последнее действие", "Отменить последнее действие (Ctrl+Z)"},
        {Form1->SpeedButton5, "Закрыть программу", "Закрыть программу (Ctrl+Q)"},
        {Form1->SpeedButton6, "Свернуть все окна", "Свернуть все окна"},
        {Form1->Panel1, "Цвет для функций и цветового ключа: двойной щелчок открывает выбор цвета",
         "Цвет для функций и цветового ключа: двойной щелчок открывает выбор цвета"},
    };
    // the disabled buttons explain themselves too
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Name(c.control->Widget()), c.name);
        EXPECT_EQ(ShownTooltip(c.control->Widget()), c.tooltip);
    }
}

// The pointer resting on a strip button while a picture window is the
// active one, as it mostly is: the tooltip comes all the same.
TEST_F(Described, TheStripShowsTooltipsWhileAPictureWindowIsActive) {
    Form1->Show();
    Form2->Show();
    QApplication::setActiveWindow(Form2);
    QApplication::processEvents();
    // Makes sure of the situation under test: with the strip active, the tooltip would come in any
    // case.
    ASSERT_EQ(QApplication::activeWindow(), Form2);
    QWidget *save = Form1->SpeedButton3->Widget();
    // Qt starts the delay of a tooltip when the pointer moves over a widget. Two different points
    // make sure of a movement, even if the pointer already rested on one of them.
    QTest::mouseMove(save, QPoint(5, 5));
    QTest::mouseMove(save, save->rect().center());
    // Waits at most 100 times 50 ms, about five seconds, and stops once a tooltip appears. Here
    // Qt's own timer has to raise it, and by default Qt shows none for a window that is not
    // active.
    for (int i = 0; i < 100 && !QToolTip::isVisible(); ++i) QTest::qWait(50);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "Сохранить окно 1 (Ctrl+S)");
    QToolTip::hideText();
}

// The list is kept by hand, so a control added to a window must be added here too, or its name
// goes unchecked.
TEST_F(Described, EveryControlOfEveryWindowHasAName) {
    std::vector<TControl *> controls = {
        Form1->Panel1,       Form1->SpeedButton1, Form1->SpeedButton2, Form1->SpeedButton3, Form1->SpeedButton4,
        Form1->SpeedButton5, Form1->SpeedButton6, Form1->ComboBox1,    Form1->StaticText1,  Form1->CheckBox1,
        Form1->CheckBox2,    Form1->CheckBox3,    Form1->CheckBox4,    Form1->Edit1,        Form1->UpDown1,
        Form1->Label1,       Form1->Button1,      Form1->Button2,      Form1->SpeedButton7, Form2->Image1,
        Form3->Image2};
    std::vector<std::string> names;
    for (TControl *c : controls) {
        std::string name = Name(c->Widget());
        EXPECT_FALSE(name.empty()) << c->Widget()->metaObject()->className();
        names.push_back(name);
    }
    // adjacent_find compares neighbours only, so sorting must come first to bring equal names
    // together.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two controls share a name";
}

}  // namespace
