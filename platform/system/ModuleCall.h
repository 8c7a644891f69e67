// Lines on standard error about modules, and how long a call may stay silent
// before one is written.
#pragma once

#include <string>

// How long a module call may run before standard error says that it has not
// returned (the batch tool still waits for it, unless given a time limit).
constexpr int ModuleSilentSeconds = 3;

// Writes "<program>: <text>" as one line on standard error.
void TellOnStandardError(const std::string &text);
