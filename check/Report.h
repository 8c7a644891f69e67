// What kartina-check found, and its two ways of telling it: a report for
// people and JSON for tools.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct Finding {
    bool error = true;  // false: a warning, which does not fail the check
    std::string check;  // a stable word for tools: "file-name", "load", "fault", ...
    std::string message;
    int runs = 0;          // for run findings: in how many runs it happened
    std::string firstRun;  // and the first of them
};

struct FunctionReport {
    int number = 0;
    std::string name;  // UTF-8 for showing; empty when Function_2 gave none
    bool exported = false;
    int runs = 0, skipped = 0;
    std::optional<double> msPerMegapixel;
    std::vector<Finding> findings;
};

struct ModuleReport {
    std::string path;
    bool loaded = false;
    std::optional<uint32_t> count;  // as Function_1 gave it
    std::vector<Finding> findings;
    std::vector<FunctionReport> functions;

    int Errors() const;
    int Warnings() const;
};

void PrintText(std::ostream &out, const std::vector<ModuleReport> &reports);
void PrintJson(std::ostream &out, const std::vector<ModuleReport> &reports);
