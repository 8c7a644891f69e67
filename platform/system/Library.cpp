/*
 * Runs each module in a worker process of its own and talks to it over a socket pair, so that a
 * fault in a module ends its worker and not the program. OpenModuleWorkers takes a module's
 * function names from the cache or has StartModuleWorkers load it; a cached module gets its
 * process later, through StartInBackground or the first Run. Run sends a request, waits for the
 * answer or the worker's end, and sorts the outcome into a WorkerCallResult. End kills, reaps and
 * closes, after which the next Run starts a fresh process for the same object.
 */
#include "platform/system/Library.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/system/FaultGuard.h"
#include "platform/system/ModuleWait.h"
#include "platform/system/SharedPixels.h"
#include "platform/system/SysUtils.h"
#include "platform/system/WorkerChannel.h"

#ifndef KARTINA_WORKER_NAME
#define KARTINA_WORKER_NAME "kartina-worker"
#endif

extern char **environ;

using namespace worker;

namespace {

using Clock = std::chrono::steady_clock;

// The outcome of the latest LoadLibraryA, empty after a success. LibraryError hands out a
// reference to it, so the text changes with the next load.
std::string gLastError;
// Every worker alive, to tell them of pixel files the program let go.
std::vector<ModuleWorker *> &LiveWorkers() {
    // Pointers without ownership: Saw adds a worker with its first pixel file, and the destructor
    // takes it out.
    static std::vector<ModuleWorker *> live;
    return live;
}

// Empty when the program's own folder cannot be known: never a worker of
// the current folder.
std::string WorkerPath() {
    const std::string instead = worker_seam::WorkerFolderInstead();
    // The worker's name is appended directly, so the folder must end in its separator.
    if (!instead.empty()) return instead + KARTINA_WORKER_NAME;
    const std::string own = OwnExecutablePath();
    return own.empty() ? std::string() : ExtractFilePath(own) + KARTINA_WORKER_NAME;
}

// Sets the caller's variable to -1, so closing twice does nothing and cannot hit a descriptor that
// has since been given the same number.
void CloseIfOpen(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// One message and the descriptors passed with it (at most two kept).
ssize_t ReceiveMessage(int channel, void *message, std::size_t size, int fds[2]) {
    // Both are set before the read, so a caller may pass them to CloseIfOpen whatever came of it.
    fds[0] = fds[1] = -1;
    int count = 0;
    return ReceiveRecord(channel, message, size, fds, 2, &count, true);
}

bool SendMessage(int channel, const void *message, std::size_t size, const std::vector<int> &fds) {
    return SendRecord(channel, message, size, fds.data(), int(fds.size()));
}

std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    // The # flag of printf adds no 0x to a zero: 255 prints as 0xff, but 0 would print as a bare
    // 0.
    return value == 0 ? "0x0" : text;
}

}  // namespace

// A signal is looked at first, then an exception, then plain text. With file "a.so" and a module
// offset of 6720 the signal text ends in "instruction at a.so+0x1a40". The texts come from another
// process in fixed arrays, so strnlen bounds each read even where no terminating zero was sent.
std::string DescribeWorkerFailure(const Failure &why, const std::string &file) {
    if (why.Signal != 0) {
        std::string text = "signal " + SignalDescription(why.Signal);
        if (why.HasAddress) text += " at address " + Hex(why.Address);
        if (why.HasModuleOffset) text += ", instruction at " + file + "+" + Hex(why.ModuleOffset);
        return text;
    }
    if (why.Threw) {
        std::string text(why.Text, strnlen(why.Text, sizeof why.Text));
        return text.empty() ? "an exception that is not a std::exception" : "the exception \"" + text + "\"";
    }
    return std::string(why.Text, strnlen(why.Text, sizeof why.Text));
}

namespace {

// How a worker process ended, for a line on standard error.
std::string EndOf(int status) {
    if (WIFSIGNALED(status)) return "signal " + SignalDescription(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "an unknown end";
}

// A socket pair whose worker end is not one of the descriptors the worker
// gets (0 to kChannelFd), so moving it to kChannelFd is never a no-op that
// would keep its close-on-exec flag.
bool ChannelPair(int fds[2]) {
    // SOCK_SEQPACKET keeps each message whole, which lets the readers tell messages apart by size,
    // and it reports the end once the other side is closed. Close-on-exec keeps these ends out of
    // other programs started meanwhile.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
    if (fds[1] <= kChannelFd) {
        // Takes the lowest free number above kChannelFd; the old number is closed whether or not
        // this works.
        int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kChannelFd + 1);
        close(fds[1]);
        fds[1] = moved;
        if (moved < 0) {
            close(fds[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

// The result owns both descriptors. Whoever wants to keep one must take it and leave -1 in its
// place.
WorkerCallResult::~WorkerCallResult() {
    CloseIfOpen(HandedInFd);
    CloseIfOpen(MadeFd);
}

// A worker on its way up: spawned, its first message not read yet.
struct WorkerStart {
    // The module's place in the caller's paths, workers and errors; starts finish in any order, so
    // the place has to travel along.
    std::size_t index = 0;
    std::unique_ptr<ModuleWorker> worker;
    Clock::time_point deadline;

    // 0, or the error that kept the worker from starting.
    static int Spawn(ModuleWorker &w) {
        int fds[2];
        if (!ChannelPair(fds)) return errno;
        const std::string program = WorkerPath();
        if (program.empty()) return ENOENT;
        const std::string parent = std::to_string(getpid());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The module's code must not read the input meant for the program.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The copy made by dup2 has no close-on-exec flag, so the channel reaches the worker under
        // a fixed number while the original pair is closed at exec.
        posix_spawn_file_actions_adddup2(&actions, fds[1], kChannelFd);
        // Its own process group, so that ending it ends whatever it started.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Blocked and ignored signals would otherwise be inherited through exec, so the worker
        // starts with an empty mask and default actions whatever the calling thread had set.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Group 0 means a new group numbered like the worker's pid, which is why kill(-pid_)
        // elsewhere reaches the worker and its children.
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(w.path_.c_str()),
                        const_cast<char *>(parent.c_str()), nullptr};
        // posix_spawn returns the error number itself instead of setting errno, so rc can be
        // handed on as it is.
        int rc = posix_spawn(&w.pid_, program.c_str(), &actions, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // The program must not keep the worker's end: with a copy open here, the channel would
        // never report its end when the worker dies.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            w.pid_ = -1;
            return rc;
        }
        w.channel_ = fds[0];
        // Becomes readable when the process ends. On a kernel without this call it is -1, and the
        // callers then watch the channel alone.
        w.pidfd_ = int(syscall(SYS_pidfd_open, w.pid_, 0));
        return 0;
    }

    // Reads the worker's first message once the channel has one (or ended):
    // empty when the module loaded, else why not. The worker is ended then.
    static std::string Hear(ModuleWorker &w, bool timedOut) {
        std::string reason;
        if (timedOut) {
            reason = "loading it did not finish within " + std::to_string(LibraryProbeSeconds) + " s";
        } else {
            // Either kind of first message is read into the larger buffer, and its exact size then
            // tells which one it may be.
            auto loaded = std::make_unique<LoadedMessage>();
            int fds[2];
            ssize_t n = ReceiveMessage(w.channel_, loaded.get(), sizeof *loaded, fds);
            CloseIfOpen(fds[0]);
            CloseIfOpen(fds[1]);
            // Count is checked here, before it is used to walk the fixed array of names.
            if (n == ssize_t(sizeof(LoadedMessage)) && loaded->kind == Kind::Loaded && loaded->Count <= kMaxFunctions) {
                // Forces an end into every name, so later string reads stay inside the array.
                for (auto &name : loaded->Names) name[kNameBytes - 1] = 0;
                w.names_ = std::move(loaded);
                return {};
            }
            LoadFailedMessage failed;
            if (n == ssize_t(sizeof failed)) std::memcpy(static_cast<void *>(&failed), loaded.get(), sizeof failed);
            if (n == ssize_t(sizeof failed) && failed.kind == Kind::LoadFailed)
                reason = LoadFailure(failed, ExtractFileName(w.path_));
            else if (n > 0)
                reason = "its start-up code wrote on the worker's channel";
        }
        int status = 0;
        if (reason.empty()) {
            // End comes first because it is what reaps the process and fills lastStatus_, which
            // the text below quotes.
            w.End();
            // The channel ended without a word: the worker ended while loading.
            status = w.lastStatus_;
            reason = WIFSIGNALED(status)
                         ? "its start-up code ended the load with " + EndOf(status)
                         : "its start-up code ended the load (" + EndOf(status) + ") before it finished";
        } else {
            w.End();
        }
        return reason;
    }

    // Turns the worker's numbered reason into text: reason 3 with Count 12 gives "it offers 12
    // functions but has no export Function_2". A number outside 1 to 4 names the step in During
    // and leaves the cause to DescribeWorkerFailure.
    static std::string LoadFailure(const LoadFailedMessage &m, const std::string &file) {
        switch (m.Reason) {
            case 1: return std::string(m.Why.Text, strnlen(m.Why.Text, sizeof m.Why.Text));
            case 2: return "it has no export Function_1";
            case 3: return "it offers " + std::to_string(m.Count) + " functions but has no export Function_2";
            case 4: return std::string(m.Why.During, strnlen(m.Why.During, sizeof m.Why.During)) + " gave no name";
            default: break;
        }
        std::string during(m.Why.During, strnlen(m.Why.During, sizeof m.Why.During));
        return during + " failed: " + DescribeWorkerFailure(m.Why, file);
    }
};

// ---- starting ----

namespace {

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The added 1 makes up for the cut to whole milliseconds: with 0.4 ms left, poll waits 1 ms
    // instead of spinning on 0 until the deadline. A deadline well past gives 0, never a negative
    // number, which poll would take as no limit.
    return int(std::clamp<long long>(left + 1, 0, LibraryProbeSeconds * 1000 + 1));
}

// A named pipe, a device or a folder named like a module would block or fail
// the loader; opened without blocking, it is refused at once.
bool IsRegularFile(const std::string &path, std::string &reason) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    // Zeroed, so that a failed fstat reads as neither a folder nor a regular file.
    struct stat st = {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) reason = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    return regular;
}

}  // namespace

// Spawns all the workers first and then waits for them together, so slow modules load side by
// side. Both vectors keep the order of paths: a null worker has its reason at the same index of
// errors.
std::vector<std::unique_ptr<ModuleWorker>> StartModuleWorkers(const std::vector<std::string> &paths,
                                                              std::vector<std::string> &errors) {
    std::vector<std::unique_ptr<ModuleWorker>> workers(paths.size());
    errors.assign(paths.size(), {});
    const bool haveWorker = !WorkerPath().empty() && access(WorkerPath().c_str(), X_OK) == 0;
    std::vector<WorkerStart> starting;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!IsRegularFile(paths[i], errors[i])) continue;
        if (!haveWorker) {
            errors[i] = "the program's worker " + WorkerPath() + " is missing";
            continue;
        }
        WorkerStart start;
        start.index = i;
        start.worker.reset(new ModuleWorker);
        start.worker->path_ = paths[i];
        // Taken before the worker opens the module: if the file is replaced during the load, the
        // stamp is the old file's and does not vouch for the new one.
        start.worker->stamp_ = ModuleWorker::StampOf(paths[i]);
        if (int error = WorkerStart::Spawn(*start.worker); error != 0) {
            errors[i] = std::string("its worker could not start: ") + std::strerror(error);
            continue;
        }
        // Each worker's time runs from its own spawn, so a long list does not shorten the time of
        // the later ones.
        start.deadline = Clock::now() + std::chrono::seconds(LibraryProbeSeconds);
        starting.push_back(std::move(start));
    }
    while (!starting.empty()) {
        std::vector<pollfd> fds;
        int timeout = LibraryProbeSeconds * 1000 + 1;
        for (const WorkerStart &s : starting) {
            fds.push_back({s.worker->channel_, POLLIN, 0});
            // Sleeps only up to the nearest deadline: with 400 ms and 900 ms left, the timeout
            // becomes 401 at most.
            timeout = std::min(timeout, MillisecondsUntil(s.deadline));
        }
        // The result can be ignored: after a timeout or an interrupting signal the revents stay 0,
        // and the loop below goes by those and the clock.
        poll(fds.data(), fds.size(), timeout);
        const Clock::time_point now = Clock::now();
        std::vector<WorkerStart> still;
        for (std::size_t k = 0; k < starting.size(); ++k) {
            WorkerStart &s = starting[k];
            // Also true for a hang-up, which poll reports unasked, so a worker that died while
            // loading is heard at once. An answer that is there counts even when the deadline has
            // passed.
            const bool ready = fds[k].revents != 0;
            if (!ready && now < s.deadline) {
                still.push_back(std::move(s));
                continue;
            }
            std::string reason = WorkerStart::Hear(*s.worker, !ready);
            if (reason.empty())
                workers[s.index] = std::move(s.worker);
            else
                errors[s.index] = reason;
        }
        starting.swap(still);
    }
    return workers;
}

// ---- one worker ----

ModuleWorker::~ModuleWorker() {
    // Ends the process, then leaves the list; PixelFileGone would otherwise follow a pointer to a
    // destroyed worker.
    End();
    auto &live = LiveWorkers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Notes a pixel file the worker may now have mapped, so that PixelFileGone can later tell it to
// let go. A file already noted, or one without an identity (0), changes nothing.
void ModuleWorker::Saw(int fd) {
    if (fd < 0) return;
    const std::uint64_t identity = PixelFileIdentity(fd);
    if (identity == 0 || std::find(files_.begin(), files_.end(), identity) != files_.end()) return;
    files_.push_back(identity);
    auto &live = LiveWorkers();
    if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
}

// Passes the picture's descriptor before the call that needs it. The file is noted only if the
// whole message went out, so after a refused send a later attempt is still possible.
void ModuleWorker::MapAhead(int fd, int width, int height) {
    if (fd < 0 || pid_ <= 0 || channel_ < 0 || width <= 0 || height <= 0) return;
    const std::uint64_t identity = PixelFileIdentity(fd);
    if (std::find(files_.begin(), files_.end(), identity) != files_.end()) return;  // mapped there already
    MapAheadMessage ahead;
    ahead.Width = width;
    ahead.Height = height;
    struct msghdr header = {};
    struct iovec part = {&ahead, sizeof ahead};
    // The union of padding rules matters here: the buffer has the alignment of a cmsghdr and the
    // padded CMSG_SPACE, while cmsg_len below takes the unpadded CMSG_LEN.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    struct cmsghdr *rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    // Never waits: a worker that cannot take it now maps the file at the call.
    if (sendmsg(channel_, &header, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(sizeof ahead)) Saw(fd);
}

void PixelFileGone(std::uint64_t identity) {
    for (ModuleWorker *w : LiveWorkers()) {
        auto at = std::find(w->files_.begin(), w->files_.end(), identity);
        if (at == w->files_.end()) continue;
        // Dropped even when the channel is closed, so a later file with the same identity counts
        // as new.
        w->files_.erase(at);
        if (w->channel_ < 0) continue;
        ForgetMessage forget;
        forget.Count = 1;
        forget.Identities[0] = identity;
        // Never waits: a worker busy with a call reads it before the next one.
        send(w->channel_, &forget, sizeof forget, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

void ModuleWorker::Close() {
    CloseIfOpen(channel_);
    CloseIfOpen(pidfd_);
}

// Only kills. The pid, the descriptors and the exit status stay for End, which must still follow
// to reap the process.
void ModuleWorker::Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
}

void ModuleWorker::End() {
    if (pid_ > 0) {
        // The group first (children the module forked), then the worker.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait; without the retry the dead worker would stay unreaped
        // and its status unknown.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        // Set only when there was a process, so a second End keeps the status of the first.
        lastStatus_ = status;
    }
    pid_ = -1;
    loading_ = false;
    // The mappings went with the process, so the next worker starts with none noted.
    files_.clear();
    Close();
}

void ModuleWorker::StartInBackground() {
    if (pid_ > 0) return;
    // Does not wait: loading_ says that the first message is still unread, and StartFirstWorker
    // reads it at the next call. After a failed spawn it stays false, and that call tries again.
    loading_ = WorkerStart::Spawn(*this) == 0;
}

// Looks without waiting. It must not be asked while loading_ is set, since the unread first
// message would pass for an end; Run checks that first.
bool ModuleWorker::HasEnded() const {
    pollfd fds[2] = {{channel_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    if (poll(fds, pidfd_ >= 0 ? 2 : 1, 0) <= 0) return false;
    // Between calls the worker says nothing: anything on the channel but
    // its end means it cannot be trusted with the next call either.
    return true;
}

// Identifies a file's state by device, inode, size and modification time in nanoseconds (5 s and 7
// ns give 5000000007). A file that cannot be examined gets the default stamp.
ModuleWorker::FileStamp ModuleWorker::StampOf(const std::string &path) {
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void ModuleWorker::Run(const RunMessage &given, const std::vector<int> &sent, ModuleWait &wait, const std::string &what,
                       WorkerCallResult &result) {
    // One count for all workers. The answer must carry the same number, so a message left from
    // another call is not taken for this one's.
    static std::uint64_t serial = 0;
    RunMessage request = given;
    request.Serial = ++serial;
    // Stands until a worker is running, so the early return below already carries the right
    // outcome.
    result.How = WorkerCallResult::End::NoWorker;
    // A worker that ended since its last call (a thread of the module's
    // that faulted later, a kill from outside) is reaped first.
    if (pid_ > 0 && !loading_ && HasEnded()) End();
    if ((pid_ <= 0 || loading_) && !StartFirstWorker(result)) return;
    // The handed-in picture's file: the worker keeps its mapping.
    const bool pictureFile = request.HasPicture && request.Width > 0 && request.Height > 0;
    // Where there is a picture, its descriptor has to be the first one sent.
    if (pictureFile && !sent.empty()) Saw(sent[0]);
    if (!SendMessage(channel_, &request, sizeof request, sent)) {
        End();
        result.How = WorkerCallResult::End::Ended;
        result.Reason = EndOf(lastStatus_);
        return;
    }
    std::vector<int> fds = {channel_};
    // With the process watched too, the wait ends even if a child of the worker still holds the
    // channel open.
    if (pidfd_ >= 0) fds.push_back(pidfd_);
    ModuleWait::Outcome outcome = wait.WaitForAnswer(fds, what);
    if (outcome != ModuleWait::Outcome::Ready) {
        // The worker may still be inside the module's code, and its late answer would meet the
        // next request, so it is ended for a cancel as for a timeout.
        End();
        result.How = outcome == ModuleWait::Outcome::Cancelled ? WorkerCallResult::End::Cancelled
                                                               : WorkerCallResult::End::TimedOut;
        return;
    }
    int got[2];
    ssize_t n = ReceiveMessage(channel_, &result.Answer, sizeof result.Answer, got);
    if (n == ssize_t(sizeof result.Answer) && result.Answer.kind == Kind::Returned &&
        result.Answer.Serial == request.Serial) {
        result.How = WorkerCallResult::End::Answered;
        int next = 0;
        const ReturnedMessage &a = result.Answer;
        // Descriptors arrive without labels, so the answer's fields decide whose they are, in a
        // fixed order: with both present got[0] is the handed-in picture and got[1] the made one;
        // with only a made one, that is got[0].
        if (a.HandedInMoved && a.HandedInSpare < 0 && a.HandedInWidth > 0 && a.HandedInHeight > 0)
            result.HandedInFd = got[next++];
        if (a.Reference == Returned::Made && a.ReferenceSpare < 0 && a.ReferenceWidth > 0 && a.ReferenceHeight > 0 &&
            next < 2)
            result.MadeFd = got[next++];
        // Descriptors that no field claims are closed here, or they would pile up call after call.
        for (; next < 2; ++next) CloseIfOpen(got[next]);
        Saw(result.HandedInFd);
        Saw(result.MadeFd);
        // A fault may have left the module's memory in any state: the worker
        // ends itself after telling; reap it so the next call starts afresh.
        if (!result.Answer.Ok && !result.Answer.Why.Threw) End();
        return;
    }
    CloseIfOpen(got[0]);
    CloseIfOpen(got[1]);
    End();
    result.How = WorkerCallResult::End::Ended;
    // n is 0 or less when the channel ended or failed, and then the exit status is the whole
    // reason. A worker still alive after a bad answer shows the SIGKILL that End sent.
    result.Reason = n > 0 ? "its answer was not understood (" + EndOf(lastStatus_) + ")" : EndOf(lastStatus_);
}

namespace {
// The order counts: the same names at other positions are a difference.
bool SameNames(const LoadedMessage &a, const LoadedMessage &b) {
    if (a.Count != b.Count || a.Procedures != b.Procedures) return false;
    for (std::uint32_t n = 0; n < a.Count; ++n)
        if (std::strncmp(a.Names[n], b.Names[n], kNameBytes) != 0) return false;
    return true;
}

void ForgetCachedNames(const std::string &path) {
    ModuleNameCache cache = ModuleNameCache::Load();
    cache.Forget(path);
    cache.Save();
}
}  // namespace

// A worker for a call when none is running: the module's first (its names
// came from the cache) or a fresh one after the last ended. False, with the
// reason in result, when none could load the module.
bool ModuleWorker::StartFirstWorker(WorkerCallResult &result) {
    // cached_ tells a first start, with names from the cache, from a restart after an earlier
    // worker ended.
    const char *const what = cached_ ? "its worker could not load it: " : "its worker could not load it again: ";
    if (!loading_) {
        if (int error = WorkerStart::Spawn(*this); error != 0) {
            result.Reason = std::string("no worker could start for it: ") + std::strerror(error);
            return false;
        }
    }
    loading_ = false;
    pollfd ready = {channel_, POLLIN, 0};
    const bool answered = poll(&ready, 1, LibraryProbeSeconds * 1000) > 0;
    // Set aside because Hear overwrites names_ when the load succeeds.
    auto listed = std::move(names_);
    std::string reason = WorkerStart::Hear(*this, !answered);
    // The table keeps the names it listed; the fresh worker's are not used,
    // but names from the cache must be the module's own: the position of
    // each chooses the procedure a call runs.
    const bool stale = reason.empty() && cached_ && listed && !SameNames(*listed, *names_);
    // Put back after a failure as well, so Names() keeps giving the list the caller has already
    // seen.
    if (listed) names_ = std::move(listed);
    if (cached_ && (stale || !reason.empty())) ForgetCachedNames(path_);
    if (stale) {
        End();
        result.Reason = "it now offers other functions than those listed at start-up (a reload lists them afresh)";
        return false;
    }
    if (!reason.empty()) {
        result.Reason = what + reason;
        return false;
    }
    // The names are confirmed now, so later restarts skip the comparison and leave the cache
    // alone.
    cached_ = false;
    return true;
}

// Gives a worker object for each module, but a process only to those whose names the cache cannot
// supply. A cached module's load errors therefore come up at its first call and not here.
std::vector<std::unique_ptr<ModuleWorker>> OpenModuleWorkers(const std::vector<std::string> &paths,
                                                             const std::vector<std::string> &folders, bool readCache,
                                                             std::vector<std::string> &errors) {
    std::vector<std::unique_ptr<ModuleWorker>> workers(paths.size());
    errors.assign(paths.size(), {});
    ModuleNameCache cache = ModuleNameCache::Load();
    const bool haveWorker = !WorkerPath().empty() && access(WorkerPath().c_str(), X_OK) == 0;
    const std::uint64_t context = ModuleLoadContext(WorkerPath(), folders);
    std::vector<std::string> starting;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ModuleWorker::FileStamp stamp = ModuleWorker::StampOf(paths[i]);
        // Without a worker program the cache is passed over, so that each module reports the
        // missing worker instead of seeming usable.
        const LoadedMessage *names = haveWorker && readCache ? cache.Find(paths[i], stamp, context) : nullptr;
        if (!names) {
            starting.push_back(paths[i]);
            // Maps the shorter list back: if the second of three paths is cached, starting holds
            // the first and third, at holds 0 and 2, and k = 1 leads to i = 2.
            at.push_back(i);
            continue;
        }
        workers[i].reset(new ModuleWorker);
        workers[i]->path_ = paths[i];
        workers[i]->stamp_ = stamp;
        // A copy, because names points into the cache, which ends with this function.
        workers[i]->names_ = std::make_unique<LoadedMessage>(*names);
        workers[i]->cached_ = true;
    }
    std::vector<std::string> startErrors;
    std::vector<std::unique_ptr<ModuleWorker>> started = StartModuleWorkers(starting, startErrors);
    for (std::size_t k = 0; k < starting.size(); ++k) {
        const std::size_t i = at[k];
        workers[i] = std::move(started[k]);
        errors[i] = std::move(startErrors[k]);
        // A module that failed or listed no functions is dropped from the cache, so the next
        // opening loads it again.
        if (workers[i] && workers[i]->Names().Count > 0)
            cache.Store(paths[i], workers[i]->Stamp(), context, workers[i]->Names());
        else
            cache.Forget(paths[i]);
    }
    cache.Save();
    return workers;
}

// ---- the platform's names ----

HMODULE LoadLibraryA(const std::string &path) {
    std::vector<std::string> errors;
    auto workers = StartModuleWorkers({path}, errors);
    gLastError = errors[0];
    // The caller owns the worker from here and gives it back through FreeLibrary; null means the
    // load failed.
    return workers[0].release();
}

// Returns the procedure's number dressed as a pointer, never an address that can be called:
// "Procedure_12" gives 12. "Procedure_0", "Procedure_07" and "Procedure_3x" give null, as does a
// number the module does not have.
FARPROC GetProcAddress(HMODULE module, const char *name) {
    if (!module || !name || std::strncmp(name, "Procedure_", 10) != 0) return nullptr;
    const char *digits = name + 10;
    // Also keeps out the blanks and signs that strtol would accept.
    if (*digits < '1' || *digits > '9') return nullptr;
    char *end = nullptr;
    long n = std::strtol(digits, &end, 10);
    if (*end != 0 || !module->HasProcedure(int(n))) return nullptr;
    return reinterpret_cast<FARPROC>(static_cast<std::uintptr_t>(n));
}

bool FreeLibrary(HMODULE module) {
    // The destructor ends the worker process; a null module is allowed and gives false.
    delete module;
    return module != nullptr;
}

const std::string &LibraryError() { return gLastError; }

// Weak, so a definition linked in elsewhere takes its place.
__attribute__((weak)) std::string worker_seam::WorkerFolderInstead() { return {}; }
