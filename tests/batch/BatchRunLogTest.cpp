// What kartina-batch tells about a run over many files: the box lines that
// name their step, the report of failed steps, progress, quiet runs, steps
// files, the strict module check, and several processes writing one name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder with two good pictures, a broken one and an empty out folder. The
// tool runs inside that folder, so the tests pass bare names to it and use dir.File to look at the
// results.
class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        WritePicture(dir.File("a.bmp"), 8, 6, Pattern);
        WritePicture(dir.File("c.bmp"), 8, 6, Pattern);
        // Plain text under a .jpg name: opening it is the failure that several tests below count
        // on.
        std::ofstream(dir.File("bad.jpg")) << "not a JPEG file";
        fs::create_directory(dir.Path() / "out");
    }
    void WriteText(const std::string &name, const std::string &text) { std::ofstream(dir.File(name)) << text; }
    ScratchFolder dir;
};

// ---- a chain of three files with a bad one in the middle ----

const std::vector<std::string> Chain = {"function",  "Инверсия", "open1",   "a.bmp",  "apply1",   "save1",
                                        "out/a.bmp", "open1",    "bad.jpg", "apply1", "save1",    "out/bad.bmp",
                                        "open1",     "c.bmp",    "apply1",  "save1",  "out/c.bmp"};

const char *const BadOpenLine = "kartina-batch: step 5 (open1 bad.jpg): error: JPEG error #53.";
const char *const NothingToSaveLine = "kartina-batch: step 7 (save1 out/bad.bmp): Нечего сохранять: рисунок пуст";
// A report line holds the step's number, the step and the message, parted by tabs, without the
// prefix that the box line has.
const char *const BadOpenReport = "5\topen1 bad.jpg\terror: JPEG error #53.";
const char *const NothingToSaveReport = "7\tsave1 out/bad.bmp\tНечего сохранять: рисунок пуст";

// One set of options for the same chain, with the lines expected on standard error and in the
// report. ranToTheEnd tells whether the picture after the bad one gets saved.
struct ChainCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> errLines;
    std::vector<std::string> reportLines;
    bool ranToTheEnd;
};

// GoogleTest finds this by its name and prints the case with it; otherwise a failure would show
// the struct as raw bytes.
void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

class ChainTest : public RunLogTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, NamesTheStepOfEveryBoxAndReportsTheFailedSteps) {
    const ChainCase &c = GetParam();
    std::vector<std::string> args = c.options;
    // Options must precede the steps, so the chain is appended to them.
    args.insert(args.end(), Chain.begin(), Chain.end());
    BatchResult r = RunBatch(dir.Path(), args);
    // One failed step makes the status 1, whether the run stopped there or kept going.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ErrLines(), c.errLines);
    EXPECT_EQ(ReadLines(dir.File("report.tsv")), c.reportLines);
    // Saved in step 4, before the failure, so it must be there in every case.
    ExpectPixels(dir.File("out/a.bmp"), 8, 6, [](int x, int y) { return Inverted(Pattern(x, y)); });
    EXPECT_FALSE(fs::exists(dir.Path() / "out/bad.bmp"));
    EXPECT_EQ(fs::exists(dir.Path() / "out/c.bmp"), c.ranToTheEnd);
}

// Without --keep-going the run ends at step 5, so step 7 is neither tried nor reported. In the
// progress case the failed step's box line comes before its own progress line, since progress is
// told as a step ends. The case names become part of the test names, which allow no blanks.
INSTANTIATE_TEST_SUITE_P(
    Batch, ChainTest,
    ::testing::Values(ChainCase{"StopsAtTheBadFile", {"--report", "report.tsv"}, {BadOpenLine}, {BadOpenReport}, false},
                      ChainCase{"KeepGoingReportsEveryFailedStep",
                                {"--keep-going", "--report", "report.tsv"},
                                {BadOpenLine, NothingToSaveLine},
                                {BadOpenReport, NothingToSaveReport},
                                true},
                      ChainCase{"QuietDropsTheBoxLinesNotTheReport",
                                {"-q", "--keep-going", "--report", "report.tsv"},
                                {},
                                {BadOpenReport, NothingToSaveReport},
                                true},
                      ChainCase{"ProgressLineAsEachStepEnds",
                                {"--progress", "--report", "report.tsv"},
                                {"[1/10] function Инверсия", "[2/10] open1 a.bmp", "[3/10] apply1",
                                 "[4/10] save1 out/a.bmp", BadOpenLine, "[5/10] open1 bad.jpg"},
                                {BadOpenReport},
                                false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- steps files ----

// Quotes, escapes, comments, blank lines, a byte order mark and CR LF line
// ends, as hand-written and generated lists have them.
const char *const StepsList =
    "\xEF\xBB\xBF# two pictures whose names have blanks and quotes\r\n"
    "\r\n"
    "open1 'my pics/a b.bmp'\r\n"
    "   apply1    # the whole picture\n"
    "save1 \"out/a \\\"b\\\".bmp\"\n"
    "\t\n"
    "open1 my\\ pics/c.bmp\n"
    "apply1\n"
    "save1 out/c\\'s.bmp\n";

const std::vector<std::string> StepsListProgress = {
    "[1/7] function Инверсия",       "[2/7] open1 'my pics/a b.bmp'", "[3/7] apply1",
    "[4/7] save1 'out/a \"b\".bmp'", "[5/7] open1 'my pics/c.bmp'",   "[6/7] apply1",
    "[7/7] save1 'out/c'\\''s.bmp'"};

struct StepsFileCase {
    const char *name;
    const char *stepsFile;  // given to --steps-from; "-" is fed the list on standard input
};

void PrintTo(const StepsFileCase &c, std::ostream *os) { *os << c.name; }

class StepsFileTest : public RunLogTest, public ::testing::WithParamInterface<StepsFileCase> {};

// The same list must give the same steps, numbers and pictures from a file and from standard
// input.
TEST_P(StepsFileTest, RunsItsStepsWhereItStandsAmongTheOthers) {
    fs::create_directory(dir.Path() / "my pics");
    WritePicture(dir.File("my pics/a b.bmp"), 8, 6, Pattern);
    // A size unlike the first picture's, so outputs that were swapped would fail the size check.
    WritePicture(dir.File("my pics/c.bmp"), 5, 3, Pattern);
    WriteText("list.txt", StepsList);
    // The child's input stays empty in the file case, so the steps can come only from list.txt.
    const bool fromInput = std::string(GetParam().stepsFile) == "-";
    BatchResult r = RunBatch(dir.Path(), {"--progress", "function", "Инверсия", "--steps-from", GetParam().stepsFile},
                             fromInput ? StepsList : "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ErrLines(), StepsListProgress);
    ExpectPixels(dir.File("out/a \"b\".bmp"), 8, 6, [](int x, int y) { return Inverted(Pattern(x, y)); });
    ExpectPixels(dir.File("out/c's.bmp"), 5, 3, [](int x, int y) { return Inverted(Pattern(x, y)); });
}

INSTANTIATE_TEST_SUITE_P(Batch, StepsFileTest,
                         ::testing::Values(StepsFileCase{"File", "list.txt"}, StepsFileCase{"StandardInput", "-"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The report's step is quoted as a steps file wants it, so a script can feed
// the failed steps back as they are.
TEST_F(RunLogTest, AReportedStepReadsBackAsAStepsFileLine) {
    // A name with a blank and both kinds of quotes, so neither kind alone can enclose it
    // unescaped.
    WriteText("it's a \"b\".jpg", "not a JPEG file");
    BatchResult first = RunBatch(dir.Path(), {"--report", "report.tsv", "open1", "it's a \"b\".jpg"});
    EXPECT_EQ(first.status, 1);
    // cut takes the second tab-separated field, the step without its number and message. The tool
    // is the last command of the line, so the shell's status is the tool's.
    BatchResult again =
        RunShell(dir.Path(), "cut -f2 report.tsv > list.txt && \"$BATCH\" --progress --steps-from list.txt");
    EXPECT_EQ(again.status, 1);
    // The single-quoted text is closed, an escaped quote added and the quoting opened again;
    // double quotes need nothing inside single ones.
    const std::string spelling = "open1 'it'\\''s a \"b\".jpg'";
    EXPECT_EQ(again.ErrLines(),
              (std::vector<std::string>{"kartina-batch: step 1 (" + spelling + "): error: JPEG error #53.",
                                        "[1/1] " + spelling}));
    // The step is number 1 in both runs, so the second must repeat the first's output byte for
    // byte before it adds its progress line.
    EXPECT_EQ(again.err.substr(0, first.err.size()), first.err);
}

// A list of a thousand files with some broken ones: a progress line for
// every step and a report of exactly the steps of the broken files.
TEST_F(RunLogTest, AThousandFilesReportExactlyTheBrokenOnes) {
    fs::create_directory(dir.Path() / "in");
    std::string list;
    std::vector<std::string> expectedReport;
    const int files = 1000;
    for (int i = 1; i <= files; ++i) {
        const std::string in = "in/f" + std::to_string(i) + ".bmp", out = "out/f" + std::to_string(i) + ".bmp";
        // Ten files are broken, 97, 194 and so on to 970, which makes twenty report lines.
        const bool broken = i % 97 == 0;
        if (broken)
            WriteText(in, "BM broken");
        else
            WritePicture(dir.File(in), 2, 2, Pattern);
        // Each file adds two steps, so file i has the numbers 2i-1 and 2i: the broken file 97 is
        // steps 193 and 194.
        list += "open1 " + in + "\nsave1 " + out + "\n";
        if (broken) {
            expectedReport.push_back(std::to_string(2 * i - 1) + "\topen1 " + in + "\terror: Stream read error.");
            expectedReport.push_back(std::to_string(2 * i) + "\tsave1 " + out + "\tНечего сохранять: рисунок пуст");
        }
    }
    WriteText("list.txt", list);
    BatchResult r = RunBatch(
        dir.Path(), {"--keep-going", "--quiet", "--progress", "--report", "report.tsv", "--steps-from", "list.txt"});
    // Even with --keep-going the failures show in the exit status.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> progress = r.ErrLines();
    // --quiet takes the box lines away, so each line left on standard error is a progress line.
    // The size is asserted because the next lines index the list.
    ASSERT_EQ(progress.size(), size_t(2 * files));
    EXPECT_EQ(progress[0], "[1/2000] open1 in/f1.bmp");
    EXPECT_EQ(progress[1999], "[2000/2000] save1 out/f1000.bmp");
    // Comparing the whole report also proves that no step of a good file is in it and that the
    // lines follow the order of the steps.
    EXPECT_EQ(ReadLines(dir.File("report.tsv")), expectedReport);
    EXPECT_TRUE(fs::exists(dir.Path() / "out/f1.bmp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "out/f97.bmp"));
}

// ---- command lines that run nothing ----

struct RefusedCase {
    // A command line that must be refused before anything runs, with the one line that says why.
    const char *name;
    std::vector<std::string> args;
    std::string errLine;
    // Null means that no list.txt is written.
    const char *list = nullptr;  // the contents of list.txt
    const char *input = "";
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedTest : public RunLogTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each command line begins with two good steps that would write ran.bmp. Its absence afterwards
// shows that the whole line was checked before the first step ran.
TEST_P(RefusedTest, SaysWhyAndRunsNoStep) {
    const RefusedCase &c = GetParam();
    if (c.list) WriteText("list.txt", c.list);
    std::vector<std::string> args = {"open1", "a.bmp", "save1", "ran.bmp"};
    // The case's arguments come third, so the first step among them is step 3 in the messages.
    args.insert(args.end(), c.args.begin(), c.args.end());
    BatchResult r = RunBatch(dir.Path(), args, c.input);
    // Status 2 stands for a refused command line; a run with failed steps ends with 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.ErrLines(), std::vector<std::string>{c.errLine});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.Path() / "ran.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Batch, RefusedTest,
    ::testing::Values(
        RefusedCase{"QuoteNotClosed",
                    {"--steps-from", "list.txt"},
                    "kartina-batch: list.txt:2: a quote is not closed or a backslash ends the line",
                    "apply1\nopen1 'b.bmp\n"},
        RefusedCase{"TwoStepsOnALine",
                    {"--steps-from", "list.txt"},
                    "kartina-batch: list.txt:1: step 3 (open1 a b.bmp): one step a line; b.bmp is left over (quote a "
                    "name that has blanks)",
                    "open1 a b.bmp\n"},
        RefusedCase{"BadOperandNamesLineAndStep",
                    {"--steps-from", "list.txt", "state"},
                    "kartina-batch: list.txt:4: step 4 (drag1 1 2 x): needs X1 Y1 X2 Y2 as integers",
                    "apply1\n\n# a comment\ndrag1 1 2 x\n"},
        RefusedCase{"BadOperandFromStandardInput",
                    {"--steps-from", "-"},
                    "kartina-batch: standard input:1: step 3 (transparency 101): needs a percentage, an integer "
                    "from 0 to 100",
                    nullptr,
                    "transparency 101\n"},
        RefusedCase{"MissingStepsFile",
                    {"--steps-from", "none.txt"},
                    "kartina-batch: --steps-from none.txt: No such file or directory"},
        RefusedCase{"StepsFileIsAFolder", {"--steps-from", "out"}, "kartina-batch: --steps-from out: Is a directory"},
        RefusedCase{"StandardInputTwice",
                    {"open1", "-.jpg", "open2", "-.bmp"},
                    "kartina-batch: step 4 (open2 -.bmp): standard input is read by step 3 already"},
        RefusedCase{"StepsAndPictureBothOnStandardInput",
                    {"--steps-from", "-"},
                    "kartina-batch: step 3 (open2 -): standard input already holds the steps",
                    nullptr,
                    "open2 -\n"},
        RefusedCase{"PictureOnStandardOutputWithStateLines",
                    {"save1", "-.bmp", "state"},
                    "kartina-batch: step 4 (state): its lines would mix with the picture that step 3 writes to "
                    "standard output"},
        RefusedCase{"OptionAfterTheSteps",
                    {"--keep-going"},
                    "kartina-batch: option \"--keep-going\" after the steps: options go first"}),
    [](const auto &info) { return std::string(info.param.name); });

// The folder "no" does not exist, so the report cannot be created. That must be found out before
// the steps, not when the first failure is to be written.
TEST_F(RunLogTest, AReportThatCannotBeWrittenRunsNoStep) {
    BatchResult r = RunBatch(dir.Path(), {"--report", "no/report.tsv", "open1", "a.bmp", "save1", "ran.bmp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.ErrLines(),
              std::vector<std::string>{"kartina-batch: --report no/report.tsv: No such file or directory"});
    EXPECT_FALSE(fs::exists(dir.Path() / "ran.bmp"));
}

// ---- options that print and leave ----

TEST_F(RunLogTest, ShortHelpIsTheHelp) {
    // The short form is given a step as well, and equal output shows that the step added nothing.
    BatchResult longForm = RunBatch(dir.Path(), {"--help"}), shortForm = RunBatch(dir.Path(), {"-h", "state"});
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, longForm.out);
    // Ties the help to the form of the box lines that the tests above expect.
    EXPECT_NE(shortForm.out.find("kartina-batch: step N (STEP ARG...): TEXT"), std::string::npos);
}

TEST_F(RunLogTest, VersionPrintsOneLine) {
    BatchResult r = RunBatch(dir.Path(), {"--version"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.OutLines().size(), 1u);
    // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
    EXPECT_EQ(r.out.rfind("kartina-batch ", 0), 0u) << r.out;
}

// ---- modules that fail to load ----

struct StrictCase {
    // Pairs the state of the modules folder with the option; status and errLines are what the run
    // must end with.
    const char *name;
    bool brokenModule;
    bool strict;
    int status;
    std::vector<std::string> errLines;
};

void PrintTo(const StrictCase &c, std::ostream *os) { *os << c.name; }

class StrictModulesTest : public RunLogTest, public ::testing::WithParamInterface<StrictCase> {};

TEST_P(StrictModulesTest, EndsTheRunBeforeTheFirstStepOnlyWhenAsked) {
    const StrictCase &c = GetParam();
    fs::create_directory(dir.Path() / "modules");
    // A module that loads is there in every case, so the strict run without a broken one still has
    // something to load.
    fs::copy_file(KARTINA_BIN_DIR "/colour.dll", dir.Path() / "modules/colour.dll");
    if (c.brokenModule) WriteText("modules/broken.dll", "not a library");
    std::vector<std::string> args = {"--modules", "modules", "open1", "a.bmp", "save1", "ran.bmp"};
    // Goes to the front because an option after the steps is refused.
    if (c.strict) args.insert(args.begin(), "--strict-modules");
    BatchResult r = RunBatch(dir.Path(), args);
    EXPECT_EQ(r.status, c.status);
    // The loader's reason may follow a box on its own line.
    std::vector<std::string> ours;
    // Keeps the tool's own lines about start-up and options and leaves out the loader's text,
    // which differs between systems.
    for (const std::string &line : r.ErrLines())
        if (line.rfind("kartina-batch: start-up: ", 0) == 0 || line.rfind("kartina-batch: --", 0) == 0)
            ours.push_back(line);
    EXPECT_EQ(ours, c.errLines) << r.err;
    // The picture is saved exactly when the run was let through, so a strict stop must come before
    // the steps.
    EXPECT_EQ(fs::exists(dir.Path() / "ran.bmp"), c.status == 0);
}

const char *const BrokenModuleLine = "kartina-batch: start-up: Ошибка при загрузке модуля broken.dll";

// A broken module gives its start-up line in both modes; only the strict one adds a second line
// and ends with status 1.
INSTANTIATE_TEST_SUITE_P(
    Batch, StrictModulesTest,
    ::testing::Values(StrictCase{"StrictAndBroken",
                                 true,
                                 true,
                                 1,
                                 {BrokenModuleLine,
                                  "kartina-batch: --strict-modules: a module failed to load; no step was run"}},
                      StrictCase{"BrokenWithoutStrict", true, false, 0, {BrokenModuleLine}},
                      StrictCase{"StrictAndAllLoad", false, true, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A module whose worker ends in the middle of a step fails that step only:
// the report has its line and the run goes on.
TEST_F(RunLogTest, AStepWhoseModuleEndedItsWorkerIsReported) {
    fs::create_directory(dir.Path() / "modules");
    fs::copy_file(KARTINA_TEST_MODULE_DIR "/misbehave.dll", dir.Path() / "modules/misbehave.dll");
    // The steps are open1 bad.jpg, open1 a.bmp, function exit, apply1 and save1, so the failing
    // apply1 is step 4. --keep-going is needed twice: to get past the bad file and to reach the
    // save after the failed step.
    BatchResult r =
        RunBatch(dir.Path(), {"--modules", "modules", "--keep-going", "--report", "report.tsv", "open1", "bad.jpg",
                              "open1", "a.bmp", "function", "exit", "apply1", "save1", "ran.bmp"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadLines(dir.File("report.tsv")),
              (std::vector<std::string>{"1\topen1 bad.jpg\terror: JPEG error #53.", "4\tapply1\tОшибка функции"}));
    // The picture opened in step 2 must outlive the failed function, or step 5 would have nothing
    // to save.
    EXPECT_TRUE(fs::exists(dir.Path() / "ran.bmp"));
}

// ---- several processes at once ----

// xargs -P as the documentation shows it: each process writes its own file
// and all of them the same last name, which ends up one whole picture.
TEST_F(RunLogTest, ParallelProcessesWritingOneNameLeaveOneWholePicture) {
    fs::create_directory(dir.Path() / "in");
    // The sizes keep each colour part within a byte: 15 * 15 = 225 for red, and at most 159 and
    // 119 for the others. Red is the same all over one picture and differs between pictures, so
    // pixels mixed from two of them would show.
    const int files = 16, width = 160, height = 120;
    for (int i = 0; i < files; ++i)
        WritePicture(dir.File("in/p" + std::to_string(i) + ".bmp"), width, height,
                     [i](int x, int y) { return Rgb(i * 15, x, y); });
    // With -I each line from ls starts a process of its own, up to eight at a time, and the name
    // replaces every {} in the command.
    BatchResult r = RunShell(dir.Path(),
                             "ls in | xargs -P 8 -I{} \"$BATCH\" open1 in/{} function Инверсия apply1 save1 out/{} "
                             "save1 last.bmp");
    // xargs ends with a nonzero status if one of its commands fails, so this covers all sixteen
    // processes.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string last = ReadFile(dir.File("last.bmp"));
    bool matchesOne = false;
    for (int i = 0; i < files; ++i) {
        const std::string out = dir.File("out/p" + std::to_string(i) + ".bmp");
        ExpectPixels(out, width, height, [i](int x, int y) { return Inverted(Rgb(i * 15, x, y)); });
        // Each process saves the same picture under both names, so last.bmp must equal one of the
        // outputs byte for byte. Which one depends on who finishes last, so any match will do.
        matchesOne = matchesOne || ReadFile(out) == last;
    }
    EXPECT_TRUE(matchesOne) << "last.bmp is none of the pictures whole";
    // No name starting with .kartina- may be left beside last.bmp. The iterator does not descend,
    // so this looks at the top folder and not into out.
    for (const auto &entry : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".kartina-", 0), std::string::npos) << entry.path();
}

}  // namespace
