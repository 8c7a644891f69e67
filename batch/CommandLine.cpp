#include "batch/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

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

// An option that takes a value: the value, or the error naming the option.
std::optional<std::string> OptionValue(const std::vector<std::string> &args, size_t &i, const char *what,
                                       CommandLineError &error) {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = {"kartina-batch: " + args[i] + " needs " + what};
        return std::nullopt;
    }
    return args[++i];
}

}  // namespace

std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args) {
    Invocation invocation;
    CommandLineError error;
    int stepsFilesFromStdin = 0;
    auto stepsFile = [&](const std::string &name) -> std::optional<CommandLineError> {
        if (name == "-" && stepsFilesFromStdin++ > 0)
            return CommandLineError{"kartina-batch: --steps-from -: standard input can be read once"};
        return AppendStepsFile(name, invocation.steps);
    };

    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            invocation.help = true;
            return invocation;
        }
        if (arg == "--version") {
            invocation.version = true;
            return invocation;
        }
        if (arg == "--keep-going") {
            invocation.keepGoing = true;
        } else if (arg == "--strict-modules") {
            invocation.strictModules = true;
        } else if (arg == "--progress") {
            invocation.progress = true;
        } else if (arg == "--quiet" || arg == "-q") {
            invocation.quiet = true;
        } else if (arg == "--modules") {
            auto value = OptionValue(args, i, "a folder", error);
            if (!value) return error;
            invocation.modulesDir = *value;
        } else if (arg == "--time-limit") {
            auto value = OptionValue(args, i, "a number of seconds", error);
            if (!value) return error;
            char *end = nullptr;
            errno = 0;
            double seconds = std::strtod(value->c_str(), &end);
            if (value->empty() || *end != 0 || errno != 0 || !(seconds > 0) || seconds > 1e6)
                return CommandLineError{"kartina-batch: --time-limit \"" + *value +
                                        "\": not a number of seconds above 0"};
            invocation.timeLimitSeconds = seconds;
        } else if (arg == "--open1" || arg == "--open2" || arg == "--save1" || arg == "--save2") {
            auto value = OptionValue(args, i, "a file name", error);
            if (!value) return error;
            if (value->find('\0') != std::string::npos)
                return CommandLineError{"kartina-batch: " + arg + ": a file name cannot hold a NUL byte"};
            const int w = arg.back() - '1';
            (arg.rfind("--open", 0) == 0 ? invocation.openAs : invocation.saveAs)[w] = *value;
        } else if (arg == "--report") {
            auto value = OptionValue(args, i, "a file name", error);
            if (!value) return error;
            invocation.reportFile = *value;
        } else if (arg == "--steps-from") {
            auto value = OptionValue(args, i, "a file name (- for standard input)", error);
            if (!value) return error;
            if (auto failure = stepsFile(*value)) return *failure;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return CommandLineError{"kartina-batch: unknown option \"" + arg + "\" (see --help)"};
        } else {
            break;
        }
    }

    while (i < args.size()) {
        if (args[i] == "--steps-from") {
            auto value = OptionValue(args, i, "a file name (- for standard input)", error);
            if (!value) return error;
            if (auto failure = stepsFile(*value)) return *failure;
            ++i;
            continue;
        }
        if (args[i].rfind("--", 0) == 0)
            return CommandLineError{"kartina-batch: option \"" + args[i] + "\" after the steps: options go first"};
        auto step = ReadStep(args, i, "", int(invocation.steps.size()) + 1);
        if (auto *failure = std::get_if<CommandLineError>(&step)) return *failure;
        invocation.steps.push_back(std::move(std::get<Step>(step)));
    }
    if (invocation.steps.empty()) return CommandLineError{"kartina-batch: no steps given (see --help)"};
    ReplaceFileNames(invocation.steps, invocation.openAs, invocation.saveAs);
    if (auto failure = CheckStreams(invocation.steps, stepsFilesFromStdin)) return *failure;
    return invocation;
}
