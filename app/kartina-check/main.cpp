// kartina-check MODULE.dll...: tries each module as Kartina would load and
// run it, and reports every fault it finds before a user meets it. Module
// code only ever runs in child processes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check/CheckModule.h"
#include "check/Report.h"
#include "platform/system/Files.h"
#include "platform/system/OptionParser.h"
#include "platform/system/SysUtils.h"

namespace {

// Each option here needs its entry in Parser below, and the default of 5 seconds is repeated from
// Arguments::timeLimit, so a change to one must be carried to the other.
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
    "  --                  the arguments after it are modules, even if they begin with -\n"
    "An option's value may follow it after = or as the next argument.\n";

// The command line as read by Parse. The values here stand for options that were not given.
struct Arguments {
    bool json = false;
    bool strict = false;
    bool help = false;
    bool version = false;
    double timeLimit = 5;
    // Empty without --modules; main then falls back to the program's own folder.
    std::string modulesDir;
    std::vector<std::string> modules;
};

// Built on the first call and kept, so the reading of the arguments and every fault message share
// one parser.
const OptionParser &Parser() {
    static const OptionParser parser("kartina-check", {
                                                          {"json"},
                                                          {"strict"},
                                                          {"time-limit", 0, "a number of seconds"},
                                                          {"modules", 0, "a folder"},
                                                          {"help", 'h'},
                                                          {"version"},
                                                      });
    return parser;
}

// Sets args.timeLimit only when the whole text is a usable number: "1.5" is stored as 1.5, while
// "5s", "0" and "90000" give a fault and leave the limit as it was.
std::optional<CommandLineFault> ReadTimeLimit(const std::string &text, Arguments &args) {
    char *end = nullptr;
    // strtod sets errno on overflow but does not clear it, so an older error would otherwise be
    // taken for this number's.
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // *end catches text after the number. Empty text gives 0 and fails the next test, which is
    // written as !(seconds > 0) so that NaN, for which every comparison is false, is refused too.
    if (*end || errno != 0 || !(seconds > 0) || seconds > 86400)
        return Parser().Fault("--time-limit \"" + text + "\": not a number of seconds above 0 (and at most a day)");
    args.timeLimit = seconds;
    return std::nullopt;
}

// Gives either the complete arguments or the first fault met. A bad --time-limit is a fault even
// beside --help, as main looks at help only after this succeeds.
std::variant<Arguments, CommandLineFault> Parse(int argc, char **argv) {
    auto read = Parser().Read(std::vector<std::string>(argv + 1, argv + argc), OptionParser::Order::Mixed);
    if (auto *fault = std::get_if<CommandLineFault>(&read)) return *fault;
    Arguments args;
    // Options are applied in the order given, so the last --modules or --time-limit holds, though
    // each time limit is checked.
    for (const FoundOption &option : std::get<ReadArguments>(read).options) {
        if (option.Is("json")) args.json = true;
        if (option.Is("strict")) args.strict = true;
        if (option.Is("help")) args.help = true;
        if (option.Is("version")) args.version = true;
        if (option.Is("modules")) args.modulesDir = option.value;
        if (option.Is("time-limit"))
            if (auto fault = ReadTimeLimit(option.value, args)) return *fault;
    }
    args.modules = std::get<ReadArguments>(read).operands;
    // An empty module list is accepted only when main will print the help or version and stop.
    if (args.modules.empty() && !args.help && !args.version) return Parser().Fault("no module given (see --help)");
    return args;
}

}  // namespace

int main(int argc, char **argv) {
    NoteProgramStartedAs(argv[0]);
    const auto parsed = Parse(argc, argv);
    // Status 2 is for a command that cannot be carried out; 1 is kept for modules with errors.
    if (auto *fault = std::get_if<CommandLineFault>(&parsed)) {
        std::fprintf(stderr, "%s\n", fault->message.c_str());
        return 2;
    }
    const Arguments &args = std::get<Arguments>(parsed);
    if (args.help) {
        std::fputs(kUsage, stdout);
        return StatusAfterPrinting("kartina-check");
    }
    if (args.version) {
        std::puts("kartina-check " KARTINA_VERSION);
        return StatusAfterPrinting("kartina-check");
    }
    if (!args.modulesDir.empty() && !std::filesystem::is_directory(args.modulesDir)) {
        std::fprintf(stderr, "kartina-check: --modules %s: no such folder\n", args.modulesDir.c_str());
        return 2;
    }
    CheckOptions options;
    // The fraction is kept down to a millisecond: 1.5 seconds become 1500. The day's limit in
    // ReadTimeLimit keeps the product at 86400000 or less, which fits even a 32-bit long.
    options.runLimit = std::chrono::milliseconds(long(args.timeLimit * 1000));
    // Never the current folder, whose files would be loaded to read their
    // names: OwnFolder is empty when the system cannot tell where this
    // program lies.
    const std::string folder = args.modulesDir.empty() ? OwnFolder() : args.modulesDir;
    // Stays empty when no folder is known; the modules are still checked, just without installed
    // names to compare with.
    NameOwners taken;
    if (folder.empty())
        std::cerr << "kartina-check: the program's own folder cannot be known; the names are not compared with "
                     "its other modules (see --modules)\n";
    else
        taken = NamesInFolder(folder, args.modules, options);
    std::vector<ModuleReport> reports;
    int errors = 0, warnings = 0;
    // An error in one module does not end the loop: the reports keep the order of the arguments,
    // and the counts run over all of them.
    for (const std::string &module : args.modules) {
        // Progress goes to standard error, so standard output holds the report alone.
        if (!args.json) std::cerr << "kartina-check: checking " << module << "\n";
        reports.push_back(CheckModule(module, taken, options));
        errors += reports.back().Errors();
        warnings += reports.back().Warnings();
    }
    if (args.json)
        PrintJson(std::cout, reports);
    else
        PrintText(std::cout, reports);
    // Warnings alone give 0, or 1 with --strict; the option changes this status, not the counts.
    return errors || (args.strict && warnings) ? 1 : 0;
}
