// Runs a driver script of the end-to-end tests and takes what it printed and
// the facts it wrote down.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/TempDir.h"

// One run of a driver script, shared by the tests of a suite: the script gets
// the program folder, the input picture and the work folder, and leaves its
// files and facts.txt (first word of each line, then the rest) in the latter.
struct DriverSession {
    TempDir dir;
    std::filesystem::path work = dir.Path();
    int status = -1;       // the script's exit status, -1 when it could not run or did not exit
    bool skipped = false;  // 77: nothing here to drive the program with
    std::string output;    // standard output and error together
    std::map<std::string, std::string> facts;

    void Run(const std::string &script, const std::filesystem::path &input) {
        const std::string command =
            "sh '" + script + "' '" KARTINA_BIN_DIR "' '" + input.string() + "' '" + work.string() + "' 2>&1";
        output = Capture(command);
        skipped = status == 77;
        std::ifstream lines(work / "facts.txt");
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
    }
    std::string Fact(const std::string &key) const {
        auto it = facts.find(key);
        return it == facts.end() ? "<missing>" : it->second;
    }

private:
    std::string Capture(const std::string &command) {
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) {
            status = -1;
            return "cannot run the driver";
        }
        std::string text;
        std::array<char, 512> buf;
        while (fgets(buf.data(), buf.size(), pipe)) text += buf.data();
        const int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return text;
    }
};
