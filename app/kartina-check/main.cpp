// kartina-check MODULE.dll...: tries each module as Kartina would load and
// run it, and reports every fault it finds before a user meets it. Module
// code only ever runs in child processes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "check/CheckModule.h"
#include "check/Report.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

namespace {

const char kUsage[] =
    "Usage: kartina-check [options] MODULE.dll...\n"
    "Loads each module as Kartina does and runs every function on a table of\n"
    "pictures and selections, each run in a process of its own. Exits 1 when it\n"
    "finds an error, 0 when it finds none (warnings count only with --strict).\n"
    "\n"
    "  --json              the report as JSON on standard output\n"
    "  --strict            warnings count as errors\n"
    "  --time-limit SECS   the longest one run may take (default 5)\n"
    "  --modules DIR       the installed modules whose names must not be repeated\n"
    "                      (default: the folder of kartina-check, the program's)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "An option's value may follow it after = or as the next argument.\n";

struct Arguments {
    bool json = false;
    bool strict = false;
    bool help = false;
    bool version = false;
    double timeLimit = 5;
    std::string modulesDir;
    std::vector<std::string> modules;
    std::string error;  // what cannot be read, when something cannot
};

bool ReadTimeLimit(const std::string &text, Arguments &args) {
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(seconds > 0) || seconds > 86400) {
        args.error = "--time-limit " + text + ": not a number of seconds above 0 (and at most a day)";
        return false;
    }
    args.timeLimit = seconds;
    return true;
}

// One argument at argv[i]; an option's value may be the next one.
bool ReadOne(int argc, char **argv, int &i, Arguments &args) {
    std::string a = argv[i];
    std::optional<std::string> value;
    if (a.rfind("--", 0) == 0) {
        if (const std::size_t eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        }
    }
    const bool takesValue = a == "--time-limit" || a == "--modules";
    if (value && !takesValue) {
        args.error = a + " takes no value";
        return false;
    }
    if (takesValue && !value) {
        if (i + 1 >= argc) {
            args.error = a + " needs a value";
            return false;
        }
        value = argv[++i];
    }
    if (a == "--json")
        args.json = true;
    else if (a == "--strict")
        args.strict = true;
    else if (a == "-h" || a == "--help")
        args.help = true;
    else if (a == "--version")
        args.version = true;
    else if (a == "--time-limit")
        return ReadTimeLimit(*value, args);
    else if (a == "--modules")
        args.modulesDir = *value;
    else {
        args.error = "unknown option " + a;
        return false;
    }
    return true;
}

Arguments Parse(int argc, char **argv) {
    Arguments args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--")
            options = false;
        else if (options && a.size() > 1 && a[0] == '-') {
            if (!ReadOne(argc, argv, i, args)) return args;
        } else {
            args.modules.push_back(a);
        }
    }
    if (args.modules.empty() && !args.help && !args.version) args.error = "no module given";
    return args;
}

// The status after --help or --version: 1 when the text did not get out.
int FinishPrinting() {
    std::string reason;
    if (FlushStandardOutput(reason)) return 0;
    std::fprintf(stderr, "kartina-check: standard output: %s\n", reason.c_str());
    return 1;
}

// Empty when the system cannot tell where this program lies; never the
// current folder, whose files would be loaded to read their names.
std::string ProgramFolder() { return ExtractFilePath(OwnExecutablePath()); }

}  // namespace

int main(int argc, char **argv) {
    NoteProgramStartedAs(argv[0]);
    const Arguments args = Parse(argc, argv);
    if (!args.error.empty()) {
        std::fprintf(stderr, "kartina-check: %s\nTry 'kartina-check --help'.\n", args.error.c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return FinishPrinting();
    }
    if (args.version) {
        std::puts("kartina-check " KARTINA_VERSION);
        return FinishPrinting();
    }
    CheckOptions options;
    options.runLimit = std::chrono::milliseconds(long(args.timeLimit * 1000));
    const std::string folder = args.modulesDir.empty() ? ProgramFolder() : args.modulesDir;
    NameOwners taken;
    if (folder.empty())
        std::cerr << "kartina-check: the program's own folder cannot be known; the names are not compared with "
                     "its other modules (see --modules)\n";
    else
        taken = NamesInFolder(folder, args.modules, options);
    std::vector<ModuleReport> reports;
    int errors = 0, warnings = 0;
    for (const std::string &module : args.modules) {
        if (!args.json) std::cerr << "kartina-check: checking " << module << "\n";
        reports.push_back(CheckModule(module, taken, options));
        errors += reports.back().Errors();
        warnings += reports.back().Warnings();
    }
    if (args.json)
        PrintJson(std::cout, reports);
    else
        PrintText(std::cout, reports);
    return errors || (args.strict && warnings) ? 1 : 0;
}
