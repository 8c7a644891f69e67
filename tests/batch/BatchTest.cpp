// kartina-batch run as a user runs it from a shell: pictures written into a
// scratch folder, the tool started there, its files, output lines and exit
// status checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Jpeg.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> StartState = {
    "caption1 Окно 1", "caption2 Окно 2",          "picture1 8x6 0 0 8 6", "picture2 none",
    "undo disabled",   "panel R:255 G:255 B:255:", "overlay off",
};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { WritePicture(dir.File("a.bmp"), 8, 6, Pattern); }
    ScratchFolder dir;
};

// ---- open, select, apply, save ----

TEST_F(BatchTest, InvertsTheDraggedSelectionOfAPictureGivenByARelativePath) {
    fs::create_directory(dir.Path() / "pics");
    WritePicture(dir.File("pics/in.bmp"), 8, 6, Pattern);
    BatchResult r = RunBatch(dir.Path(), {"open1", "pics/in.bmp", "drag1", "5", "4", "1", "1", "function", "Инверсия",
                                          "apply1", "save1", "pics/out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The selection's edges are inclusive, whatever the drag's direction.
    ExpectPixels(dir.File("pics/out.bmp"), 8, 6, [](int x, int y) {
        bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 4;
        return inside ? Inverted(Pattern(x, y)) : Pattern(x, y);
    });
}

TEST_F(BatchTest, ConvertsAJpegAsTheShellLoopDoes) {
    {
        TBitmap picture(16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) picture.SetPixel(x, y, Pattern(x % 8, y % 6));
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        jpeg.SaveToFile(dir.File("photo.jpg"));
    }
    fs::create_directory(dir.Path() / "out");
    BatchResult r =
        RunBatch(dir.Path(), {"open1", "photo.jpg", "function", "Инверсия", "apply1", "save1", "out/photo.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    TJPEGImage jpeg;
    jpeg.LoadFromFile(dir.File("photo.jpg"));
    TBitmap decoded(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(decoded);
    ExpectPixels(dir.File("out/photo.bmp"), 16, 8, [&](int x, int y) { return Inverted(decoded.Pixel(x, y)); });
}

// The outline is drawn over the picture in the window; the file gets the
// picture alone.
TEST_F(BatchTest, ASaveAfterADragCarriesNoOutline) {
    BatchResult r = RunBatch(dir.Path(), {"open1", "a.bmp", "drag1", "1", "1", "6", "4", "save1", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPixels(dir.File("out.bmp"), 8, 6, Pattern);
}

// ---- overlay ----

struct OverlayCase {
    const char *name;
    const char *key;
    bool diagonalKept;  // the key colour, red, lies on the overlay's diagonal
};

void PrintTo(const OverlayCase &c, std::ostream *os) { *os << c.name; }

class OverlayTest : public BatchTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayTest, MixesPicture2sSelectionAtTheClick) {
    const TColor blue = Rgb(0, 0, 200), red = Rgb(255, 0, 0), green = Rgb(0, 255, 0);
    WritePicture(dir.File("base.bmp"), 10, 10, [&](int, int) { return blue; });
    WritePicture(dir.File("stamp.bmp"), 6, 6, [&](int x, int y) { return x == y ? red : green; });
    BatchResult r = RunBatch(
        dir.Path(),
        {"open1", "base.bmp", "open2", "stamp.bmp",    "click2",       "1",  "1",       "right", "drag2",  "0", "0",
         "4",     "4",        "key",   GetParam().key, "transparency", "50", "overlay", "on",    "click1", "3", "2",
         "save1", "out.bmp",  "state"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.OutLines(), "undo enabled")) << r.out;
    EXPECT_TRUE(Contains(r.OutLines(), "overlay on")) << r.out;
    // Halves go to the even neighbour: 255 / 2 gives 128.
    const TColor greenMix = Rgb(0, 128, 100), redMix = Rgb(128, 0, 100);
    ExpectPixels(dir.File("out.bmp"), 10, 10, [&](int x, int y) {
        int i = x - 3, j = y - 2;
        if (i < 0 || j < 0 || i >= 4 || j >= 4) return blue;
        if (i != j) return greenMix;
        return GetParam().diagonalKept ? blue : redMix;
    });
}

INSTANTIATE_TEST_SUITE_P(Batch, OverlayTest,
                         ::testing::Values(OverlayCase{"KeyOn", "on", true}, OverlayCase{"KeyOff", "off", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- state lines after pointer steps ----

struct StateCase {
    const char *name;
    std::vector<std::string> steps;     // after "open1 a.bmp"
    std::vector<std::string> expected;  // lines that the final state prints
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class StateTest : public BatchTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, PrintsWhatTheWindowsHold) {
    std::vector<std::string> args = {"open1", "a.bmp"};
    args.insert(args.end(), GetParam().steps.begin(), GetParam().steps.end());
    args.push_back("state");
    BatchResult r = RunBatch(dir.Path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size(), 7u) << r.out;
    for (const std::string &line : GetParam().expected) EXPECT_TRUE(Contains(lines, line)) << line << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, StateTest,
    ::testing::Values(
        StateCase{"JustOpened", {}, StartState},
        StateCase{"DragKeepsDragOrder",
                  {"drag1", "6", "5", "1", "1", "move1", "0", "0"},
                  {"picture1 8x6 6 5 1 1", "caption1  (6 5 1 1)"}},
        StateCase{"ThreePixelDragIsAClick",
                  {"drag1", "1", "1", "4", "4", "move1", "0", "0"},
                  {"picture1 8x6 0 0 8 6", "caption1  (0 0 8 6)"}},
        StateCase{"FourPixelsOneWayIsADrag", {"drag1", "1", "1", "5", "1"}, {"picture1 8x6 1 1 5 1"}},
        StateCase{"ReleaseOutsideTheWindow",
                  {"drag1", "2", "2", "-3", "30", "move1", "1", "1"},
                  {"picture1 8x6 2 2 -3 30", "caption1  (2 2 -3 30)"}},
        StateCase{"ColourDialog", {"color", "153", "102", "51"}, {"panel R:153 G:102 B:51"}},
        StateCase{"RightClickPicksTheShownColour", {"click1", "2", "3", "right"}, {"panel R:70 G:140 B:106"}},
        StateCase{"MiddleClickDoesNothing", {"click1", "2", "3", "middle"}, StartState},
        StateCase{"ApplyEnablesUndo",
                  {"function", "Инверсия", "apply1"},
                  {"undo enabled", "caption1 Окно 1", "picture1 8x6 0 0 8 6"}},
        StateCase{"UndoDisablesItAgain", {"function", "Инверсия", "apply1", "undo"}, {"undo disabled"}},
        StateCase{"RotationResizesPicture1", {"function", "Поворот на 90", "apply1"}, {"picture1 6x8 0 0 8 6"}},
        StateCase{"OverlayOnWithBothPictures", {"open2", "a.bmp", "overlay", "on"}, {"overlay on"}},
        StateCase{"OverlayOffAgain", {"open2", "a.bmp", "overlay", "on", "overlay", "off"}, {"overlay off"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- boxes and exit statuses ----

struct ExitCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errLines;  // exactly; "{dir}" stands for the scratch folder
    int outLines;                       // -1: not checked
    const char *absentFile = nullptr;   // a file the run must not have written
};

void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class ExitTest : public BatchTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, PrintsTheBoxesAndEndsWithItsStatus) {
    const ExitCase &c = GetParam();
    BatchResult r = RunBatch(dir.Path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> expected;
    const std::string folder = fs::canonical(dir.Path()).string();
    for (const std::string &line : c.errLines) expected.push_back(Replace(line, "{dir}", folder));
    EXPECT_EQ(r.ErrLines(), expected);
    if (c.outLines >= 0) {
        EXPECT_EQ(int(r.OutLines().size()), c.outLines) << r.out;
    }
    if (c.absentFile) {
        EXPECT_FALSE(fs::exists(dir.Path() / c.absentFile));
    }
}

const char *const FailedOpen = "kartina-batch: step 1 (open1 missing.bmp): error: Cannot open file {dir}/missing.bmp.";

INSTANTIATE_TEST_SUITE_P(
    Batch, ExitTest,
    ::testing::Values(
        ExitCase{"EveryStepRan", {"open1", "a.bmp", "state"}, 0, {}, 7},
        ExitCase{"ErrorReportStopsTheRun", {"open1", "missing.bmp", "state"}, 1, {FailedOpen}, 0},
        ExitCase{"ErrorDialogStopsTheRun",
                 {"open1", "a.bmp", "save1", "a.png", "state"},
                 1,
                 {"kartina-batch: step 2 (save1 a.png): error: Поддерживаются только JPEG и BMP форматы"},
                 0,
                 "a.png"},
        ExitCase{"PlainMessageHasNoErrorWord",
                 {"open1", "a.bmp", "overlay", "on", "state"},
                 1,
                 {"kartina-batch: step 2 (overlay on): Должно быть открыто оба рисунка"},
                 0},
        ExitCase{"FunctionFailure",
                 {"open1", "a.bmp", "function", "Нет такой", "apply1"},
                 1,
                 {"kartina-batch: no module offers the function \"Нет такой\"",
                  "kartina-batch: step 3 (apply1): Ошибка функции"},
                 0},
        ExitCase{"KeepGoingPrintsEveryBoxAndRunsToTheEnd",
                 {"--keep-going", "open1", "missing.bmp", "overlay", "on", "open1", "a.bmp", "save1", "b.bmp", "state"},
                 1,
                 {FailedOpen, "kartina-batch: step 2 (overlay on): Должно быть открыто оба рисунка"},
                 7},
        ExitCase{"KeepGoingWithoutBoxesSucceeds", {"--keep-going", "open1", "a.bmp", "state"}, 0, {}, 7},
        // The existing a.bmp is the completed name: the replace question is
        // part of the step and answered yes.
        ExitCase{"NameWithoutExtensionReplacesTheBmp", {"open1", "a.bmp", "save1", "a"}, 0, {}, 0, "a"},
        ExitCase{
            "SaveBeforeAnyOpen",
            {"save1", "out.bmp", "state"},
            1,
            {"kartina-batch: step 1 (save1 out.bmp): the save button of window 1 is disabled until a picture has been "
             "opened there"},
            0,
            "out.bmp"},
        ExitCase{"PointerOnAHiddenWindow",
                 {"click2", "1", "1"},
                 1,
                 {"kartina-batch: step 1 (click2 1 1): window 2 is not shown (no picture was opened there)"},
                 0},
        ExitCase{"UnreadableStepRunsNothing",
                 {"open1", "a.bmp", "save1", "b.bmp", "drag1", "1", "2", "x"},
                 2,
                 {"kartina-batch: step 3 (drag1 1 2 x): needs X1 Y1 X2 Y2 as integers"},
                 0,
                 "b.bmp"},
        ExitCase{"MissingOperand", {"open1"}, 2, {"kartina-batch: step 1 (open1): needs a file name"}, 0},
        ExitCase{"UnknownStep",
                 {"open1", "a.bmp", "rotate"},
                 2,
                 {"kartina-batch: step 2 (rotate): no such step (see --help)"},
                 0},
        ExitCase{"TransparencyOutOfRange",
                 {"transparency", "101"},
                 2,
                 {"kartina-batch: step 1 (transparency 101): needs a percentage, an integer from 0 to 100"},
                 0},
        ExitCase{"UnknownOption", {"--fast", "state"}, 2, {"kartina-batch: unknown option \"--fast\" (see --help)"}, 0},
        ExitCase{"NoSteps", {}, 2, {"kartina-batch: no steps given (see --help)"}, 0},
        // The shared convention's parts that are the batch tool's own: options
        // go before the steps, and a step's words are never options.
        ExitCase{"OptionAfterTheSteps",
                 {"state", "--keep-going"},
                 2,
                 {"kartina-batch: option \"--keep-going\" after the steps: options go first"},
                 0},
        ExitCase{"ValueAfterAnEqualsSign",
                 {"--time-limit=0", "state"},
                 2,
                 {"kartina-batch: --time-limit \"0\": not a number of seconds above 0"},
                 0},
        ExitCase{"StepsFileWithAnEqualsSignAmongTheSteps",
                 {"state", "--steps-from=missing.steps"},
                 2,
                 {"kartina-batch: --steps-from missing.steps: No such file or directory"},
                 0},
        ExitCase{"StepWordsThatLookLikeOptions", {"function", "-q", "function", "--help", "state"}, 0, {}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BatchTest, HelpPrintsTheUsage) {
    BatchResult r = RunBatch(dir.Path(), {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: kartina-batch [OPTION]... STEP...\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

// A module that fails to load is reported at start-up and the run goes on.
TEST_F(BatchTest, StartUpBoxesArePrintedAndTheRunGoesOn) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_BIN_DIR "/colour.dll", dir.Path() / "modules/colour.dll");
    std::ofstream(dir.File("modules/broken.dll")) << "not a library";
    BatchResult r = RunBatch(dir.Path(), {"--modules", "modules", "functions"});
    EXPECT_EQ(r.status, 0);
    // The loader's reason, then the box.
    const std::string folder = fs::canonical(dir.Path()).string();
    EXPECT_EQ(r.ErrLines(),
              (std::vector<std::string>{"kartina-batch: the module broken.dll does not load: " + folder +
                                            "/modules/broken.dll: file too short",
                                        "kartina-batch: start-up: Ошибка при загрузке модуля broken.dll"}));
    std::vector<std::string> names = r.OutLines();
    EXPECT_TRUE(Contains(names, "Инверсия")) << r.out;
    EXPECT_FALSE(Contains(names, "Размытие")) << "a module from the tool's own folder was loaded";
}

}  // namespace

namespace {

// Misbehaving modules through the batch tool: each costs its own step only
// ("Ошибка функции"); undo restores the picture exactly and the later steps
// still run and save. A call that never returns is ended at --time-limit.
struct MisbehavingCase {
    const char *function;
    const char *reason;  // part of the step's reason line; null: the call returns, "": either way
};

class BatchMisbehaving : public BatchTest, public ::testing::WithParamInterface<MisbehavingCase> {};

TEST_P(BatchMisbehaving, CostsOneStep) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_TEST_MODULE_DIR "/misbehave.dll", dir.Path() / "modules/misbehave.dll");
#if defined(__SANITIZE_ADDRESS__)
    // The heap abuse is on purpose: its reports go to this test's folder.
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:log_path=$PWD/asan:max_allocation_size_mb=4096\" ";
#else
    // The 20 GB allocation is refused rather than taking the machine's memory.
    const std::string limit = "ulimit -v 16000000; ";
#endif
    // A thread that faults after its call returned may end the worker while
    // the next call runs; that call then fails too, and one more gets a fresh
    // worker ("ok" is the same however often it runs).
    const std::string okCalls = std::string(GetParam().function) == "faultlater" ? "apply1 apply1" : "apply1";
    BatchResult r = RunShell(dir.Path(), limit +
                                             "\"$BATCH\" --modules modules --keep-going "
                                             "--time-limit 1 open1 a.bmp function " +
                                             GetParam().function + " apply1 undo save1 undone.bmp function ok " +
                                             okCalls + " save1 ok.bmp");
    const char *reason = GetParam().reason;
    const bool failed = r.err.find("kartina-batch: step 3 (apply1): Ошибка функции") != std::string::npos;
    if (!reason) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(failed) << r.err;
    } else if (*reason) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(failed) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(dir.File("undone.bmp")), ReadFile(dir.File("a.bmp")));
    TBitmap ok;
    ok.LoadFromFile(dir.File("ok.bmp"));
    EXPECT_EQ(ok.Pixel(0, 0), TColor(11));
}

// The worker of a module never outlives the tool, however the tool ends.
TEST_F(BatchTest, WorkersEndWithTheTool) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_TEST_MODULE_DIR "/misbehave.dll", dir.Path() / "modules/misbehave.dll");
    BatchResult r = RunShell(dir.Path(),
                             "\"$BATCH\" --modules modules open1 a.bmp function sleepforever apply1 & tool=$!; "
                             "sleep 0.5; pgrep -f \"$PWD/modules/misbehave.dll\" >/dev/null || echo no-worker; "
                             "kill -9 $tool; wait $tool; sleep 0.3; "
                             "pgrep -f \"$PWD/modules/misbehave.dll\" && echo outlived; echo done");
    EXPECT_EQ(r.out, "done\n") << r.out << r.err;
}

// The reload step reads the module folder again.
TEST_F(BatchTest, TheReloadStepListsTheModulesAgain) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_TEST_MODULE_DIR "/run_other.dll", dir.Path() / "modules/run_other.dll");
    BatchResult r = RunBatch(dir.Path(), {"--modules", "modules", "functions", "reload", "functions"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size() % 2, 0u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + lines.size() / 2),
              std::vector<std::string>(lines.begin() + lines.size() / 2, lines.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchMisbehaving,
    ::testing::Values(
        MisbehavingCase{"nullwrite", "signal SIGSEGV"}, MisbehavingCase{"abort", "(Procedure_8): "},
        MisbehavingCase{"overflow", "(Procedure_9): "}, MisbehavingCase{"markthenfault", "signal SIGSEGV"},
        MisbehavingCase{"rowoverrun", "signal SIGSEGV"}, MisbehavingCase{"doublefree", "(Procedure_14): "},
        MisbehavingCase{"heapoverflow", ""}, MisbehavingCase{"useafterfree", "(Procedure_16): "},
        MisbehavingCase{"abortlocked", "(Procedure_17): "}, MisbehavingCase{"alloc20g", "misbehave.dll (Procedure_29)"},
        MisbehavingCase{"exit", "exit status 0"}, MisbehavingCase{"_exit", "exit status 0"},
        MisbehavingCase{"quick_exit", "exit status 0"}, MisbehavingCase{"killself", "signal SIGKILL"},
        MisbehavingCase{"sigterm", "signal SIGTERM"}, MisbehavingCase{"closechannel", "(Procedure_32): "},
        MisbehavingCase{"longjump", ""}, MisbehavingCase{"threadfault", "signal SIGSEGV"},
        // Its thread faults 20 ms later, maybe while the next call runs.
        MisbehavingCase{"faultlater", ""}, MisbehavingCase{"writeslater", nullptr}, MisbehavingCase{"fork", nullptr},
        MisbehavingCase{"closestd", nullptr}, MisbehavingCase{"chdir", nullptr}, MisbehavingCase{"setlocale", nullptr},
        MisbehavingCase{"setjump", nullptr}, MisbehavingCase{"resethandlers", nullptr},
        MisbehavingCase{"blocksignals", nullptr}, MisbehavingCase{"hang", "was ended at the time limit, after 1."},
        MisbehavingCase{"deadlock", "was ended at the time limit"},
        MisbehavingCase{"stopself", "was ended at the time limit"},
        MisbehavingCase{"sleepforever", "was ended at the time limit"}),
    [](const auto &info) {
        std::string name = info.param.function;
        for (char &ch : name)
            if (ch == '_') ch = 'X';
        return name;
    });

}  // namespace

namespace {

// A run keeps the undo snapshot only when an undo step follows, and the
// picture a window showed before a failed function only when the run goes
// on after a failure; what every step writes stays as it was either way.
struct KeptCase {
    const char *name;
    std::string steps;  // after "--modules modules [--keep-going] open1 a.bmp"
    std::function<TColor(int, int)> saved;
};

class BatchKeeps : public BatchTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(BatchKeeps, WhatALaterStepUses) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_TEST_MODULE_DIR "/misbehave.dll", dir.Path() / "modules/misbehave.dll");
    fs::copy_file(KARTINA_BIN_DIR "/colour.dll", dir.Path() / "modules/colour.dll");
    const bool failing = GetParam().steps.find("markthenfault") != std::string::npos;
    BatchResult r = RunShell(dir.Path(), std::string("\"$BATCH\" --modules modules ") +
                                             (failing ? "--keep-going " : "") + "open1 a.bmp " + GetParam().steps);
    EXPECT_EQ(r.status, failing ? 1 : 0) << r.err;
    ExpectPixels(dir.File("out.bmp"), 8, 6, GetParam().saved);
}

TColor InvertedPattern(int x, int y) { return Inverted(Pattern(x, y)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchKeeps,
    ::testing::Values(
        // The failed run's change shows only once the picture is drawn again.
        KeptCase{"FailedRunLeavesThePictureShown", "function markthenfault apply1 save1 out.bmp", Pattern},
        KeptCase{"FailedRunThenUndo", "function markthenfault apply1 undo save1 out.bmp", Pattern},
        KeptCase{"FailedRunThenASuccess",
                 "function markthenfault apply1 function ok apply1 function Инверсия apply1 save1 out.bmp",
                 [](int x, int y) { return Inverted(x == 0 && y == 0 ? TColor(11) : Pattern(x, y)); }},
        KeptCase{"UndoAfterASave", "function Инверсия apply1 save1 first.bmp undo save1 out.bmp", Pattern},
        KeptCase{"UndoTakesBackTheLastRunOnly", "function Инверсия apply1 apply1 undo save1 out.bmp", InvertedPattern},
        KeptCase{"NoUndoFollows", "function Инверсия apply1 apply1 apply1 save1 out.bmp", InvertedPattern}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A large picture that a function runs on next is read straight into the
// memory its module's worker maps: the function and the save see every
// pixel as a copy would have held it, from either reader and with or
// without the undo snapshot and the picture shown before the run.
struct LargeCase {
    const char *name;
    const char *file;
    const char *options;
};

class LargePictureForAModule : public BatchTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargePictureForAModule, IsInvertedWhole) {
    constexpr int W = 2100, H = 1100;  // above the size that takes a mapping of its own
    auto colour = [](int x, int y) { return RGB(x * 7 + y, x ^ y, y * 3 + (x >> 4)); };
    const std::string file = dir.File(GetParam().file);
    TBitmap read;
    if (std::string(GetParam().file).ends_with(".jpg")) {
        TBitmap picture(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) picture.SetPixel(x, y, colour(x, y));
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        jpeg.SaveToFile(file);
        TJPEGImage back;
        back.LoadFromFile(file);
        back.DrawTo(read);
    } else {
        WritePicture(file, W, H, colour);
        read.LoadFromFile(file);
    }
    BatchResult r = RunShell(dir.Path(), std::string("\"$BATCH\" ") + GetParam().options + " open1 " + GetParam().file +
                                             " function Инверсия apply1 save1 out.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPixels(dir.File("out.bmp"), W, H, [&](int x, int y) { return Inverted(read.Pixel(x, y)); });
}

INSTANTIATE_TEST_SUITE_P(Cases, LargePictureForAModule,
                         ::testing::Values(LargeCase{"Bmp", "big.bmp", ""}, LargeCase{"Jpeg", "big.jpg", ""},
                                           LargeCase{"KeepingWhatAFailureShows", "big.bmp", "--keep-going"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
