// The command line of kartina-batch: options, then the steps, from the
// command line and from steps files, all read in full before anything runs.
#pragma once

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "batch/Steps.h"

struct Invocation {
    std::string modulesDir;  // empty: the tool's own folder
    bool keepGoing = false;
    bool strictModules = false;
    double timeLimitSeconds = 0;  // 0: a module's call may take as long as it takes
    bool progress = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string reportFile;  // empty: no report
    // --openN / --saveN: the file of every open or save of window N (empty:
    // as written); a "{}" in a save's name stands for that save's number.
    std::array<std::string, 2> openAs, saveAs;
    std::vector<Step> steps;
};

// Reads the options and steps; a steps file is read when its option is met
// ("-" is standard input).
std::variant<Invocation, CommandLineError> ParseCommandLine(const std::vector<std::string> &args);

extern const char *const UsageText;
