/*
 * Holds the usage text and turns the argument list into either a filled ProgramCommandLine or the
 * fault that stopped the reading. OptionParser recognises the options; the code here only carries
 * its findings into the program's own fields. Nothing is printed and nothing ends the program
 * here: help and version are just flags for the caller to act on.
 */
#include "core/CommandLine.h"

const char *const ProgramUsage =
    "Usage: kartina [--modules DIR] [--record FILE] [FILE1 [FILE2]]\n"
    "Kartina, a picture tool whose image functions come from plug-in modules.\n"
    "FILE1 opens into picture window 1 and FILE2 into picture window 2 once the\n"
    "program has started, as if chosen in the open dialog of that window.\n"
    "\n"
    "Options:\n"
    "  --modules DIR    load the modules from DIR instead of the program's own folder\n"
    "  --record FILE    write every action to FILE as it happens, one kartina-batch\n"
    "                   step a line: kartina-batch --steps-from FILE replays it\n"
    "  -h, --help       print this text\n"
    "  --version        print the version\n"
    "  --               the arguments after it are files, even if they begin with -\n"
    "An option's value may follow it after = or as the next argument.\n"
    "\n"
    "Keys: Ctrl+O opens into and Ctrl+S saves the active picture window (window 1\n"
    "while the strip is active); Ctrl+Z undoes the last function or overlay mix;\n"
    "Ctrl+Shift+R starts or stops a recording.\n";

std::variant<ProgramCommandLine, CommandLineFault> ParseProgramCommandLine(const std::vector<std::string> &args) {
    const OptionParser parser("kartina", {
                                             {"modules", 0, "a folder"},
                                             {"record", 0, "a file"},
                                             {"help", 'h'},
                                             {"version"},
                                         });
    auto read = parser.Read(args, OptionParser::Order::Mixed);
    // Must come before the std::get calls below, which throw when read holds a fault.
    if (auto *fault = std::get_if<CommandLineFault>(&read)) return *fault;
    ProgramCommandLine line;
    // Options are applied in the order of the list, so if one with a value occurs in it twice, the
    // later value stays.
    for (const FoundOption &option : std::get<ReadArguments>(read).options) {
        if (option.Is("modules")) line.options.modulesDir = option.value;
        if (option.Is("record")) line.options.recordFile = option.value;
        if (option.Is("help")) line.help = true;
        if (option.Is("version")) line.version = true;
    }
    // The size is tested anew for each file: of A, B and C, the first two go to files and C goes
    // to extra, so surplus files are kept apart and are not a fault.
    for (const std::string &file : std::get<ReadArguments>(read).operands)
        (line.options.files.size() < 2 ? line.options.files : line.options.extra).push_back(file);
    return line;
}
