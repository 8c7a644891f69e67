#include "platform/system/Library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/system/SysUtils.h"

#ifndef KARTINA_PROBE_NAME
#define KARTINA_PROBE_NAME "kartina-probe"
#endif

extern char **environ;

namespace {

std::string gProbeFolder;

std::string OwnFolder() {
    return ExtractFilePath(OwnExecutablePath());
}

enum class ProbeResult { Loads, Fails, Crashed, Unavailable };

// Runs the probe on path and waits for it, at most ten seconds.
ProbeResult Probe(const std::string &path) {
    std::string probe = (gProbeFolder.empty() ? OwnFolder() : gProbeFolder) + KARTINA_PROBE_NAME;
    if (access(probe.c_str(), X_OK) != 0) return ProbeResult::Unavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = {const_cast<char *>(probe.c_str()), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return ProbeResult::Unavailable;
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 5) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return ProbeResult::Crashed;
        if (waited_ms >= 10000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return ProbeResult::Crashed;
        }
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? ProbeResult::Loads : ProbeResult::Fails;
    return ProbeResult::Crashed;
}

}  // namespace

void SetModuleProbeFolder(const std::string &folder) { gProbeFolder = folder; }

HMODULE LoadLibraryA(const std::string &path) {
    ProbeResult probe = Probe(path);
    if (probe == ProbeResult::Fails || probe == ProbeResult::Crashed) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char *name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }
