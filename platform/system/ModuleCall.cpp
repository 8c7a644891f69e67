#include "platform/system/ModuleCall.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The call in progress. Written by the thread that calls modules, read by the
// watchdog and by the exit hook.
std::mutex gMutex;
int gDepth = 0;
std::string gFile, gFunction;
Clock::time_point gStarted;
bool gReportedSilent = false;

int SecondsSince(Clock::time_point start) {
    return int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

// Registered with atexit: runs when anything calls exit(), the module that
// is running included. Ending here with _exit keeps the module's status from
// passing for a normal end, and the program's own teardown from running under
// a module that is half-way through its work.
void OnExit() {
    std::string file, function;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gDepth == 0) return;
        file = gFile;
        function = gFunction;
    }
    TellOnStandardError("the module " + file + " ended the program during " + function);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(ModuleEndedProgramStatus);
}

// Looks a few times a second whether the call in progress has run too long;
// it only writes to standard error, the program itself keeps waiting.
void Watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::string file, function;
        int seconds = 0;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (gDepth == 0 || gReportedSilent) continue;
            seconds = SecondsSince(gStarted);
            if (seconds < ModuleSilentSeconds) continue;
            gReportedSilent = true;
            file = gFile;
            function = gFunction;
        }
        TellOnStandardError("the module " + file + " has not returned from " + function + " for " +
                            std::to_string(seconds) + " s; the program waits for it");
    }
}

void StartOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(OnExit);
        try {
            std::thread(Watch).detach();
        } catch (const std::system_error &) {
            // No watchdog: a call that does not return is then not told.
        }
    });
}

}  // namespace

ModuleCallScope::ModuleCallScope(const std::string &file, const std::string &function) {
    StartOnce();
    std::lock_guard<std::mutex> lock(gMutex);
    nested_ = gDepth > 0;
    if (nested_) {
        outerFile_ = gFile;
        outerFunction_ = gFunction;
    }
    ++gDepth;
    gFile = file;
    gFunction = function;
    gStarted = Clock::now();
    gReportedSilent = false;
}

void ModuleCallScope::Now(const std::string &function) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFunction = function;
    gStarted = Clock::now();
    gReportedSilent = false;
}

ModuleCallScope::~ModuleCallScope() {
    std::string returned;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gReportedSilent)
            returned = "the module " + gFile + " returned from " + gFunction + " after " +
                       std::to_string(SecondsSince(gStarted)) + " s";
        --gDepth;
        gReportedSilent = false;
        if (nested_) {
            gFile = outerFile_;
            gFunction = outerFunction_;
        }
    }
    if (!returned.empty()) TellOnStandardError(returned);
}

void TellOnStandardError(const std::string &text) {
    std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    std::fflush(stderr);
    const char *p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}
