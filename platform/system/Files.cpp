#include "platform/system/Files.h"

#include <dirent.h>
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
#include <cstring>
#include <ctime>
#include <new>

#include "platform/system/SysUtils.h"

namespace {

FileWriteFaultHook g_faultHook = nullptr;
FileWriteProgressHook g_progressHook = nullptr;
bool g_unnamedAllowed = true;
bool g_lastWasUnnamed = false;

// A temporary file of ours that nothing has written for this long belongs to
// a save that ended without cleaning up (the process was killed): a save in
// progress writes its file every few milliseconds.
constexpr std::time_t kStaleTemporaryAge = 5 * 60;

constexpr const char *kTemporaryPrefix = ".kartina-";
constexpr const char *kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomHexDigits = 16;

// The writers' buffer, handed from one save to the next so that a save costs
// no fresh pages; a second writer alive at the same time gets its own.
std::unique_ptr<std::uint8_t[]> g_spareBuffer;

std::unique_ptr<std::uint8_t[]> TakeBuffer() {
    if (g_spareBuffer) return std::move(g_spareBuffer);
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[SafeFileWriter::BufferSize]);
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
// link itself survives and the file it points to gets the new contents. A
// dangling link is replaced itself; a loop has no file to replace (false).
bool ResolveTarget(const std::string &path, std::string &target) {
    target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return errno != ELOOP;
    target = resolved;
    std::free(resolved);
    return true;
}

std::string RandomSuffix() {
    unsigned char random[kRandomHexDigits / 2];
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

std::string TemporaryName() { return kTemporaryPrefix + RandomSuffix() + kTemporarySuffix; }

bool IsTemporaryName(const char *name) {
    const std::size_t prefix = std::strlen(kTemporaryPrefix), suffix = std::strlen(kTemporarySuffix);
    if (std::strlen(name) != prefix + kRandomHexDigits + suffix) return false;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + kRandomHexDigits, kTemporarySuffix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + kRandomHexDigits; ++i)
        if (!std::strchr("0123456789abcdef", name[i])) return false;
    return true;
}

// Removes the temporary files that earlier saves of this user left in folder
// and that have not been written for some minutes.
void RemoveStaleTemporaries(const std::string &folder) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (dirent *entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleTemporaryAge) continue;
        (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Creates a new file in folder with an unpredictable name; O_EXCL makes sure
// it is ours and not something planted under that name.
int CreateNamedTemporary(const std::string &folder, mode_t mode, std::string &tempPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = folder + TemporaryName();
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// An unnamed file gets its name through /proc/self/fd, or, without /proc,
// only with a privilege that root has.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0; }

// The file systems that cannot keep a file unnamed answer these.
bool UnnamedUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

bool WritableTarget(const struct stat &st, const std::string &target) {
    if (!S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & S_IWUSR) == 0) return false;  // read-only, even for root
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

void SyncFolder(const std::string &folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has happened; a folder that cannot be flushed does not make
    // the new file any less complete, so this is best effort.
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

// Opens path for reading without waiting for a writer (a named pipe) or a
// carrier (a device); false for anything but a regular file.
int OpenRegularForReading(const std::string &path, std::uint64_t &size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    size = std::uint64_t(st.st_size);
    return fd;
}

}  // namespace

void SetFileWriteFaultForTesting(FileWriteFaultHook hook) { g_faultHook = hook; }
void SetFileWriteProgressForTesting(FileWriteProgressHook hook) { g_progressHook = hook; }
void SetUnnamedTemporaryFilesForTesting(bool allowed) { g_unnamedAllowed = allowed; }
bool LastTemporaryFileWasUnnamed() { return g_lastWasUnnamed; }

// ---- reading ----

ReadableFile::ReadableFile(const std::string &path) {
    fd_ = OpenRegularForReading(path, size_);
    if (fd_ < 0) throw EFOpenError(path);
}

ReadableFile::~ReadableFile() { ::close(fd_); }

std::int64_t ReadableFile::TryReadAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count) const noexcept {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, buffer + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return std::int64_t(done);
}

std::size_t ReadableFile::ReadAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count) const {
    std::int64_t n = TryReadAt(offset, buffer, count);
    if (n < 0) throw EReadError();
    return std::size_t(n);
}

std::vector<std::uint8_t> ReadableFile::Read(std::uint64_t offset, std::size_t count) const {
    std::vector<std::uint8_t> bytes;
    OrOutOfMemory([&] { bytes.resize(count); });
    bytes.resize(ReadAt(offset, bytes.data(), count));
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string &path) {
    ReadableFile file(path);
    std::vector<std::uint8_t> bytes = file.Read(0, std::size_t(file.Size()));
    if (bytes.size() != file.Size()) throw EReadError();
    return bytes;
}

// ---- writing ----

SafeFileWriter::SafeFileWriter(const std::string &path) : path_(path) {
    try {
        if (!ResolveTarget(path, target_)) Fail();
        folder_ = FolderOf(target_);
        buffer_ = TakeBuffer();
        CreateTemporary();
    } catch (const std::bad_alloc &) {
        Discard();
        Fail();
    } catch (...) {
        Discard();
        throw;
    }
}

SafeFileWriter::~SafeFileWriter() {
    Discard();
    if (buffer_ && !g_spareBuffer) g_spareBuffer = std::move(buffer_);
}

void SafeFileWriter::Fail() const { throw EFCreateError(path_); }

void SafeFileWriter::CreateTemporary() {
    struct stat st;
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !WritableTarget(st, target_)) Fail();

    g_lastWasUnnamed = false;
    const bool unnamed = g_unnamedAllowed && CanNameUnnamedFiles();
    fd_ = unnamed ? ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd_ >= 0) {
        g_lastWasUnnamed = true;
    } else {
        if (unnamed && !UnnamedUnsupported(errno)) Fail();
        RemoveStaleTemporaries(folder_);
        fd_ = CreateNamedTemporary(folder_, 0666, tempPath_);
        if (fd_ < 0) {
            tempPath_.clear();
            Fail();
        }
    }
    if (exists) {
        // The open mode went through the umask; give the file the old bits.
        if (::fchmod(fd_, st.st_mode & 07777) != 0) Fail();
        if (::geteuid() == 0) (void)::fchown(fd_, st.st_uid, st.st_gid);
    }
}

bool SafeFileWriter::WriteBuffer(std::size_t used) noexcept {
    if (failed_ || fd_ < 0) return false;
    if (!WriteAll(fd_, buffer_.get(), used)) {
        failed_ = true;
        return false;
    }
    // Start writing this piece to disk now, so the final flush has little
    // left to wait for (not every file system does anything with it).
    (void)::sync_file_range(fd_, off_t(written_), off_t(used), SYNC_FILE_RANGE_WRITE);
    written_ += used;
    if (g_progressHook) g_progressHook(written_);
    return true;
}

void SafeFileWriter::Write(const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = size < BufferSize ? size : BufferSize;
        std::memcpy(buffer_.get(), data, piece);
        if (!WriteBuffer(piece)) Fail();
        data += piece;
        size -= piece;
    }
}

// Gives the unnamed file a temporary name beside the target; the rename then
// puts it in place as it would a named one.
bool SafeFileWriter::LinkUnnamed() {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = folder_ + TemporaryName();
        int rc = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT)  // no /proc: the direct way, which needs more privilege
            rc = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            tempPath_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void SafeFileWriter::Commit() {
    bool ok = !failed_ && fd_ >= 0 && ::fsync(fd_) == 0;
    if (ok && tempPath_.empty()) ok = LinkUnnamed();
    if (ok) {
        const int fd = fd_;
        fd_ = -1;
        ok = ::close(fd) == 0;  // write-back errors may show up only here
    }
    if (ok && g_faultHook && g_faultHook(tempPath_)) ok = false;
    if (ok) ok = ::rename(tempPath_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        Discard();
        Fail();
    }
    committed_ = true;
    tempPath_.clear();
    SyncFolder(folder_);
}

void SafeFileWriter::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty() && !committed_) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

void WriteFileSafely(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    SafeFileWriter writer(path);
    writer.Write(bytes.data(), bytes.size());
    writer.Commit();
}

std::vector<std::uint8_t> ReadStreamToEnd(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError();
        if (n == 0) return bytes;
        OrOutOfMemory([&] { bytes.insert(bytes.end(), buffer, buffer + n); });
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
    if (!ok) throw EWriteError();
}
