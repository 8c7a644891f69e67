// The command-line convention that kartina, kartina-batch and kartina-check
// share, each case run against all three programs as processes: the help,
// the version, both spellings of an option's value, and errors that name the
// option with status 2. Each case ends before a window or a module is needed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system/OptionParser.h"

namespace {

// Checks the command line at two levels. The first suite starts each program through the shell,
// once per case, and compares its exit status, the start of its standard output and the whole of
// its standard error with one table of expectations, in which a placeholder becomes the program's
// name. The second suite starts no process: it calls the option parser directly and checks how it
// divides words into options and operands. Both are table driven, so a new case is a new row whose
// label becomes the test's name.
struct ProgramRun {
    // Stays -1 when the program could not be run or did not exit normally; no case expects -1, so
    // either one fails the test.
    int status = -1;
    std::string out, err;
};

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, which has to close the string, add an escaped quote and open it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadAll(FILE *file) {
    std::string text;
    std::array<char, 512> buffer;
    // Appends by count, not as a C string, so a short last block or a zero byte in the output is
    // kept exactly.
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), file)) > 0;) text.append(buffer.data(), got);
    return text;
}

// Standard output through the pipe, standard error through a file.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args) {
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
    char errName[] = "/tmp/kartina-cli-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) return {};
    // The assignment before the command holds for that one process, so the tests' own environment
    // is unchanged and no display is needed.
    std::string command = "QT_QPA_PLATFORM=offscreen " + Quote(std::string(KARTINA_BIN_DIR "/") + program);
    for (const std::string &arg : args) command += " " + Quote(arg);
    // With empty standard input, a program that tries to read gets end of file instead of waiting
    // on the terminal.
    command += " 2>" + Quote(errName) + " </dev/null";
    ProgramRun run;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        // The pipe has to be drained before pclose: a program blocked on a full pipe would never
        // exit, and pclose would wait for it.
        run.out = ReadAll(pipe);
        const int raw = pclose(pipe);
        // pclose gives a wait status, not the exit code, so the code has to be taken out of it
        // before it can be compared with 0 or 2.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // The shell opened the file by name and wrote through its own descriptor, so the offset of
    // this one is still 0 and reading begins at the start. The fclose below closes errFd as well.
    if (FILE *err = fdopen(errFd, "r")) {
        run.err = ReadAll(err);
        fclose(err);
    }
    unlink(errName);
    return run;
}

// What each program needs after its options to have something to do: a step,
// a module; kartina needs nothing.
struct Program {
    const char *name;
    std::vector<std::string> operand;
};
const Program kPrograms[] = {{"kartina", {}}, {"kartina-batch", {"state"}}, {"kartina-check", {"x.dll"}}};

struct Case {
    // Used as the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char *label;
    std::vector<std::string> args;
    bool withOperand;  // the program's operand after args
    int status;
    const char *out;  // the start of standard output; "{P}" stands for the program's name
    const char *err;  // standard error, whole
};

// MissingValue runs without the operand on purpose: in "--modules state" the operand would be
// taken as the folder, and the option would no longer lack a value.
const Case kCases[] = {
    {"LongHelp", {"--help"}, false, 0, "Usage: {P} ", ""},
    {"ShortHelp", {"-h"}, false, 0, "Usage: {P} ", ""},
    {"HelpAmongOperands", {"--help"}, true, 0, "Usage: {P} ", ""},
    {"Version", {"--version"}, false, 0, "{P} 1.0\n", ""},
    {"UnknownLongOption", {"--frobnicate"}, true, 2, "", "{P}: unknown option \"--frobnicate\" (see --help)\n"},
    {"UnknownOptionWithAValue", {"--frobnicate=1"}, true, 2, "", "{P}: unknown option \"--frobnicate\" (see --help)\n"},
    {"UnknownShortOption", {"-z"}, true, 2, "", "{P}: unknown option \"-z\" (see --help)\n"},
    {"ShortOptionsAreNotBundled", {"-hh"}, true, 2, "", "{P}: unknown option \"-hh\" (see --help)\n"},
    {"NoAbbreviations", {"--vers"}, true, 2, "", "{P}: unknown option \"--vers\" (see --help)\n"},
    {"MissingValue", {"--modules"}, false, 2, "", "{P}: option \"--modules\" needs a folder (see --help)\n"},
    {"EmptyValue", {"--modules="}, true, 2, "", "{P}: option \"--modules\" needs a folder (see --help)\n"},
    {"ValueAsTheNextArgument",
     {"--modules", "/nonexistent/folder"},
     true,
     2,
     "",
     "{P}: --modules /nonexistent/folder: no such folder\n"},
    {"ValueAfterAnEqualsSign",
     {"--modules=/nonexistent/folder"},
     true,
     2,
     "",
     "{P}: --modules /nonexistent/folder: no such folder\n"},
    {"ValueHoldingAnEqualsSign",
     {"--modules=/nonexistent/a=b"},
     true,
     2,
     "",
     "{P}: --modules /nonexistent/a=b: no such folder\n"},
    {"ValueForAnOptionWithoutOne",
     {"--version=2"},
     false,
     2,
     "",
     "{P}: option \"--version\" takes no value (see --help)\n"},
    {"FirstMistakeWins",
     {"--frobnicate", "--help"},
     false,
     2,
     "",
     "{P}: unknown option \"--frobnicate\" (see --help)\n"},
};

// Replaces each "{P}", so "{P} 1.0" becomes "kartina-batch 1.0". The search resumes where the name
// was put in, so a name that itself held "{P}" would loop for ever.
std::string Named(std::string text, const std::string &program) {
    for (size_t at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) text.replace(at, 3, program);
    return text;
}

class Convention : public testing::TestWithParam<Case> {};

TEST_P(Convention, HoldsForEveryProgram) {
    const Case &c = GetParam();
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        std::vector<std::string> args = c.args;
        // Added to a copy, since the operand differs from program to program and the case is
        // shared by all three.
        if (c.withOperand) args.insert(args.end(), program.operand.begin(), program.operand.end());
        const ProgramRun run = RunProgram(program.name, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string out = Named(c.out, program.name);
        // Compares only as many characters as are expected, so the help may go on after "Usage:
        // kartina " without being repeated here. An empty expectation leaves standard output
        // unchecked.
        EXPECT_EQ(run.out.substr(0, out.size()), out);
        EXPECT_EQ(run.err, Named(c.err, program.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Convention, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.label); });

// ---- the parser itself: where options end and operands begin ----

struct SplitCase {
    const char *label;
    std::vector<std::string> args;
    OptionParser::Order order;
    // Options are listed under their long names whichever spelling was used, so "-q" is expected
    // as "quiet".
    std::vector<std::string> options;  // "name=value", or "name" for one without a value
    std::vector<std::string> operands;
};

// The two orders differ after the first operand: Mixed still reads "-q" as an option after "a" and
// "b", while OptionsFirst leaves "--quiet" after "open1" as an operand.
const SplitCase kSplits[] = {
    {"OptionsAmongOperands",
     {"a", "--modules", "m", "b", "-q"},
     OptionParser::Order::Mixed,
     {"modules=m", "quiet"},
     {"a", "b"}},
    {"DoubleDashEndsTheOptions", {"-q", "--", "--help", "-"}, OptionParser::Order::Mixed, {"quiet"}, {"--help", "-"}},
    {"LoneDashIsAnOperand", {"-", "-q"}, OptionParser::Order::Mixed, {"quiet"}, {"-"}},
    {"ValueMayBeginWithADash", {"--modules", "-q"}, OptionParser::Order::Mixed, {"modules=-q"}, {}},
    {"OnlyTheFirstEqualsSignSplits", {"--modules=a=b"}, OptionParser::Order::Mixed, {"modules=a=b"}, {}},
    {"FirstOperandEndsTheOptions",
     {"-q", "open1", "-.jpg", "--quiet"},
     OptionParser::Order::OptionsFirst,
     {"quiet"},
     {"open1", "-.jpg", "--quiet"}},
    {"DoubleDashBeforeTheOperands", {"--", "-q"}, OptionParser::Order::OptionsFirst, {}, {"-q"}},
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, PutsEachWordWhereItBelongs) {
    const SplitCase &c = GetParam();
    // Only "modules" names a kind of value and so takes one; its 0 means that it has no short
    // letter.
    const OptionParser parser("prog", {{"modules", 0, "a folder"}, {"quiet", 'q'}, {"help", 'h'}});
    auto read = parser.Read(c.args, c.order);
    // Has to stop the test here: on a fault the std::get below would throw. The message is fetched
    // only when the assertion fails.
    ASSERT_TRUE(std::holds_alternative<ReadArguments>(read)) << std::get<CommandLineFault>(read).message;
    const ReadArguments &split = std::get<ReadArguments>(read);
    std::vector<std::string> options;
    for (const FoundOption &option : split.options)
        options.push_back(option.known->valueKind ? std::string(option.known->name) + "=" + option.value
                                                 : std::string(option.known->name));
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(split.operands, c.operands);
    // firstOperand indexes the original arguments, and here the operands are their unbroken tail:
    // for "--", "-q" it has to be 1, past the dashes. In Mixed order operands can lie apart, as
    // "a" and "b" do at 0 and 3, so no such tail exists.
    if (c.order == OptionParser::Order::OptionsFirst)
        EXPECT_EQ(std::vector<std::string>(c.args.begin() + std::ptrdiff_t(split.firstOperand), c.args.end()),
                  c.operands);
}

INSTANTIATE_TEST_SUITE_P(Cases, Split, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.label); });

}  // namespace
