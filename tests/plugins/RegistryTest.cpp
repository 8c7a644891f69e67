// Finding and loading modules at start-up: which files load, which are
// reported, and what the function list holds afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/system/Cp1251.h"
#include "platform/system/FindFile.h"
#include "platform/system/ModuleCall.h"
#include "tests/plugins/StderrRecorder.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"

namespace fs = std::filesystem;

namespace {

// "m<i>.dll" (built with append: gcc 12 warns falsely on "literal" + string).
std::string ModuleFileName(int i) { return std::string("m").append(std::to_string(i)).append(".dll"); }

// Returns the function list in its on-screen order, unsorted, so that the order tests can compare
// it as it stands. It reads the global Form1, so each test constructs its TestProgram before
// calling it.
std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (int i = 0; i < Form1->ComboBox1->Items().Count(); ++i) names.push_back(Form1->ComboBox1->Items()[i]);
    return names;
}

// Takes its argument by value, so the caller's vector keeps its own order. It serves the checks
// where the folder's order, which a test can't choose, would decide the sequence.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Adds up the Used flags over the whole table, whose entries are numbered from 1 to MaxDlls
// inclusive. It counts occupied entries wherever they stand; it doesn't show that they are
// adjacent.
int UsedEntries() {
    int used = 0;
    for (int i = 1; i <= MaxDlls; ++i) used += Dll(i).Used;
    return used;
}

struct RegistryCase {
    const char *what;
    // One test module can be installed under any file name, which matters because the name decides
    // both whether the file counts as a module and what the error box says.
    std::vector<std::pair<std::string, std::string>> modules;  // test module, file name in the folder
    std::vector<std::string> textFiles;
    std::vector<std::string> folders;
    std::vector<std::string> expectedBoxes;
    std::vector<std::string> expectedNames;
    // Kept apart from the names because a module that offers no functions still occupies an entry:
    // zero.dll and beta.dll give two entries but just beta's two names.
    int expectedEntries;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description in
// failure output instead of the raw bytes of the struct.
void PrintTo(const RegistryCase &c, std::ostream *os) { *os << c.what; }

class Registry : public ::testing::TestWithParam<RegistryCase> {};

// The folder must be complete before TestProgram is constructed, since modules are searched for
// and loaded during that construction. Files added later would not take part.
TEST_P(Registry, LoadsReportsAndLists) {
    const RegistryCase &c = GetParam();
    TempDir dir;
    for (const auto &[module, file] : c.modules) CopyTestModule(module, dir.Path(), file);
    for (const auto &name : c.textFiles) std::ofstream(dir.File(name)) << "not a library\n";
    for (const auto &name : c.folders) fs::create_directory(dir.Path() / name);
    TestProgram program(dir.Path());
    // Both sides are sorted because the folder's order is not fixed here. Duplicates still count:
    // a box shown twice, or a name listed once instead of twice, makes the vectors differ.
    EXPECT_EQ(Sorted(program.startupBoxes), Sorted(c.expectedBoxes));
    EXPECT_EQ(Sorted(ListedNames()), Sorted(c.expectedNames));
    // The total and the loop below work together: with k entries used in all and entries 1 to k
    // each used, none can be occupied beyond k.
    EXPECT_EQ(UsedEntries(), c.expectedEntries);
    // The occupied entries are 1..k with no gap.
    for (int i = 1; i <= c.expectedEntries; ++i) EXPECT_TRUE(Dll(i).Used) << "entry " << i;
}

// The text of a load-failure box up to the file name, which follows directly and ends the message.
const std::string kFail = "Ошибка при загрузке модуля ";

// For the count case, 259 is 256 + 3, so its low 8 bits give 3 and wrap1 to wrap3 are listed. In
// the case that faults on the second name, the first name isn't listed either and no entry stays
// occupied: a module is taken whole or not at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Registry,
    ::testing::Values(
        RegistryCase{"no matching file", {}, {"readme.txt", "lib.so"}, {}, {}, {}, 0},
        RegistryCase{"a text file and a folder named like modules",
                     {{"reg_alpha", "alpha.dll"}},
                     {"notes.dll"},
                     {"plugins.Dll"},
                     {kFail + "notes.dll", kFail + "plugins.Dll"},
                     {"alpha1", "alpha2"},
                     1},
        RegistryCase{"count 0 without Function_2 loads and lists nothing",
                     {{"reg_count0", "zero.dll"}, {"reg_beta", "beta.dll"}},
                     {},
                     {},
                     {},
                     {"beta1", "beta2"},
                     2},
        RegistryCase{"only the low 8 bits of the count",
                     {{"reg_count259", "wrap.dll"}},
                     {},
                     {},
                     {},
                     {"wrap1", "wrap2", "wrap3"},
                     1},
        RegistryCase{"the same name from two modules is listed twice",
                     {{"reg_alpha", "a.dll"}, {"reg_dup", "b.dll"}},
                     {},
                     {},
                     {},
                     {"alpha1", "alpha1", "alpha2", "alpha2"},
                     2},
        RegistryCase{"Function_2 faulting on its second name",
                     {{"reg_fault2", "fault.dll"}, {"reg_beta", "beta.dll"}},
                     {},
                     {},
                     {kFail + "fault.dll"},
                     {"beta1", "beta2"},
                     1},
        RegistryCase{"no Function_1", {{"reg_nof1", "nof1.dll"}}, {}, {}, {kFail + "nof1.dll"}, {}, 0},
        RegistryCase{"no Function_2 with a count", {{"reg_nof2", "nof2.dll"}}, {}, {}, {kFail + "nof2.dll"}, {}, 0},
        RegistryCase{"Function_2 returning null", {{"reg_null2", "null.dll"}}, {}, {}, {kFail + "null.dll"}, {}, 0},
        RegistryCase{"extension in any letter case",
                     {{"reg_alpha", "UPPER.DLL"}, {"reg_beta", "lower.dll"}},
                     {},
                     {},
                     {},
                     {"alpha1", "alpha2", "beta1", "beta2"},
                     2},
        RegistryCase{"other extensions are not modules",
                     {{"reg_alpha", "alpha.dll.bak"}, {"reg_beta", "beta.so"}},
                     {},
                     {},
                     {},
                     {},
                     0},
        RegistryCase{"a module that crashes while loading is reported and skipped",
                     {{"reg_crashload", "crash.dll"}, {"reg_beta", "beta.dll"}},
                     {},
                     {},
                     {kFail + "crash.dll"},
                     {"beta1", "beta2"},
                     1},
        // Its exit status 0 must not pass for a load: the program would end.
        RegistryCase{"a module whose start-up code ends the process is reported and skipped",
                     {{"reg_exitload", "exit.dll"}, {"reg_beta", "beta.dll"}},
                     {},
                     {},
                     {kFail + "exit.dll"},
                     {"beta1", "beta2"},
                     1},
        RegistryCase{"a module that needs a symbol nothing defines",
                     {{"reg_undefined", "undef.dll"}, {"reg_beta", "beta.dll"}},
                     {},
                     {},
                     {kFail + "undef.dll"},
                     {"beta1", "beta2"},
                     1}));

// Beside its box, every load failure says why on standard error.
struct ReasonCase {
    const char *module;  // a test module, or "" for a text file
    const char *file;
    // A reason ending in a newline also pins the end of the message. The others leave the rest
    // open, as with the instruction offset after "fault.dll+0x", which may change with each build
    // of the module.
    const char *reason;  // part of the line "the module <file> does not load: ..."
};

void PrintTo(const ReasonCase &c, std::ostream *os) { *os << c.file; }

class LoadFailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(LoadFailureReason, IsToldOnStandardError) {
    const ReasonCase &c = GetParam();
    TempDir dir;
    // Tests the first character, so the empty string selects the text file; the pointer itself
    // must not be null.
    if (*c.module)
        CopyTestModule(c.module, dir.Path(), c.file);
    else
        std::ofstream(dir.File(c.file)) << "not a library\n";
    // Recording has to begin before the program is constructed, because the loads and their
    // messages happen during start-up.
    StderrRecorder err;
    {
        // The inner scope destroys the program before the recording is stopped, so the text covers
        // its whole life.
        TestProgram program(dir.Path());
        EXPECT_EQ(program.startupBoxes, std::vector<std::string>{kFail + c.file});
    }
    std::string text = err.Stop();
    // The loader's own messages begin with the path.
    const auto start = text.find(std::string("the module ") + c.file + " does not load: ");
    // Must be an ASSERT: going on with npos as the start would make substr below throw.
    ASSERT_NE(start, std::string::npos) << text;
    const auto end = text.find('\n', start);
    // The length end + 1 - start includes the newline, which the reasons ending in one need: from
    // 10 to a newline at 50 it is 41 characters. If there is no newline, npos + 1 wraps to 0 and
    // the length becomes huge, so substr takes the rest of the text.
    EXPECT_NE(text.substr(start, end + 1 - start).find(c.reason), std::string::npos) << text;
}

// The index keeps the test names unique and non-empty even where the module is "", which gives
// "0_".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureReason,
    ::testing::Values(
        ReasonCase{"", "text.dll", "file too short"},
        ReasonCase{"reg_undefined", "undef.dll", "undefined symbol: kartina_nowhere_defined"},
        ReasonCase{"reg_crashload", "crash.dll",
                   "its start-up code failed: signal SIGSEGV (Segmentation fault) at address 0x0"},
        ReasonCase{"reg_exitload", "exit.dll", "its start-up code ended the load (exit status 0) before it finished\n"},
        ReasonCase{"reg_writefd3", "chatty.dll", "its start-up code wrote on the worker's channel\n"},
        ReasonCase{"reg_nof1", "nof1.dll", "it has no export Function_1\n"},
        ReasonCase{"reg_nof2", "nof2.dll", "it offers 2 functions but has no export Function_2\n"},
        ReasonCase{"reg_null2", "null.dll", "Function_2(1) gave no name\n"},
        ReasonCase{
            "reg_fault2", "fault.dll",
            "Function_2(2) failed: signal SIGSEGV (Segmentation fault) at address 0x0, instruction at fault.dll+0x"}),
    [](const auto &info) { return std::to_string(info.index) + "_" + info.param.module; });

TEST(RegistryNames, LongNameIsCutAfter255Characters) {
    TempDir dir;
    CopyTestModule("reg_long", dir.Path(), "long.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    EXPECT_EQ(ListedNames()[0], std::string(255, 'a'));
}

// Names beyond the 64th are dropped, but the module itself still loads and keeps its earlier
// names.
TEST(RegistryNames, CountAbove64KeepsTheFirst64Names) {
    TempDir dir;
    CopyTestModule("reg_count70", dir.Path(), "many.dll");
    TestProgram program(dir.Path());
    auto names = ListedNames();
    ASSERT_EQ(names.size(), 64u);
    EXPECT_EQ(names.front(), "many1");
    EXPECT_EQ(names.back(), "many64");
}

TEST(RegistryNames, Windows1251NamesAreListedReadably) {
    TempDir dir;
    CopyTestModule("reg_cyrillic", dir.Path(), "cyr.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    // The list holds UTF-8 while the table holds Windows-1251, so the same name takes 16 bytes
    // here and 9 in the table.
    EXPECT_EQ(ListedNames()[0], "Функция 1");
    // The table keeps the module's own bytes.
    EXPECT_EQ(Dll(1).Name(1).Text(), *Utf8ToCp1251("Функция 1"));
}

// Windows-1251 assigns no character to byte 0x98. It is listed as U+0098, and that text must lead
// back to the same function when the user picks it, which the run at the end checks.
TEST(RegistryNames, ANameWithTheUndefinedByteIsListedAndRuns) {
    TempDir dir;
    CopyTestModule("reg_undefined_byte", dir.Path(), "odd.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    EXPECT_EQ(ListedNames()[0], "\u0098mark1");
    EXPECT_EQ(Dll(1).Name(1).Text(), "\x98mark1");
    // White differs from the colour set below, so the final pixel check can pass only if the
    // picture was changed.
    PutPicture(1, MakePicture(2, 2, [](int, int) { return clWhite; }));
    Form1->ComboBox1->SetText(ListedNames()[0]);
    Form1->Panel1->SetColor(0x00123456);
    Form1->Button1Click(nullptr);
    EXPECT_TRUE(program.responder.Texts().empty());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), 0x00123456u);
}

// The expected list is built from the table, not written out, because the folder's order decides
// which module gets which entry. The comparison is unsorted, so names of two modules must not
// interleave.
TEST(RegistryOrder, NamesFollowTheTableGroupedByModule) {
    TempDir dir;
    CopyTestModule("reg_alpha", dir.Path(), "a.dll");
    CopyTestModule("reg_beta", dir.Path(), "b.dll");
    CopyTestModule("reg_count259", dir.Path(), "c.dll");
    TestProgram program(dir.Path());
    std::vector<std::string> expected;
    // Used is tested before Count on each pass, so free entries add no names.
    for (int i = 1; i <= MaxDlls; ++i)
        for (int n = 1; Dll(i).Used && n <= Dll(i).Count; ++n) expected.push_back(Dll(i).Name(n).Text());
    EXPECT_EQ(ListedNames(), expected);
    EXPECT_EQ(UsedEntries(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(Dll(i).FileName.empty());
}

// The modules offer no functions, so nothing but the number of table entries is put to the test.
TEST(RegistryLimits, A65thModuleIsReportedAndSkipped) {
    TempDir dir;
    for (int i = 0; i < 65; ++i) CopyTestModule("reg_count0", dir.Path(), ModuleFileName(i));
    TestProgram program(dir.Path());
    EXPECT_EQ(UsedEntries(), 64);
    ASSERT_EQ(program.startupBoxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, making this a prefix check.
    // The file name is left open, since which module comes last depends on the folder's order.
    EXPECT_EQ(program.startupBoxes[0].rfind(kFail, 0), 0u);
}

TEST(Startup, FailuresAreReportedOneByOneBeforeAnyWindowAndBeforeTheListIsFilled) {
    TempDir dir;
    CopyTestModule("reg_alpha", dir.Path(), "alpha.dll");
    std::ofstream(dir.File("bad1.dll")) << "x";
    std::ofstream(dir.File("bad2.dll")) << "y";
    // The callback below captures these by reference, so they are declared before the program and
    // outlive it.
    int boxes = 0;
    bool windowVisible = false;
    int listedWhileBoxOpen = 0;
    // The callback runs for each box during construction, while start-up is waiting for an answer,
    // so it sees the state at that moment.
    TestProgram program(dir.Path(), [&](const ModalBox &box) {
        ++boxes;
        EXPECT_EQ(box.kind, ModalBox::Kind::Message);
        EXPECT_EQ(box.caption, "Kartina");
        // The |= keeps a true once seen, so one visible form at either box is enough to fail the
        // check afterwards.
        for (TForm *form : Application.Forms()) windowVisible |= form->isVisible();
        // Summed over both boxes: a total of 0 means the list was empty each time.
        listedWhileBoxOpen += Form1->ComboBox1->Items().Count();
    });
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(windowVisible);
    EXPECT_EQ(listedWhileBoxOpen, 0);
    EXPECT_EQ(ListedNames().size(), 2u);
}

}  // namespace

// A named pipe called like a module is refused at once, not after the load
// test's time-out.
TEST(RegistryFiles, ANamedPipeIsRefusedWithoutWaiting) {
    TempDir dir;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(dir.File("pipe.dll").c_str(), 0600), 0);
    StderrRecorder err;
    {
        TestProgram program(dir.Path());
        EXPECT_EQ(program.startupBoxes, std::vector<std::string>{kFail + "pipe.dll"});
    }
    EXPECT_NE(err.Stop().find("the module pipe.dll does not load: it is not a regular file\n"), std::string::npos);
}

// Start-up code that would end any process but its worker: the program
// never runs a module's start-up code itself, so it loads and runs.
TEST(RegistryWorker, StartUpCodeRunsOnlyInTheWorker) {
    TempDir dir;
    CopyTestModule("reg_exitlater", dir.Path(), "sly.dll");
    TestProgram program(dir.Path());
    // Reaching this check is part of the test: had the start-up code run in this process, the
    // process would have ended.
    EXPECT_TRUE(program.startupBoxes.empty());
    EXPECT_EQ(UsedEntries(), 1);
}

namespace {

// The folder's entries in the order the module search finds them.
std::vector<std::string> FolderOrder(const fs::path &folder) {
    std::vector<std::string> names;
    TSearchRec rec;
    if (FindFirst(folder.string() + "/*.Dll", faAnyFile, rec) == 0) {
        // FindFirst has already filled rec with the first match, so the name is stored before
        // FindNext is asked for another. FindClose is called only when the search was opened
        // successfully.
        do names.push_back(rec.Name);
        while (FindNext(rec) == 0);
        FindClose(rec);
    }
    return names;
}

// The workers start side by side and end their loads in any order (a crashing one at
// once, a hanging one only when its time is up); the boxes, the entries and
// the names still follow the folder's order.
TEST(RegistryParallel, LoadTestsSideBySideKeepTheFolderOrder) {
    TempDir dir;
    std::map<std::string, std::string> moduleOf;
    for (int i = 0; i < 40; ++i) {
        // File 7 crashes and file 23 hangs; of the rest, the 14 multiples of 3 are reg_beta and
        // the other 24 are reg_alpha. That makes 38 entries, 76 names and 2 boxes.
        std::string module = i == 7 ? "reg_crashload" : i == 23 ? "reg_hangload" : i % 3 ? "reg_alpha" : "reg_beta";
        // Keyed by file name because the folder may return the files in another order than they
        // were created.
        moduleOf[ModuleFileName(i)] = module;
        CopyTestModule(module, dir.Path(), ModuleFileName(i));
    }
    std::vector<std::string> boxes, files, names;
    for (const std::string &file : FolderOrder(dir.Path())) {
        const std::string &module = moduleOf[file];
        if (module == "reg_crashload" || module == "reg_hangload") {
            boxes.push_back(kFail + file);
            continue;
        }
        files.push_back(file);
        const std::string prefix = module == "reg_alpha" ? "alpha" : "beta";
        names.push_back(prefix + "1");
        names.push_back(prefix + "2");
    }
    TestProgram program(dir.Path());
    // Compared unsorted, here and for the names: the crash ends long before the hang does, yet the
    // boxes must follow the folder.
    EXPECT_EQ(program.startupBoxes, boxes);
    EXPECT_EQ(ListedNames(), names);
    ASSERT_EQ(UsedEntries(), int(files.size()));
    // The vector counts from 0 and the table from 1, so files[0] belongs to entry 1. Failed
    // modules leave no gap between entries.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Dll(int(i) + 1).FileName, files[i]) << "entry " << i + 1;
}

}  // namespace
