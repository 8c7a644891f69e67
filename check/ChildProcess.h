// Running a piece of the checker in a child process, so that module code that
// crashes, hangs or ends the process cannot take the checker down.
#pragma once

#include <chrono>
#include <functional>
#include <string>

struct ChildResult {
    std::string output;     // everything the child wrote to its report pipe
    bool timedOut = false;  // killed at the time limit
    bool exited = false;    // ended by exit (status below) rather than by a signal
    int exitStatus = 0;
    int signal = 0;
};

// Forks; the child runs body(fd) with fd the write end of the report pipe and
// its standard output sent to standard error (so a module's printing cannot
// mix with the report), then exits with status 0. The child and anything it
// starts are killed when limit passes.
ChildResult RunInChild(const std::function<void(int fd)> &body, std::chrono::milliseconds limit);

// Writes all of text to fd (in the child: no buffering that a crash could lose).
void WriteAll(int fd, const void *data, std::size_t size);
void WriteLine(int fd, const std::string &line);

// "SIGSEGV", "SIGABRT", ... or "signal N".
std::string SignalName(int signal);
