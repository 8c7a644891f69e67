/*
 * Runs a function in a forked child and brings back its pipe output and how it ended. The parent
 * reads the pipe until it closes and only then waits for the exit: in the reverse order, a child
 * blocked on a full pipe would never exit. One deadline covers both steps, and passing it kills
 * the child's process group.
 */
#include "check/ChildProcess.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Held at 0 because poll takes a negative timeout as no limit at all.
    return left < 0 ? 0 : int(left);
}

// The child is the leader of its own process group: killing the group also
// ends whatever a module started.
void KillGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Reads until the child closes the pipe; false when the deadline came first.
bool ReadUntilClosed(int fd, std::string &out, Clock::time_point deadline) {
    char buf[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // End of file comes only when the last copy of the write end is closed, so a process the
        // module started that inherited it keeps this loop going until the deadline.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        out.append(buf, size_t(n));
    }
}

// Waits for the child to end; false when the deadline came first.
bool WaitUntil(pid_t pid, int &status, Clock::time_point deadline) {
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;
        if (Clock::now() >= deadline) return false;
        usleep(1000);
    }
}

}  // namespace

void WriteAll(int fd, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

void WriteLine(int fd, const std::string &line) {
    std::string text = line + "\n";
    WriteAll(fd, text.data(), text.size());
}

ChildResult RunInChild(const std::function<void(int fd)> &body, std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Text still in the buffers would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        // Out of the terminal's process group, a Ctrl-C reaches only the
        // checker: a hanging run must end with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Catches a parent that died before prctl took effect, for which no signal would come.
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        body(fds[1]);
        _exit(0);
    }
    // Done on both sides, so the group exists whichever process runs first.
    setpgid(pid, pid);
    // While the parent held its own write end open, the read would never see the end.
    close(fds[1]);
    const auto deadline = Clock::now() + limit;
    ChildResult result;
    int status = 0;
    if (!ReadUntilClosed(fds[0], result.output, deadline) || !WaitUntil(pid, status, deadline)) {
        KillGroup(pid);
        // Reaps the killed child, so no zombie stays behind.
        waitpid(pid, &status, 0);
        result.timedOut = true;
    }
    close(fds[0]);
    // After a time-out the status would only show the checker's own SIGKILL, so the fields keep
    // their defaults.
    if (!result.timedOut) {
        result.exited = WIFEXITED(status);
        result.exitStatus = result.exited ? WEXITSTATUS(status) : 0;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        case SIGSYS: return "SIGSYS";
        default: return "signal " + std::to_string(signal);
    }
}
