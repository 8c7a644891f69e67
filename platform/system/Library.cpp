#include "platform/system/Library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/system/FaultGuard.h"
#include "platform/system/ModuleCall.h"
#include "platform/system/SysUtils.h"

#ifndef KARTINA_PROBE_NAME
#define KARTINA_PROBE_NAME "kartina-probe"
#endif

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Enough helpers at once to keep every processor busy on a full module
// folder, few enough not to run into a user's process limit.
constexpr std::size_t kProbesAtOnce = 32;
// The descriptor on which the helper reports; see probe_main.cpp.
constexpr int kReportFd = 3;

std::string gProbeFolder;
thread_local std::string gLastError;

std::string ProbePath() {
    if (gProbeFolder.empty() && OwnExecutablePath().empty()) return {};  // never a helper of the current folder
    return (gProbeFolder.empty() ? ExtractFilePath(OwnExecutablePath()) : gProbeFolder) + KARTINA_PROBE_NAME;
}

// One helper at work on one library.
struct RunningProbe {
    std::size_t index = 0;
    pid_t pid = -1;
    int pidfd = -1;   // readable when the helper has ended; -1 without pidfd support
    int report = -1;  // the pipe's reading end
    Clock::time_point deadline;
    std::string text;  // what the helper reported so far
};

void CloseIfOpen(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what the pipe holds now; false at its end.
bool DrainReport(RunningProbe &probe) {
    char buffer[512];
    for (;;) {
        ssize_t n = read(probe.report, buffer, sizeof buffer);
        if (n > 0) {
            if (probe.text.size() < 4096) probe.text.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0;  // EAGAIN: more may come; 0: the end
    }
}

// A pipe whose writing end is not one of the descriptors the helper gets
// (0 to kReportFd), so that moving it to kReportFd is never a no-op that
// would keep its close-on-exec flag.
bool ReportPipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (fds[1] <= kReportFd) {
        int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kReportFd + 1);
        close(fds[1]);
        fds[1] = moved;
        if (moved < 0) {
            close(fds[0]);
            return false;
        }
    }
    return true;
}

// 0, or the error that kept the helper from starting.
int StartProbe(const std::string &probePath, const std::string &library, RunningProbe &probe) {
    int fds[2];
    if (!ReportPipe(fds)) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
    char *argv[] = {const_cast<char *>(probePath.c_str()), const_cast<char *>(library.c_str()), nullptr};
    int rc = posix_spawn(&probe.pid, probePath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return rc;
    }
    probe.report = fds[0];
    probe.pidfd = int(syscall(SYS_pidfd_open, probe.pid, 0));
    probe.deadline = Clock::now() + std::chrono::seconds(LibraryProbeSeconds);
    return 0;
}

LibraryProbe Judge(const RunningProbe &probe, int status, bool timedOut) {
    const std::string &text = probe.text;
    if (text.rfind("loaded\n", 0) == 0) return {LibraryProbe::Result::Loads, {}};
    if (text.rfind("error: ", 0) == 0) {
        std::string message = text.substr(7);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return {LibraryProbe::Result::Fails, message};
    }
    if (timedOut)
        return {LibraryProbe::Result::Fails,
                "loading it did not finish within " + std::to_string(LibraryProbeSeconds) + " s"};
    if (WIFSIGNALED(status))
        return {LibraryProbe::Result::Fails,
                "its start-up code ended the load test with signal " + SignalDescription(WTERMSIG(status))};
    return {LibraryProbe::Result::Fails, "its start-up code ended the load test (exit status " +
                                             std::to_string(WEXITSTATUS(status)) + ") before the load finished"};
}

// Waits for the helper's end (it has ended, or its time is up), then judges.
LibraryProbe Finish(RunningProbe &probe, bool timedOut) {
    if (timedOut) kill(probe.pid, SIGKILL);
    int status = 0;
    while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    DrainReport(probe);
    CloseIfOpen(probe.pidfd);
    CloseIfOpen(probe.report);
    return Judge(probe, status, timedOut);
}

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left + 1, 0, LibraryProbeSeconds * 1000 + 1));
}

// Waits until one of the helpers has something to say or its time is up,
// and finishes every one that has ended.
void WaitForSome(std::vector<RunningProbe> &running, std::vector<LibraryProbe> &results) {
    std::vector<pollfd> fds(running.size());
    int timeout = LibraryProbeSeconds * 1000 + 1;
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Without pidfd, the end of the report pipe tells the helper's end.
        fds[i] = {running[i].pidfd >= 0 ? running[i].pidfd : running[i].report, POLLIN, 0};
        timeout = std::min(timeout, MillisecondsUntil(running[i].deadline));
    }
    // An interrupted or failed wait just looks again (the deadlines still hold).
    poll(fds.data(), fds.size(), timeout);
    const Clock::time_point now = Clock::now();
    std::vector<RunningProbe> stillRunning;
    for (std::size_t i = 0; i < running.size(); ++i) {
        RunningProbe &probe = running[i];
        bool ended = fds[i].revents != 0 && (probe.pidfd >= 0 || !DrainReport(probe));
        bool timedOut = !ended && now >= probe.deadline;
        if (ended || timedOut)
            results[probe.index] = Finish(probe, timedOut);
        else
            stillRunning.push_back(probe);
    }
    running.swap(stillRunning);
}

// A named pipe, a device or a folder named like a library would block or fail
// the loader; opened without blocking, it is refused at once.
bool IsRegularFile(const std::string &path, std::string &reason) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st = {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) reason = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    return regular;
}

}  // namespace

void SetModuleProbeFolder(const std::string &folder) { gProbeFolder = folder; }

std::vector<LibraryProbe> ProbeLibraries(const std::vector<std::string> &paths) {
    std::vector<LibraryProbe> results(paths.size());
    std::vector<bool> refused(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string reason;
        if (IsRegularFile(paths[i], reason)) continue;
        results[i] = {LibraryProbe::Result::Fails, reason};
        refused[i] = true;
    }
    const std::string probePath = ProbePath();
    if (access(probePath.c_str(), X_OK) != 0) return results;
    std::vector<RunningProbe> running;
    std::size_t next = 0;
    while (next < paths.size() || !running.empty()) {
        while (running.size() < kProbesAtOnce && next < paths.size()) {
            if (refused[next]) {
                ++next;
                continue;
            }
            RunningProbe probe;
            probe.index = next;
            // The helper is there but cannot start (out of processes, say):
            // the library is refused rather than loaded untested.
            if (int error = StartProbe(probePath, paths[next], probe); error == 0)
                running.push_back(probe);
            else
                results[next] = {LibraryProbe::Result::Fails,
                                 std::string("its load test could not start: ") + std::strerror(error)};
            ++next;
        }
        if (!running.empty()) WaitForSome(running, results);
    }
    return results;
}

HMODULE LoadProbedLibrary(const std::string &path, const LibraryProbe &probe) {
    if (probe.Outcome == LibraryProbe::Result::Fails) {
        gLastError = probe.Reason;
        return nullptr;
    }
    HMODULE handle;
    {
        ModuleCallScope call(ExtractFileName(path), "dlopen (its start-up code)");
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        const char *message = dlerror();
        gLastError = message ? message : "the loader refused it";
    }
    return handle;
}

HMODULE LoadLibraryA(const std::string &path) { return LoadProbedLibrary(path, ProbeLibraries({path})[0]); }

FARPROC GetProcAddress(HMODULE module, const char *name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

const std::string &LibraryError() { return gLastError; }
