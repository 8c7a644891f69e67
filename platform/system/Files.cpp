#include "platform/system/Files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/system/SysUtils.h"

namespace {

FileWriteFaultHook g_faultHook = nullptr;

// Closes a descriptor on every way out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (write-back errors
    // may show up only here).
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool ReadAll(int fd, std::uint8_t *data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t *data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string FolderOf(const std::string &path) {
    std::string folder = ExtractFilePath(path);
    return folder.empty() ? std::string("./") : folder;
}

// The name that is actually replaced: a symbolic link is resolved so that the
// link itself survives and the file it points to gets the new contents.
std::string ResolveTarget(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;  // a dangling link: the rename replaces the link
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string RandomSuffix() {
    unsigned char random[8];
    std::size_t got = 0;
    while (got < sizeof random) {
        ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::bad_alloc();  // never expected; turned into the create error
        got += std::size_t(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : random) {
        suffix += hex[b >> 4];
        suffix += hex[b & 15];
    }
    return suffix;
}

// Creates a new file in folder with an unpredictable name; O_EXCL makes sure
// it is ours and not something planted under that name.
int CreateTemporary(const std::string &folder, mode_t mode, std::string &tempPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = folder + ".kartina-" + RandomSuffix() + ".tmp";
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WritableTarget(const struct stat &st, const std::string &target) {
    if (!S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & S_IWUSR) == 0) return false;  // read-only, even for root
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

void SyncFolder(const std::string &folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened; a folder that cannot be flushed does not make
    // the new file any less complete, so this is best effort.
    if (dir.Valid()) (void)::fsync(dir.Get());
}

// Writes, flushes and closes the temporary file; false on any failure.
bool FillTemporary(int rawFd, const struct stat *existing, const std::vector<std::uint8_t> &bytes) {
    FileDescriptor fd(rawFd);
    if (existing) {
        // The open mode went through the umask; give the file the old bits.
        if (::fchmod(fd.Get(), existing->st_mode & 07777) != 0) return false;
        if (::geteuid() == 0) (void)::fchown(fd.Get(), existing->st_uid, existing->st_gid);
    }
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size())) return false;
    if (::fsync(fd.Get()) != 0) return false;
    return fd.Close();
}

}  // namespace

void SetFileWriteFaultForTesting(FileWriteFaultHook hook) { g_faultHook = hook; }

std::vector<std::uint8_t> ReadWholeFile(const std::string &path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFOpenError("Cannot open file " + path);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(std::size_t(st.st_size));
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory("Out of memory");
    }
    if (!ReadAll(fd.Get(), bytes.data(), bytes.size())) throw EReadError("Stream read error");
    return bytes;
}

std::vector<std::uint8_t> ReadStreamToEnd(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError("Stream read error");
        if (n == 0) return bytes;
        try {
            bytes.insert(bytes.end(), buffer, buffer + n);
        } catch (const std::bad_alloc &) {
            throw EOutOfMemory("Out of memory");
        }
    }
}

// SIGPIPE is held back while writing, so a closed pipe fails the write with
// EPIPE; a signal it raised is taken off again before it is let through.
void WriteStream(int fd, const std::vector<std::uint8_t> &bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool alreadyPending = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }();
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    if (!ok && errno == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!ok) throw EWriteError("Stream write error");
}

void WriteFileSafely(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    const std::string failure = "Cannot create file " + path;
    const std::string target = ResolveTarget(path);
    const std::string folder = FolderOf(target);

    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !WritableTarget(st, target)) throw EFCreateError(failure);

    std::string tempPath;
    int fd;
    try {
        fd = CreateTemporary(folder, 0666, tempPath);
    } catch (const std::bad_alloc &) {
        throw EFCreateError(failure);
    }
    if (fd < 0) throw EFCreateError(failure);

    bool ok = FillTemporary(fd, exists ? &st : nullptr, bytes);
    if (ok && g_faultHook && g_faultHook(tempPath)) ok = false;
    if (ok) ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        throw EFCreateError(failure);
    }
    SyncFolder(folder);
}
