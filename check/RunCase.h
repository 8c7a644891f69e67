// One procedure run on one case of the table, in a child process, on
// guarded pictures, with what went wrong found out afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "check/Cases.h"

// What a run that came back left behind.
struct RunAftermath {
    bool referenceNotLive = false;  // *picture is not a live picture afterwards
    bool referenceNull = false;
    int32_t leaked = 0;            // pictures neither left in *picture nor destroyed
    bool originalLeaked = false;   // the picture handed in was replaced but not destroyed
    int32_t foreignDestroys = 0;   // destroy on something that was not a live picture
    int32_t usesAfterDestroy = 0;  // calls through a destroyed picture's operations
    int32_t rowWrittenBeforeStart = -1;
    int64_t changedOutside = 0;  // pixels outside the clipped selection that changed (in place only)
    int32_t firstOutsideX = 0, firstOutsideY = 0;
    int64_t topByteSet = 0;  // pixels left with a non-zero top byte
    double seconds = 0;
};

enum class RunEnd {
    Returned,  // the procedure came back: see the aftermath
    Faulted,   // a fault, an escaped exception, or the process ended
    TimedOut,
};

struct RunOutcome {
    RunEnd end = RunEnd::Returned;
    std::string fault;       // when faulted: "SIGSEGV at 0x10", "a C++ exception: ...", ...
    RunAftermath aftermath;  // when returned
};

RunOutcome RunOnce(const std::string &path, int procedure, const RunCase &c, std::chrono::milliseconds limit);
