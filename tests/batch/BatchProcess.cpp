/*
 * Runs a program as a child process and collects its exit status and both output streams. RunBatch
 * and RunShell both go through Run, which makes three pipes, forks, and lets Exchange move the
 * data until both outputs end; only then is the child waited for. The folder becomes the child's
 * working directory, so relative names in a test's arguments resolve there.
 */
#include "tests/batch/BatchProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Feeds the input and reads both output pipes to their end together, so no
// pipe can fill up and stall the child.
void Exchange(int inFd, const std::string &input, int outFd, int errFd, std::string &out, std::string &err) {
    // The outputs come first so that their index also picks the sink. poll skips a negative
    // descriptor, which is how a finished pipe is marked.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string *sinks[2] = {&out, &err};
    size_t written = 0;
    if (input.empty()) {
        close(inFd);
        fds[2].fd = -1;
    }
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) throw std::runtime_error("poll failed");
        if (fds[2].fd >= 0 && fds[2].revents) {
            ssize_t n =
                (fds[2].revents & POLLOUT) ? write(fds[2].fd, input.data() + written, input.size() - written) : -1;
            if (n > 0) written += size_t(n);
            // A failed write drops the rest of the input; closing the pipe is also how the child
            // sees the end of its input.
            if (n <= 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up still calls for a read: bytes may be left in the pipe, and the read that
            // returns 0 is what ends the loop.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Still open when the child closed both outputs before taking all its input.
    if (fds[2].fd >= 0) close(fds[2].fd);
}

const std::string Tool = KARTINA_BIN_DIR "/kartina-batch";

BatchResult Run(const std::filesystem::path &folder, const std::string &program, const std::vector<std::string> &args,
                const std::string &input) {
    // The pointers borrow from program and args; execv wants a null at the end.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    // The test must survive a child that stops reading its input early.
    signal(SIGPIPE, SIG_IGN);
    // Set before the fork so that the child inherits it.
    setenv("BATCH", Tool.c_str(), 1);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the default is put back for the program.
        signal(SIGPIPE, SIG_DFL);
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // A write end of its own input left open here would keep the child from seeing that input
        // end.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; _exit leaves out the test process's exit handlers and
        // buffered output.
        _exit(127);
    }
    // The parent must drop its copies of the child's ends, or the output pipes would never report
    // their end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    BatchResult result;
    Exchange(inPipe[1], input, outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

std::vector<std::string> BatchResult::ErrLines() const { return Lines(err); }
std::vector<std::string> BatchResult::OutLines() const { return Lines(out); }

BatchResult RunBatch(const std::filesystem::path &folder, const std::vector<std::string> &args,
                     const std::string &input) {
    return Run(folder, Tool, args, input);
}

BatchResult RunShell(const std::filesystem::path &folder, const std::string &command) {
    return Run(folder, "/bin/sh", {"-c", command}, "");
}

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the final name over the X's, hence a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kartina-batch-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code reports a failed removal without throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
