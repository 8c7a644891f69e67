// The program's command line: `kartina [--modules DIR] [--record FILE] [FILE1 [FILE2]]`,
// `kartina --help`, `kartina --version`. Without arguments the program
// starts as it always has.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
    bool help = false;
    bool version = false;
    std::string modulesDir;          // empty: the program's own folder
    std::string recordFile;          // empty: no recording from the start
    std::vector<std::string> files;  // into picture windows 1 and 2, in order
    std::vector<std::string> extra;  // files beyond the two windows, left unopened
    std::string error;               // not empty: the command line cannot be read
};

ProgramOptions ParseProgramCommandLine(const std::vector<std::string> &args);

extern const char *const ProgramUsage;
