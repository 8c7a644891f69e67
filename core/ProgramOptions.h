// The settings of one run of the program's windows (kartina, and
// kartina-batch, which drives them), made once from the command line by the
// program's entry and handed as a parameter to what needs them.
#pragma once

#include <string>
#include <vector>

class ModuleWait;

struct ProgramOptions {
    // --modules: the one folder modules are loaded from; empty: the
    // program's own folder, then the user's module folders.
    std::string modulesDir;
    // Where LoadDlls looks, in order, each ending in '/' (made from
    // modulesDir by ModuleFoldersFor). Empty when the program's own folder
    // cannot be known: no module is then loaded, and a box says so.
    std::vector<std::string> moduleFolders;
    std::string recordFile;          // empty: no recording from the start
    std::vector<std::string> files;  // into picture windows 1 and 2, in order
    std::vector<std::string> extra;  // files beyond the two windows, left unopened
    // The copy the next function run works on is made while the user looks
    // at the picture (ui/RunAhead.h). The desktop program turns it on; the
    // batch tool, whose steps follow each other with no one to wait for,
    // leaves it off (it would only add a picture's worth of memory).
    bool copyAhead = false;
    // How a module's call is waited for; nullptr: the windows' live wait
    // (Escape, and the box that asks after two seconds). Not owned.
    ModuleWait *moduleWait = nullptr;
};
