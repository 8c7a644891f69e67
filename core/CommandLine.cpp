#include "core/CommandLine.h"

const char *const ProgramUsage =
    "Usage: kartina [--modules DIR] [--record FILE] [FILE1 [FILE2]]\n"
    "Kartina, a picture tool whose image functions come from plug-in modules.\n"
    "FILE1 opens into picture window 1 and FILE2 into picture window 2 once the\n"
    "program has started, as if chosen in the open dialog of that window.\n"
    "\n"
    "Options:\n"
    "  --modules DIR   load the modules from DIR instead of the program's own folder\n"
    "  --record FILE   write every action to FILE as it happens, one kartina-batch\n"
    "                  step a line: kartina-batch --steps-from FILE replays it\n"
    "  --help          print this text\n"
    "  --version       print the version\n"
    "  --              the arguments after it are files, even if they begin with -\n"
    "\n"
    "Keys: Ctrl+O opens into and Ctrl+S saves the active picture window (window 1\n"
    "while the strip is active); Ctrl+Z undoes the last function or overlay mix;\n"
    "Ctrl+Shift+R starts or stops a recording.\n";

ProgramOptions ParseProgramCommandLine(const std::vector<std::string> &args) {
    ProgramOptions options;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            (options.files.size() < 2 ? options.files : options.extra).push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--modules") {
            if (i + 1 == args.size()) {
                options.error = "--modules needs a folder";
                return options;
            }
            options.modulesDir = args[++i];
        } else if (arg == "--record") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                options.error = "--record needs a file";
                return options;
            }
            options.recordFile = args[++i];
        } else if (arg.rfind("--modules=", 0) == 0 && arg.size() > 10) {
            options.modulesDir = arg.substr(10);
        } else {
            options.error = "unknown option " + arg;
            return options;
        }
    }
    return options;
}
