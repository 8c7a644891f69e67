// kartina-check MODULE.dll...: tries each module as Kartina would load and
// run it, and reports every fault it finds before a user meets it. Module
// code only ever runs in child processes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "check/CheckModule.h"
#include "check/Report.h"
#include "platform/system/SysUtils.h"

namespace {

// Goes to standard output for --help and to standard error after a usage error, so a report read
// from standard output is never mixed with it.
const char kUsage[] =
    "Usage: kartina-check [options] MODULE.dll...\n"
    "Loads each module as Kartina does and runs every function on a table of\n"
    "pictures and selections, each run in a process of its own. Exits 1 when it\n"
    "finds an error, 0 when it finds none (warnings do not count).\n"
    "\n"
    "  --json              the report as JSON on standard output\n"
    "  --time-limit SECS   the longest one run may take (default 5)\n"
    "  --modules DIR       the installed modules whose names must not be repeated\n"
    "                      (default: the folder of kartina-check, the program's)\n"
    "  --help              this text\n";

struct Arguments {
    bool json = false;
    double timeLimit = 5;
    std::string modulesDir;
    std::vector<std::string> modules;
};

// Fills args from left to right and returns false for a usage error, which main turns into exit
// code 2. An option that needs a value but comes last fails its i + 1 < argc test, falls through
// to the "--" branch and is refused there instead of being taken for a module.
bool Parse(int argc, char **argv, Arguments &args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            args.json = true;
        } else if (a == "--time-limit" && i + 1 < argc) {
            char *end = nullptr;
            args.timeLimit = std::strtod(argv[++i], &end);
            // Text left after the number, as in "5s", is refused through *end; an empty value
            // converts to 0 and is caught by the second test.
            if (*end || args.timeLimit <= 0) return false;
        } else if (a == "--modules" && i + 1 < argc) {
            args.modulesDir = argv[++i];
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            // Ends at once, so later arguments are not looked at, but a bad option before --help
            // has already returned false.
            std::exit(0);
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            args.modules.push_back(a);
        }
    }
    return !args.modules.empty();
}

// Empty when the system cannot tell where this program lies; never the
// current folder, whose files would be loaded to read their names.
std::string ProgramFolder() { return ExtractFilePath(OwnExecutablePath()); }

}  // namespace

int main(int argc, char **argv) {
    NoteProgramStartedAs(argv[0]);
    Arguments args;
    if (!Parse(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CheckOptions options;
    // The multiplication comes before the cast so that fractions of a second count: 0.25 becomes
    // 250 ms.
    options.runLimit = std::chrono::milliseconds(long(args.timeLimit * 1000));
    // A folder given with --modules replaces the program's own folder; the two are not searched
    // together.
    const std::string folder = args.modulesDir.empty() ? ProgramFolder() : args.modulesDir;
    NameOwners taken;
    if (folder.empty())
        std::cerr << "kartina-check: the program's own folder cannot be known; the names are not compared with "
                     "its other modules (see --modules)\n";
    else
        taken = NamesInFolder(folder, args.modules, options);
    std::vector<ModuleReport> reports;
    int errors = 0;
    for (const std::string &module : args.modules) {
        // Progress goes to standard error, apart from the report, and is left out altogether with
        // --json.
        if (!args.json) std::cerr << "kartina-check: checking " << module << "\n";
        reports.push_back(CheckModule(module, taken, options));
        errors += reports.back().Errors();
    }
    if (args.json) PrintJson(std::cout, reports);
    else PrintText(std::cout, reports);
    // The count itself is not returned because an exit status keeps only its low 8 bits: 256
    // errors would read as 0.
    return errors ? 1 : 0;
}
