// Runs a driver script of the end-to-end tests and takes what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

// The command's standard output and error together; status is its exit
// status, or -1 when it could not run or did not exit.
inline std::string RunDriver(const std::string &command, int &status) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return "cannot run the driver";
    }
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), pipe)) output += buf.data();
    int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}
