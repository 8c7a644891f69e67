// Checking one module file: its name, its loading, its names and exports,
// and every procedure over the table of runs.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "check/Report.h"

struct CheckOptions {
    std::chrono::milliseconds loadLimit{10000};  // as long as the host's probe waits
    std::chrono::milliseconds runLimit{5000};
};

// Names (Windows-1251) already offered, and by which module file; a module's
// own names are added once it has been checked.
using NameOwners = std::map<std::string, std::string>;

ModuleReport CheckModule(const std::string &path, NameOwners &taken, const CheckOptions &options);

// The names the modules in folder offer, except the files in skip (the ones
// being checked). Modules that do not load are passed over.
NameOwners NamesInFolder(const std::string &folder, const std::vector<std::string> &skip, const CheckOptions &options);
