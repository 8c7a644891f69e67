// Telling on standard error what a module did with the program while one of
// its calls ran: ended it (exit() from inside the module) or never came back.
#pragma once

#include <string>

// The exit status of a program that a module ended by calling exit() during
// one of its calls, whatever status the module gave.
constexpr int ModuleEndedProgramStatus = 3;

// How long a module call may run before standard error says that it has not
// returned (the program still waits for it).
constexpr int ModuleSilentSeconds = 3;

// Marks one call into a module (its loading, Function_1, Function_2, a
// procedure) for as long as the object lives, on the thread that makes it.
// It must live outside the fault guard: a fault jumps over destructors.
// Meanwhile:
// - exit() (or a return from main) ends the program with the line
//   "<program>: the module <file> ended the program during <function>" and
//   the status ModuleEndedProgramStatus; standard output is flushed first;
// - after ModuleSilentSeconds without return a watchdog thread writes
//   "<program>: the module <file> has not returned from <function> for N s",
//   and when the call does return, how long it took.
// A module that calls _exit() or quick_exit(), or is killed, is not seen.
// There is one record for the process: with calls on several threads at once,
// the one started last is named.
class ModuleCallScope {
public:
    ModuleCallScope(const std::string &file, const std::string &function);
    ~ModuleCallScope();
    ModuleCallScope(const ModuleCallScope &) = delete;

    // The scope now stands for another call into the same module (one of a
    // series made under one fault guard).
    void Now(const std::string &function);
    ModuleCallScope &operator=(const ModuleCallScope &) = delete;

private:
    // The enclosing call, when calls nest.
    bool nested_ = false;
    std::string outerFile_, outerFunction_;
};

// Writes "<program>: <text>" as one line on standard error.
void TellOnStandardError(const std::string &text);
