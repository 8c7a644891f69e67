// Modules, named after the platform calls the module host is written against.
// The program never maps a module into its own memory: each one that loads
// lives in a worker process of its own (kartina-worker, beside the program),
// which loads it, reads its names and runs its procedures on pictures the two
// processes share. A worker that crashes, exits or hangs costs one call; the
// next call starts a fresh one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/ModuleNameCache.h"
#include "platform/system/WorkerProtocol.h"

class ModuleWait;

// How one call into a worker ended.
struct WorkerCallResult {
    enum class End {
        Answered,   // the worker answered: Answer says whether the call returned
        Ended,      // the worker ended during the call (Reason says how)
        Cancelled,  // the user ended it
        TimedOut,   // the wait's time limit passed
        NoWorker    // no worker could be started for the call (Reason)
    };
    End How = End::NoWorker;
    worker::ReturnedMessage Answer;
    // Memory files passed with the answer (owned here; -1 when none).
    int HandedInFd = -1;
    int MadeFd = -1;
    std::string Reason;

    WorkerCallResult() = default;
    ~WorkerCallResult();
    WorkerCallResult(const WorkerCallResult &) = delete;
    WorkerCallResult &operator=(const WorkerCallResult &) = delete;
    // Takes a descriptor out of the result (the caller then owns it).
    static int Take(int &fd) {
        int taken = fd;
        fd = -1;
        return taken;
    }
};

// One module and its worker process.
class ModuleWorker {
public:
    ~ModuleWorker();
    ModuleWorker(const ModuleWorker &) = delete;
    ModuleWorker &operator=(const ModuleWorker &) = delete;

    const std::string &Path() const { return path_; }
    const worker::LoadedMessage &Names() const { return *names_; }
    bool HasProcedure(int n) const { return n >= 1 && n <= 64 && (names_->Procedures >> (n - 1)) & 1; }

    // Runs Procedure_<n>; fds are the handed-in picture's memory file (when
    // it has pixels) and the spare files the request names. Starts a fresh
    // worker first when the last one has ended. what names the call in lines
    // on standard error.
    void Run(const worker::RunMessage &request, const std::vector<int> &fds, ModuleWait &wait, const std::string &what,
             WorkerCallResult &result);
    // The worker may keep a mapping of this file from now on.
    void Saw(int fd);
    // Has the worker map the pixel file fd of width x height pixels now, its
    // pages present, for a call on it that is likely soon (see
    // MapAheadMessage). Never waits; nothing happens without a live worker.
    void MapAhead(int fd, int width, int height);

    // Starts a worker when none runs, without waiting for it: it loads the
    // module while the program goes on, and the next Run takes it as it
    // would one it started itself (a worker whose module no longer loads
    // fails that call, saying why).
    void StartInBackground();

    // Ends the worker (and anything it started); the next Run starts another.
    void End();
    // Tells the worker to end without waiting for it (End then only reaps):
    // many workers end side by side.
    void Stop();
    pid_t Pid() const { return pid_; }

    // What identifies the module file as it was loaded: a rebuilt file
    // differs in one of them.
    using FileStamp = ModuleFileStamp;
    const FileStamp &Stamp() const { return stamp_; }
    static FileStamp StampOf(const std::string &path);

    // Whether its names came from the cache of an earlier run, not from a
    // worker of this one (none has started yet).
    bool NamesFromCache() const { return cached_; }

private:
    friend struct WorkerStart;
    friend std::vector<std::unique_ptr<ModuleWorker>> StartModuleWorkers(const std::vector<std::string> &,
                                                                         std::vector<std::string> &);
    friend std::vector<std::unique_ptr<ModuleWorker>> OpenModuleWorkers(const std::vector<std::string> &,
                                                                        const std::vector<std::string> &, bool,
                                                                        std::vector<std::string> &);
    ModuleWorker() = default;
    bool StartFirstWorker(WorkerCallResult &result);
    void Close();
    bool HasEnded() const;

    std::string path_;
    std::unique_ptr<worker::LoadedMessage> names_;
    pid_t pid_ = -1;
    int channel_ = -1;
    int pidfd_ = -1;
    int lastStatus_ = 0;  // how the last worker ended (waitpid's status)
    // The pixel files this worker has seen, which it may keep mapped.
    std::vector<std::uint64_t> files_;
    friend void PixelFileGone(std::uint64_t identity);
    FileStamp stamp_;
    bool cached_ = false;
    bool loading_ = false;  // started in the background; its first message not read yet
};

using HMODULE = ModuleWorker *;
using FARPROC = void *;

// Longest a module's loading may take before its worker is ended and the
// module refused.
constexpr int LibraryProbeSeconds = 10;

// Starts a worker for each module of paths (full paths), side by side, and
// waits until each has loaded its module or failed. Returns the workers in
// the order of paths, null where the module does not load; errors[i] then
// says why (the loader's message, the signal, the time-out...).
std::vector<std::unique_ptr<ModuleWorker>> StartModuleWorkers(const std::vector<std::string> &paths,
                                                              std::vector<std::string> &errors);

// The same for the modules of a start-up, whose folders are given: a module
// whose names the cache holds for its file as it is now (ModuleNameCache.h)
// takes them from there, and its worker starts at its first call; the others
// start now, and those that load and offer functions go into the cache. A
// failure is never kept, so each is reported here as StartModuleWorkers
// reports it, every time. Without readCache every module starts now (a
// reload: each reads its names afresh), and the cache is brought up to date.
std::vector<std::unique_ptr<ModuleWorker>> OpenModuleWorkers(const std::vector<std::string> &paths,
                                                             const std::vector<std::string> &folders, bool readCache,
                                                             std::vector<std::string> &errors);

// One module alone, as above; null when it does not load (LibraryError()
// then says why). The caller owns the result (FreeLibrary ends it).
HMODULE LoadLibraryA(const std::string &path);
// Non-null when the module exports that Procedure_<n>.
FARPROC GetProcAddress(HMODULE module, const char *name);
bool FreeLibrary(HMODULE module);
const std::string &LibraryError();

// "signal SIGSEGV (Segmentation fault) at address 0x0, instruction at
// filters.dll+0x1a2b", or the exception's text, for a failure a worker told
// of the module file.
std::string DescribeWorkerFailure(const worker::Failure &why, const std::string &file);

// A test seam that is linked, not set: where the worker program lives. The
// program's definition (weak, in Library.cpp) gives nothing, so the worker
// beside this process's own executable is used; a test or benchmark binary
// built outside the program's folder defines it to give that folder
// (ending in '/').
namespace worker_seam {
std::string WorkerFolderInstead();
}
