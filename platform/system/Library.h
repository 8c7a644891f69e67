// Dynamic libraries, named after the platform calls the module host is
// written against.
#pragma once

#include <string>
#include <vector>

using HMODULE = void *;
using FARPROC = void *;

// What loading a library once in a short-lived helper process
// (kartina-probe, beside the program) found out, so that a library whose own
// start-up code crashes, hangs or ends the process is refused instead of
// taking the program down.
struct LibraryProbe {
    enum class Result {
        Loads,       // the helper confirmed the load
        Fails,       // refused; Reason says why
        Unavailable  // no helper to ask: the library is loaded unchecked
    };
    Result Outcome = Result::Unavailable;
    std::string Reason;  // the loader's message, the signal, the time-out...
};

// Longest a probe may take before it is killed and the library refused.
constexpr int LibraryProbeSeconds = 10;

// Probes every library of paths (full paths), up to 32 helpers at a time, and
// returns their outcomes in the order of paths.
std::vector<LibraryProbe> ProbeLibraries(const std::vector<std::string> &paths);

// Loads the library at path (a full path: no library search path is used)
// after the probe's outcome allows it; 0 when it is refused or fails to load,
// LibraryError() then says why. While it loads here, its start-up code counts
// as a call into the module (see ModuleCallScope).
HMODULE LoadProbedLibrary(const std::string &path, const LibraryProbe &probe);

// Probes the library alone, then loads it as above.
HMODULE LoadLibraryA(const std::string &path);
FARPROC GetProcAddress(HMODULE module, const char *name);
bool FreeLibrary(HMODULE module);

// Why the last load on this thread failed.
const std::string &LibraryError();

// Where the module-load helper process lives; by default the folder of this
// process's own executable.
void SetModuleProbeFolder(const std::string &folder);
