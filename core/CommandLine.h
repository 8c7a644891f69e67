// The program's command line: `kartina [OPTION]... [FILE1 [FILE2]]`, on the
// convention of platform/system/OptionParser. Without arguments the program
// starts as it always has.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/ProgramOptions.h"
#include "platform/system/OptionParser.h"

struct ProgramCommandLine {
    bool help = false;
    bool version = false;
    ProgramOptions options;  // its moduleFolders are the entry's to make
};

std::variant<ProgramCommandLine, CommandLineFault> ParseProgramCommandLine(const std::vector<std::string> &args);

extern const char *const ProgramUsage;
