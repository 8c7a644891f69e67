/*
 * Turns the arguments of kartina-batch into an Invocation: its settings and one flat list of
 * steps. Options before the first step are read by the option parser and applied in order; after
 * that, steps are read word by word, with --steps-from the one option still accepted. Steps from
 * files and from the command line go into the same list, so its order is the order of the run.
 * File names are replaced and the use of the standard streams checked only once that list is
 * complete. The first failure ends the parse and is returned in place of the Invocation.
 */
#include "batch/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/system/OptionParser.h"

// Printed as it stands for --help. The options listed here and the table in Parser are kept
// separately, so a new option has to be added to both, and to TakeOption as well.
const char *const UsageText =
    "Usage: kartina-batch [OPTION]... STEP...\n"
    "       kartina-batch [OPTION]... --steps-from FILE [STEP...]\n"
    "Performs the steps in Kartina's own windows, as a user would, unseen.\n"
    "\n"
    "Options (before the first step):\n"
    "  --modules DIR       load the modules from DIR instead of the tool's own folder\n"
    "  --strict-modules    a module that fails to load ends the run with status 1\n"
    "                      before the first step\n"
    "  --keep-going        print every box and run on to the last step\n"
    "  --time-limit SECONDS\n"
    "                      end a module's function that runs longer (its step\n"
    "                      shows the function's error box); without it the tool waits\n"
    "  --steps-from FILE   read steps from FILE (- is standard input), one a line,\n"
    "                      words split as a shell would ('a b.jpg' or \"a b.jpg\"\n"
    "                      for a name with blanks), # starting a comment; may\n"
    "                      stand among the steps and be given more than once\n"
    "  --open1 FILE, --open2 FILE\n"
    "                      open FILE in every open step of that window, whatever\n"
    "                      the step names (a recording run on other files)\n"
    "  --save1 FILE, --save2 FILE\n"
    "                      save every save step of that window to FILE; a {} in\n"
    "                      FILE is the number of the save (1, 2, ...)\n"
    "  --report FILE       write N<TAB>STEP<TAB>TEXT to FILE for every step that\n"
    "                      showed a box or could not be performed\n"
    "  --progress          print [N/TOTAL] STEP on standard error as each step ends\n"
    "  -q, --quiet         print no box lines (the exit status and report still tell)\n"
    "  -h, --help          print this text\n"
    "  --version           print the version\n"
    "An option's value may follow it after = or as the next argument.\n"
    "\n"
    "Steps (N is the window, 1 or 2; FILE is relative to the current folder):\n"
    "  openN FILE              the window's open button, FILE chosen in the dialog\n"
    "  saveN FILE              the window's save button, FILE typed in the dialog;\n"
    "                          replace questions are answered yes\n"
    "  dragN X1 Y1 X2 Y2       left-button drag on the window's picture\n"
    "  clickN X Y [left|right|middle]\n"
    "                          a press and release (left by default)\n"
    "  moveN X Y               a pointer move\n"
    "  color R G B             the colour dialog accepted with that colour (0-255)\n"
    "  function NAME           NAME typed into the function list\n"
    "  apply1, apply2, undo    the buttons\n"
    "  transparency P          the transparency, 0-100\n"
    "  key on|off              the colour key switch\n"
    "  overlay on|off          the overlay mode switch\n"
    "  windowN on|off          the window's switch (\"Окно 1\", \"Окно 2\")\n"
    "  state                   prints captions, pictures, undo, panel, overlay mode\n"
    "  functions               prints the function list, one name a line\n"
    "  reload                  the module folders searched again (Ctrl+R)\n"
    "\n"
    "A FILE of -.jpg or -.bmp is standard input (open) or standard output (save), the\n"
    "extension deciding the format as for a file; a bare - is BMP. Standard input can\n"
    "be read by one step or steps file; a file of that name is ./-.jpg.\n"
    "\n"
    "Many files in one run are much faster than one run per file, as starting costs\n"
    "about as much as opening a 2.7-megapixel photo:\n"
    "  kartina-batch function Инверсия open1 a.jpg apply1 save1 out/a.jpg \\\n"
    "                                  open1 b.jpg apply1 save1 out/b.jpg ...\n"
    "\n"
    "Every box the program shows is answered OK and printed on standard error as\n"
    "  kartina-batch: step N (STEP ARG...): TEXT\n"
    "where an error box's TEXT starts with \"error: \"; a box shown while the modules\n"
    "load says \"start-up\" in place of the step.\n"
    "\n"
    "Exit status:\n"
    "  0  every step ran and no box was shown after start-up\n"
    "  1  a box was shown (the run stops there unless --keep-going) or a step could\n"
    "     not be performed; with --strict-modules, a module failed to load\n"
    "  2  the command line or a steps file cannot be read\n";

namespace {

// One parser, built on first use, serves the options before the steps, a --steps-from among them
// and the wording of faults.
const OptionParser &Parser() {
    static const OptionParser parser("kartina-batch", {
                                                          {"modules", 0, "a folder"},
                                                          {"strict-modules"},
                                                          {"keep-going"},
                                                          {"time-limit", 0, "a number of seconds"},
                                                          {"steps-from", 0, "a file name (- for standard input)"},
                                                          {"open1", 0, "a file name"},
                                                          {"open2", 0, "a file name"},
                                                          {"save1", 0, "a file name"},
                                                          {"save2", 0, "a file name"},
                                                          {"report", 0, "a file name"},
                                                          {"progress"},
                                                          {"quiet", 'q'},
                                                          {"help", 'h'},
                                                          {"version"},
                                                      });
    return parser;
}

// Puts a message of this file through the parser's Fault, then into the error type that
// ParseCommandLine returns.
CommandLineError Error(const std::string &text) { return {Parser().Fault(text).message}; }

// Stores the limit only if the whole value is a number above 0 and at most 1000000; "2.5" is
// taken, "2.5s" is not.
std::optional<CommandLineError> ReadTimeLimit(const std::string &value, Invocation &invocation) {
    char *end = nullptr;
    // Cleared first because strtod leaves errno alone on success, and an earlier error would make
    // a good value fail.
    errno = 0;
    const double seconds = std::strtod(value.c_str(), &end);
    // Empty text parses as 0 and fails the third test, which also refuses NaN because it is
    // negated. Infinity is stopped by the upper bound, and "1e999" by errno.
    if (*end != 0 || errno != 0 || !(seconds > 0) || seconds > 1e6)
        return Error("--time-limit \"" + value + "\": not a number of seconds above 0");
    invocation.timeLimitSeconds = seconds;
    return std::nullopt;
}

// Reads the steps files as they are met, so their steps stand where the
// option does; standard input can be read once.
class StepsFiles {
public:
    // Keeps a reference to the caller's list, which must outlive this object.
    explicit StepsFiles(std::vector<Step> &steps) : steps_(steps) {}

    // Adds the steps of the named file to the end of the list, behind those already read.
    std::optional<CommandLineError> Append(const std::string &name) {
        // Only the name "-" reaches the counter. The first one compares 0 and leaves 1 behind; a
        // second compares 1 and is refused, since the first reading has used up the input.
        if (name == "-" && fromStandardInput_++ > 0) return Error("--steps-from -: standard input can be read once");
        return AppendStepsFile(name, steps_);
    }
    // Handed to CheckStreams at the end, so that steps reading standard input are judged together
    // with the steps files.
    int FromStandardInput() const { return fromStandardInput_; }

private:
    std::vector<Step> &steps_;
    int fromStandardInput_ = 0;
};

// One option before the steps into the invocation.
std::optional<CommandLineError> TakeOption(const FoundOption &option, Invocation &invocation, StepsFiles &files) {
    // Help and version have no branch here, as ParseCommandLine returns before this is called when
    // either was given.
    const std::string name = option.known->name;
    if (name == "keep-going") invocation.keepGoing = true;
    if (name == "strict-modules") invocation.strictModules = true;
    if (name == "progress") invocation.progress = true;
    if (name == "quiet") invocation.quiet = true;
    if (name == "modules") invocation.modulesDir = option.value;
    if (name == "report") invocation.reportFile = option.value;
    if (name == "time-limit") return ReadTimeLimit(option.value, invocation);
    // The file is read at once, while the options are still being gone through, so two such
    // options add their steps in the order given.
    if (name == "steps-from") return files.Append(option.value);
    // The last character picks the window's place: for "save2", '2' - '1' is 1, the second entry
    // of saveAs. A repeated option replaces the earlier name.
    if (name == "open1" || name == "open2" || name == "save1" || name == "save2") {
        // A std::string can carry a NUL, but a C file function would end the name there and open
        // another file.
        if (option.value.find('\0') != std::string::npos)
            return Error("--" + name + ": a file name cannot hold a NUL byte");
        (name.rfind("open", 0) == 0 ? invocation.openAs : invocation.saveAs)[name.back() - '1'] = option.value;
    }
    return std::nullopt;
}

// True for the option alone or with its value attached, as in "--steps-from=a.txt". A longer word
// such as "--steps-fromx" does not match and is refused as a misplaced option.
bool NamesStepsFromOption(const std::string &word) {
    return word == "--steps-from" || word.rfind("--steps-from=", 0) == 0;
}

}  // namespace

// Returns an Invocation with at least one step, unless help or version was asked for; then the
// steps are empty and no other option has been applied.
std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args) {
    auto read = Parser().Read(args, OptionParser::Order::OptionsFirst);
    if (auto *fault = std::get_if<CommandLineFault>(&read)) return CommandLineError{fault->message};
    const ReadArguments &options = std::get<ReadArguments>(read);
    Invocation invocation;
    // Looked for in a pass of their own, so that it does not matter where they stand among the
    // options.
    for (const FoundOption &option : options.options) {
        if (option.Is("help")) invocation.help = true;
        if (option.Is("version")) invocation.version = true;
    }
    // Leaving here means that no steps file is opened, and that a missing step or a bad time limit
    // does not keep the help from being printed.
    if (invocation.help || invocation.version) return invocation;
    // Bound to the same list that the loop below adds to, which keeps steps from both sources in
    // order.
    StepsFiles files(invocation.steps);
    for (const FoundOption &option : options.options)
        if (auto failure = TakeOption(option, invocation, files)) return *failure;

    // The steps; a steps file may stand among them, no other option.
    for (size_t i = options.firstOperand; i < args.size();) {
        // Must come before the test for "--", which would refuse this option too.
        if (NamesStepsFromOption(args[i])) {
            auto option = Parser().ReadOne(args, i);
            if (auto *fault = std::get_if<CommandLineFault>(&option)) return CommandLineError{fault->message};
            if (auto failure = files.Append(std::get<FoundOption>(option).value)) return *failure;
            // ReadOne has to leave i on the last word it used, the value if that was a separate
            // argument; this moves on to the next.
            ++i;
            continue;
        }
        // Looks only at a word where a step should begin, such as the --quiet in "open1 a.jpg
        // --quiet"; the words within a step are left to ReadStep.
        if (args[i].rfind("--", 0) == 0) return Error("option \"" + args[i] + "\" after the steps: options go first");
        // The loop has no increment of its own, so ReadStep must move i past the step's words. The
        // number counts from 1 and includes steps from files: after a file of three steps, the
        // next one is step 4.
        auto step = ReadStep(args, i, "", int(invocation.steps.size()) + 1);
        if (auto *failure = std::get_if<CommandLineError>(&step)) return *failure;
        invocation.steps.push_back(std::move(std::get<Step>(step)));
    }
    // Tested after all sources are read, so steps files that added nothing end here as well.
    if (invocation.steps.empty()) return Error("no steps given (see --help)");
    // Goes before CheckStreams, because a name given with --open1 or --save1 may itself be a
    // stream such as -.jpg, and the check has to see the names the run will use.
    ReplaceFileNames(invocation.steps, invocation.openAs, invocation.saveAs);
    if (auto failure = CheckStreams(invocation.steps, files.FromStandardInput())) return *failure;
    return invocation;
}
