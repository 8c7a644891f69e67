// kartina-check as an author runs it: every kind of fault in the table below
// is reported with what went wrong and fails the check; a correct module and
// the shipped modules pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// status is the exit code, or stays -1 when the checker was ended by a signal, so no expected code
// can match such a run.
struct Outcome {
    int status = -1;
    std::string out;
};

// The checker's standard output; its progress lines on standard error are dropped.
Outcome Check(const std::vector<std::string> &args) {
    const std::string tool = KARTINA_BIN_DIR "/kartina-check";
    // execv wants mutable char pointers but does not write through them. They point into tool and
    // args, which both live until the call, and the list is built before fork so that the child
    // need not allocate.
    std::vector<char *> argv{const_cast<char *>(tool.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // Descriptor 1 now holds its own copy of the write end, so both original pipe descriptors
        // can go.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // 127 marks a checker that could not be started. No test expects it, so a missing binary
        // fails the test instead of looking like a verdict.
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file and the loop below
    // would hang.
    close(fds[1]);
    Outcome run;
    char buf[65536];
    // Drain the pipe before waiting: a report larger than the pipe's buffer would block the child
    // in write while the parent sat in waitpid.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string TestModule(const std::string &name) { return KARTINA_TEST_MODULE_DIR "/" + name + ".dll"; }

// Safe to chain on absent data: a value that is not an object, or a missing key, gives Undefined,
// which then reads as an empty string, an empty array or 0.
QJsonValue Field(const QJsonValue &object, const char *key) { return object.toObject().value(QLatin1String(key)); }

// The check words of every problem in a JSON report, severity first: "error fault".
std::set<std::string> ProblemsOf(const QJsonObject &report) {
    // A set, so the same fault found in several runs or functions counts once and the order of the
    // report does not matter.
    std::set<std::string> found;
    auto add = [&](const QJsonArray &problems) {
        for (const auto &p : problems)
            found.insert(Field(p, "severity").toString().toStdString() + " " +
                         Field(p, "check").toString().toStdString());
    };
    for (const auto &m : Field(report, "modules").toArray()) {
        // Problems sit at two levels: those of the module as a whole, such as a failed load, and
        // those of each function.
        add(Field(m, "problems").toArray());
        for (const auto &f : Field(m, "functions").toArray()) add(Field(f, "problems").toArray());
    }
    return found;
}

// A parse error is recorded as a test failure but does not stop the caller, which goes on with an
// empty object.
QJsonObject ParseJson(const std::string &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    return doc.object();
}

struct FaultCase {
    // Also the name of the test instance, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *module;
    const char *problem;  // "error <check>" in the JSON report
    const char *says;     // a part of the text report
};

class FaultyModule : public ::testing::TestWithParam<FaultCase> {};

// Runs each module twice, once for the text report and once for JSON, and expects both to tell of
// the same fault. Status 1 means the check found errors, as opposed to 2 for a bad command line.
TEST_P(FaultyModule, IsReportedWithTheReasonAndFailsTheCheck) {
    const FaultCase &c = GetParam();
    // The explicit limit keeps the wait for check_hang short.
    const std::vector<std::string> common = {"--time-limit", "3", "--modules", KARTINA_BIN_DIR, TestModule(c.module)};
    const Outcome text = Check(common);
    EXPECT_EQ(text.status, 1) << text.out;
    EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;

    std::vector<std::string> json = common;
    json.insert(json.begin(), "--json");
    const Outcome j = Check(json);
    EXPECT_EQ(j.status, 1);
    const QJsonObject report = ParseJson(j.out);
    // Asks only that the expected problem is among those found, since one fault may bring others
    // with it.
    EXPECT_TRUE(ProblemsOf(report).count(c.problem)) << j.out;
    EXPECT_GE(Field(report, "errors").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultyModule,
    ::testing::Values(
        FaultCase{"check_undefined", "error load", "undefined symbol: kartina_helper_nobody_defines"},
        FaultCase{"check_no_procedure_2", "error exports", "Procedure_2 is not exported"},
        FaultCase{"check_misspelled", "error exports",
                  "Procedure_1 is not exported: applying the function fails; "
                  "the module exports Procedure1 instead"},
        FaultCase{"check_crash", "error fault", "failed: SIGSEGV at 0x0 (a NULL pointer"},
        FaultCase{"check_hang", "error time-out", "did not return within the time limit"},
        FaultCase{"check_overrun", "error fault", "read or wrote past the end of row 0 of the 1x1 picture (column 1)"},
        FaultCase{"check_underrun", "error before-row", "wrote before the start of row 0"},
        FaultCase{"check_leak", "error leak", "leaked pictures"},
        FaultCase{"check_keep_old", "error leak", "replaced the picture without destroying the old one"},
        FaultCase{"check_destroy_twice", "error destroy", "called destroy on something that is not a live picture"},
        FaultCase{"check_use_destroyed", "error destroyed",
                  "used a picture after destroying it (1 call through its operations)"},
        FaultCase{"check_stale_row", "error fault", "a row of a picture that has since been resized or destroyed"},
        FaultCase{"check_not_live", "error reference", "left NULL in *picture"},
        FaultCase{"check_utf8_name", "error names", "name 1 is UTF-8 (\"Рамка\")"},
        FaultCase{"check_duplicate", "error duplicate", "the name is already offered by colour.dll"},
        FaultCase{"check_throw", "error fault", "failed: a C++ exception escaped: no picture today"},
        FaultCase{"check_exit", "error fault", "failed: the procedure ended the process (exit status 3)"},
        FaultCase{"reg_crashload", "error load",
                  "does not load: loading (the library's start-up code) crashed (SIGSEGV)"},
        FaultCase{"reg_count259", "error count", "Function_1 gives 259; only its low 8 bits count, so Kartina reads 3"},
        FaultCase{"reg_count70", "error count", "Function_1 gives 70 functions; Kartina lists only the first 64"},
        FaultCase{"reg_nof2", "error exports", "has no export Function_2, so Kartina cannot load it"},
        FaultCase{"reg_null2", "error names", "Function_2(1) returned NULL, so Kartina cannot load the module"},
        FaultCase{"reg_fault2", "error names", "Function_2(2) crashed (SIGSEGV)"},
        FaultCase{"reg_long", "error names", "name 1 is 300 bytes long; Kartina cuts it after byte 255"}),
    [](const auto &info) { return std::string(info.param.module); });

// What may be meant: reported, but the check passes.
struct WarningCase {
    const char *module;
    const char *problem;
};

class DoubtfulModule : public ::testing::TestWithParam<WarningCase> {};

// Compares the whole set, unlike FaultyModule: a second kind of problem, even another warning,
// fails the test.
TEST_P(DoubtfulModule, IsWarnedAboutAndPasses) {
    const Outcome run = Check({"--json", "--modules", KARTINA_BIN_DIR, TestModule(GetParam().module)});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ProblemsOf(ParseJson(run.out)), std::set<std::string>{GetParam().problem}) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DoubtfulModule,
                         ::testing::Values(WarningCase{"check_whole_picture", "warning outside-selection"},
                                           WarningCase{"check_top_byte", "warning top-byte"}),
                         [](const auto &info) { return std::string(info.param.module); });

// A module found under a name the program passes over.
TEST(ModuleFileName, ASharedObjectNameIsPointedOut) {
    TempDir folder;
    const std::string so = folder.File("libcheck_ok.so");
    // The content is that of check_ok, which passes under its own name, so the failure can only
    // come from the new file name.
    fs::copy_file(TestModule("check_ok"), so);
    const Outcome run = Check({"--modules", folder.Path().string(), so});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("passes over libcheck_ok.so without a word: name it check_ok.dll"), std::string::npos)
        << run.out;
}

TEST(ModuleNames, TwoModulesWithTheSameNamesAreReported) {
    TempDir folder;
    const std::string copy = folder.File("copy.dll");
    fs::copy_file(TestModule("check_ok"), copy);
    // check_ok comes first and the copy second; the message expected below names the first as the
    // one that already offers the name.
    const Outcome run = Check({"--modules", folder.Path().string(), TestModule("check_ok"), copy});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the name is already offered by check_ok.dll"), std::string::npos) << run.out;
}

TEST(CorrectModule, PassesWithoutErrorsOrWarnings) {
    const Outcome run = Check({"--json", "--modules", KARTINA_BIN_DIR, TestModule("check_ok")});
    EXPECT_EQ(run.status, 0) << run.out;
    const QJsonObject report = ParseJson(run.out);
    EXPECT_TRUE(ProblemsOf(report).empty()) << run.out;
    // With no modules in the report at(0) is Undefined and the array comes out empty, so the size
    // check below stops the test.
    const QJsonArray functions = Field(Field(report, "modules").toArray().at(0), "functions").toArray();
    ASSERT_EQ(functions.size(), 2);
    // toStdString gives UTF-8, the encoding of this literal, so this also checks that the name was
    // decoded properly for the report.
    EXPECT_EQ(Field(functions.at(0), "name").toString().toStdString(), "Проверка 1");
    EXPECT_GT(Field(functions.at(0), "runs").toInt(), 50);
    // Only the presence of a number is checked, because the timing depends on the machine.
    EXPECT_TRUE(Field(functions.at(0), "ms_per_megapixel").isDouble());
}

// The command line as the other tools read theirs.
TEST(CheckCommandLine, AnswersHelpVersionAndMistakes) {
    struct {
        std::vector<std::string> args;
        // 0 for success, 2 for a mistake in the command line. Options with a value are tried both
        // as --name=value and as two words.
        int status;
        const char *output;  // the start of standard output
    } cases[] = {
        {{"--help"}, 0, "Usage: kartina-check [options] MODULE.dll...\n"},
        {{"-h"}, 0, "Usage: kartina-check [options] MODULE.dll...\n"},
        {{"--version"}, 0, "kartina-check 1.0\n"},
        {{"--time-limit=2", "--modules=" KARTINA_BIN_DIR, TestModule("check_ok")}, 0, ""},
        {{"--time-limit", "2", "--modules", KARTINA_BIN_DIR, TestModule("check_ok")}, 0, ""},
        {{"--time-limit=0", TestModule("check_ok")}, 2, ""},
        {{"--time-limit=soon", TestModule("check_ok")}, 2, ""},
        {{"--time-limit"}, 2, ""},
        {{"--json=yes", TestModule("check_ok")}, 2, ""},
        {{"--frobnicate", TestModule("check_ok")}, 2, ""},
        {{}, 2, ""},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += a + " ";
        // Names the arguments in any failure message, since all cases share the same lines below.
        SCOPED_TRACE(joined);
        const Outcome run = Check(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        // Compares only as many characters as the case gives: "kartina-check 1.0\n" checks the
        // first 18, and its newline rules out a longer version number. An empty string accepts
        // whatever was printed.
        EXPECT_EQ(run.out.substr(0, std::string(c.output).size()), c.output) << run.out;
    }
}

// make check with --strict fails on what is only a warning otherwise.
TEST(CheckCommandLine, StrictCountsWarningsAsErrors) {
    // This module earns a warning and no error, so only --strict can change its status. The last
    // line shows that --strict by itself does not fail a module without problems.
    const std::string module = TestModule("check_whole_picture");
    EXPECT_EQ(Check({"--modules", KARTINA_BIN_DIR, module}).status, 0);
    EXPECT_EQ(Check({"--strict", "--modules", KARTINA_BIN_DIR, module}).status, 1);
    EXPECT_EQ(Check({"--strict", "--modules", KARTINA_BIN_DIR, TestModule("check_ok")}).status, 0);
}

// The faulting instruction as an offset into the module file, which
// addr2line takes as it stands: it names the function that faulted.
TEST(FaultLocation, IsAnOffsetIntoTheModuleFile) {
    const Outcome run = Check({"--modules", KARTINA_BIN_DIR, TestModule("check_crash")});
    const std::string marker = "instruction at check_crash.dll+0x";
    const std::size_t at = run.out.find(marker);
    ASSERT_NE(at, std::string::npos) << run.out;
    // Takes the hex digits after the marker: "+0x11f9 " yields "0x11f9". If the digits run to the
    // end of the output, the length becomes huge and substr simply takes the rest.
    const std::string offset =
        "0x" + run.out.substr(at + marker.size(),
                              run.out.find_first_not_of("0123456789abcdef", at + marker.size()) - at - marker.size());
    // -f makes addr2line print the function name on a line before the source position, so the
    // first line read is the name.
    const std::string command = "addr2line -f -e '" + TestModule("check_crash") + "' " + offset;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char function[256] = {};
    ASSERT_TRUE(fgets(function, sizeof function, pipe));
    pclose(pipe);
    // rfind with position 0 tests for a prefix, which leaves room for the newline fgets keeps and
    // for a suffix the compiler may add to the name.
    EXPECT_EQ(std::string(function).rfind("invert", 0), 0u) << offset << ": " << function;
    // With debug information the checker names the line and the function
    // itself.
    EXPECT_NE(run.out.find(".c:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", in function invert"), std::string::npos) << run.out;
}

// A file name is bytes; JSON is UTF-8 text. Each byte that is not part of
// valid UTF-8 becomes the escape \udcXX, and the report stays valid JSON.
TEST(JsonReport, IsValidForAFileNameThatIsNotUtf8) {
    TempDir folder;
    // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that '-' cannot complete.
    // 0x01 is valid UTF-8, but JSON demands that control characters be escaped.
    const std::string name = folder.File("bad\xff\xc3-name\x01.dll");
    fs::copy_file(TestModule("check_ok"), name);
    const Outcome run = Check({"--json", "--modules", KARTINA_BIN_DIR, name});
    EXPECT_EQ(run.status, 0) << run.out;
    // Called for its check that the text parses; the object is not needed.
    ParseJson(run.out);
    // Searches the raw output for the escapes as written, because parsing would turn them back
    // into characters.
    EXPECT_NE(run.out.find("bad\\udcff\\udcc3-name\\u0001.dll\""), std::string::npos) << run.out;
}

TEST(ShippedModules, PassCleanly) {
    std::vector<std::string> args = {"--modules", KARTINA_BIN_DIR};
    std::istringstream files(KARTINA_SHIPPED_FILES);
    for (std::string f; std::getline(files, f, ',');) args.push_back(KARTINA_BIN_DIR "/" + f);
    // Two words are the option and its folder, so this demands at least three modules and keeps a
    // cut-off list from passing unnoticed.
    ASSERT_GE(args.size(), 5u);
    const Outcome run = Check(args);
    EXPECT_EQ(run.status, 0) << run.out;
    // Exit status 0 still allows warnings, so the summary and the absence of warning lines are
    // checked as well.
    EXPECT_NE(run.out.find("0 errors, 0 warnings"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("warning:"), std::string::npos) << run.out;
}

}  // namespace
