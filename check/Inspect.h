// Loading a module in a child process, as the host's probe does, and reading
// what it offers: the count, the names and which Procedure_<n> it exports.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ModuleFacts {
    bool loaded = false;
    std::string loadError;  // why it did not load (the loader's message, a signal, a time-out)
    bool hasFunction1 = false, hasFunction2 = false;
    std::vector<std::string> function1Hints, function2Hints;  // near-miss spellings it does export
    bool countRead = false;
    uint32_t rawCount = 0;                                 // as Function_1 gave it
    std::string countError;                                // Function_1 crashed, ...
    std::vector<std::string> names;                        // Windows-1251, as Function_2 gave them, for n = 1, 2, ...
    std::string nameError;                                 // Function_2 gave NULL, crashed, ...
    std::vector<bool> exported;                            // exported[n - 1]: Procedure_<n> is there
    std::vector<std::vector<std::string>> procedureHints;  // near-miss spellings of Procedure_<n>
    std::vector<int> extraProcedures;                      // Procedure_<n> exported beyond the count

    // The number of functions the host lists: the low 8 bits, at most 64.
    int Listed() const;
};

ModuleFacts Inspect(const std::string &path, std::chrono::milliseconds limit);
