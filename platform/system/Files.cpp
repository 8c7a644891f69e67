#include "platform/system/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

namespace {

bool gLastWasUnnamed = false;

// A temporary file of ours that nothing has written for this long belongs to
// a save that ended without cleaning up (the process was killed): a save in
// progress writes its file every few milliseconds.
constexpr std::time_t kStaleTemporaryAge = 5 * 60;

constexpr const char *kTemporaryPrefix = ".kartina-";
constexpr const char *kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomHexDigits = 16;

// The writers' buffer, handed from one save to the next so that a save costs
// no fresh pages; a second writer alive at the same time gets its own.
std::unique_ptr<std::uint8_t[]> gSpareBuffer;

std::unique_ptr<std::uint8_t[]> TakeBuffer() {
    if (gSpareBuffer) return std::move(gSpareBuffer);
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

// A readable descriptor of the folder that folder (an O_PATH one) names.
int ListableFolder(int folder) { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Removes the temporary files that earlier saves of this user left in the
// folder and that have not been written for some minutes.
void RemoveStaleTemporaries(int folder) {
    const int listable = ListableFolder(folder);
    if (listable < 0) return;
    DIR *dir = ::fdopendir(listable);
    if (!dir) {
        ::close(listable);
        return;
    }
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

// ---- the signals of a save ----

// The named temporary files of the saves in progress, for the signal
// handler: it may only read plain memory and make system calls.
struct TemporarySlot {
    volatile sig_atomic_t armed = 0;
    int folder = -1;
    char name[64] = {};
};
constexpr int kSlots = 4;
TemporarySlot gTemporaries[kSlots];
bool gSlotTaken[kSlots] = {};

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPrevious[std::size(kEndingSignals)];
bool gHandled[std::size(kEndingSignals)] = {};
struct sigaction gPreviousFileSize;
int gSavesInProgress = 0;

void RemoveTemporariesAndEnd(int signal) {
    const int saved = errno;
    for (TemporarySlot &slot : gTemporaries)
        if (slot.armed) (void)::unlinkat(slot.folder, slot.name, 0);
    // The signal is blocked while this runs; raised again with the action
    // it had before the save, it ends the process once this returns.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
    ::raise(signal);
    errno = saved;
}

// While a save runs, a file-size limit fails its write instead of ending the
// process, and a signal that would end the process without any handler of
// its own removes the temporary file first.
void StartSaveSignals() {
    if (gSavesInProgress++ > 0) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &gPreviousFileSize);
    struct sigaction cleanup = {};
    cleanup.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&cleanup.sa_mask);
    for (int s : kEndingSignals) sigaddset(&cleanup.sa_mask, s);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &gPrevious[i]);
        gHandled[i] = gPrevious[i].sa_handler == SIG_DFL && !(gPrevious[i].sa_flags & SA_SIGINFO);
        if (gHandled[i]) ::sigaction(kEndingSignals[i], &cleanup, nullptr);
    }
}

void EndSaveSignals() {
    if (--gSavesInProgress > 0) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (gHandled[i]) ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    ::sigaction(SIGXFSZ, &gPreviousFileSize, nullptr);
}

int TakeSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (!gSlotTaken[i]) {
            gSlotTaken[i] = true;
            return i;
        }
    return -1;
}

void ArmSlot(int slot, int folder, const std::string &name) {
    if (slot < 0 || name.size() >= sizeof gTemporaries[slot].name) return;
    TemporarySlot &t = gTemporaries[slot];
    t.armed = 0;
    t.folder = folder;
    std::memcpy(t.name, name.c_str(), name.size() + 1);
    t.armed = 1;
}

void DisarmSlot(int slot) {
    if (slot >= 0) gTemporaries[slot].armed = 0;
}

void FreeSlot(int slot) {
    if (slot < 0) return;
    DisarmSlot(slot);
    gSlotTaken[slot] = false;
}

// Holds back the signals that end a process while a file is rewritten in
// place, so that it is never left half written.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kEndingSignals) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// ---- the rules for the target ----

// A sticky folder that others may write into, like /tmp: whoever may write
// there may plant names there.
bool SharedStickyFolder(const struct stat &folder, mode_t othersBits) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & othersBits);
}

// The kernel's protected_symlinks rule: in a sticky, world-writable folder a
// link is followed only when the follower or the folder's owner owns it.
bool MayFollowLink(const struct stat &folder, const struct stat &link) {
    if (!SharedStickyFolder(folder, S_IWOTH)) return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The kernel's protected_regular rule (its stricter setting): in a sticky
// folder that the group or others may write, a file that neither the user nor
// the folder's owner owns may have been planted to catch what is saved.
bool MayWriteFileThere(const struct stat &folder, const struct stat &file) {
    if (!SharedStickyFolder(folder, S_IWOTH | S_IWGRP)) return true;
    return file.st_uid == ::geteuid() || file.st_uid == folder.st_uid;
}

// Read-only for its owner: refused even for root, which could write it.
bool OwnerMayWrite(const struct stat &st) { return (st.st_mode & S_IWUSR) != 0; }

// An unnamed file gets its name through /proc/self/fd, or, without /proc,
// only with a privilege that root has.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0; }

// The file systems that cannot keep a file unnamed answer these.
bool UnnamedUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

void SyncFolder(int folder) {
    // The rename has happened; a folder that cannot be flushed does not make
    // the new file any less complete, so this is best effort.
    const int dir = ListableFolder(folder);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

// Whether the file (open at fd, `current` bytes long now) may grow to `size`
// bytes: the process's file-size limit and the disk's room, taken before
// anything of the file is changed.
bool RoomFor(int fd, std::uint64_t current, std::uint64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
        return false;
    if (size <= current) return true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    struct statvfs disk;
    if (::fstatvfs(fd, &disk) != 0) return true;  // nothing to tell: the writes will
    return std::uint64_t(disk.f_bavail) * disk.f_frsize >= size - current;
}

// Opens path for reading without waiting for a writer (a named pipe) or a
// carrier (a device); false for anything but a regular file.
int OpenRegularForReading(const std::string &path, std::uint64_t &size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    size = std::uint64_t(st.st_size);
    return fd;
}

}  // namespace

__attribute__((weak)) bool file_write_seam::FailBeforeRename(const std::string &) { return false; }
__attribute__((weak)) void file_write_seam::PieceWritten(std::uint64_t) {}
__attribute__((weak)) bool file_write_seam::UnnamedTemporaryFilesAllowed() { return true; }

bool LastTemporaryFileWasUnnamed() { return gLastWasUnnamed; }

// ---- reading ----

ReadableFile::ReadableFile(const std::string &path) {
    // The system would read the name only up to the NUL: another file.
    fd_ = path.find('\0') == std::string::npos ? OpenRegularForReading(path, size_) : -1;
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
    StartSaveSignals();
    signalSlot_ = TakeSlot();
    try {
        buffer_ = TakeBuffer();
        OpenFolder();
        RemoveStaleTemporaries(folder_);
        ChooseWay();
    } catch (const std::bad_alloc &) {
        Release();
        Fail();
    } catch (...) {
        Release();
        throw;
    }
}

SafeFileWriter::~SafeFileWriter() { Release(); }

// What the destructor does, also for a constructor that fails.
void SafeFileWriter::Release() noexcept {
    Discard();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    FreeSlot(signalSlot_);
    signalSlot_ = -1;
    EndSaveSignals();
    if (buffer_ && !gSpareBuffer) gSpareBuffer = std::move(buffer_);
}

void SafeFileWriter::Fail() const { throw EFCreateError(path_); }

// The folder is opened once, by the path up to the last '/'; the name after
// it is all that later steps look up.
void SafeFileWriter::OpenFolder() {
    if (path_.find('\0') != std::string::npos) Fail();
    name_ = ExtractFileName(path_);
    if (name_.empty() || name_ == "." || name_ == "..") Fail();
    std::string folder = ExtractFilePath(path_);
    if (folder.empty()) folder = ".";
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) Fail();
}

// Replaced through a temporary file, or rewritten in place (see Files.h).
void SafeFileWriter::ChooseWay() {
    struct stat folder, target;
    if (::fstat(folder_, &folder) != 0) Fail();
    if (::fstatat(folder_, name_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Fail();
        CreateTemporary(nullptr);
        return;
    }
    if (S_ISLNK(target.st_mode)) {
        if (!MayFollowLink(folder, target)) Fail();
        struct stat pointed;
        if (::fstatat(folder_, name_.c_str(), &pointed, 0) != 0) {
            if (errno != ENOENT) Fail();  // a loop, or no access on the way
            CreateTemporary(nullptr);     // dangling: the link itself is replaced
            return;
        }
        // Never opened for writing when it is no regular file (a device).
        if (!S_ISREG(pointed.st_mode) || !OwnerMayWrite(pointed)) Fail();
        OpenInPlace(true, pointed);
        return;
    }
    if (!S_ISREG(target.st_mode) || !OwnerMayWrite(target) || !MayWriteFileThere(folder, target)) Fail();
    if (target.st_nlink > 1 || target.st_uid != ::geteuid()) {
        OpenInPlace(false, target);
        return;
    }
    if (::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) Fail();
    CreateTemporary(&target);
}

// Opens the file to rewrite; `seen` is what the checks looked at, and the
// file opened must still be that one.
void SafeFileWriter::OpenInPlace(bool followLink, const struct stat &seen) {
    const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    fd_ = ::openat(folder_, name_.c_str(), flags);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) Fail();
    if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino || !OwnerMayWrite(st)) Fail();
    inPlace_ = true;
    gLastWasUnnamed = false;
}

// Creates the temporary file; `replaced` is the file it is to replace.
void SafeFileWriter::CreateTemporary(const struct stat *replaced) {
    gLastWasUnnamed = false;
    const bool unnamed = file_write_seam::UnnamedTemporaryFilesAllowed() && CanNameUnnamedFiles();
    fd_ = unnamed ? ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd_ >= 0) {
        gLastWasUnnamed = true;
    } else {
        if (unnamed && !UnnamedUnsupported(errno)) Fail();
        // O_EXCL makes sure the file is ours and not something planted under
        // that name.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            tempName_ = TemporaryName();
            fd_ = ::openat(folder_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            tempName_.clear();
            Fail();
        }
        ArmSlot(signalSlot_, folder_, tempName_);
    }
    if (replaced) {
        // The open mode went through the umask; give the file the old bits.
        struct stat made;
        if (::fstat(fd_, &made) == 0 && made.st_gid != replaced->st_gid)
            (void)::fchown(fd_, uid_t(-1), replaced->st_gid);
        if (::fchmod(fd_, replaced->st_mode & 07777) != 0) Fail();
    }
}

// Keeps bytes in memory for a rewrite in place, each growth of the block
// checked against the memory the process may still take.
bool SafeFileWriter::Keep(std::size_t used) noexcept {
    try {
        const std::size_t needed = contents_.size() + used;
        if (needed > contents_.capacity()) {
            const std::size_t grown = std::max(needed, contents_.capacity() * 2);
            if (!BlockFits(grown)) return false;
            contents_.reserve(grown);
        }
        contents_.insert(contents_.end(), buffer_.get(), buffer_.get() + used);
        return true;
    } catch (...) {
        return false;
    }
}

bool SafeFileWriter::WriteBuffer(std::size_t used) noexcept {
    if (failed_ || fd_ < 0) return false;
    const bool ok = inPlace_ ? Keep(used) : WriteAll(fd_, buffer_.get(), used);
    if (!ok) {
        failed_ = true;
        return false;
    }
    // Start writing this piece to disk now, so the final flush has little
    // left to wait for (not every file system does anything with it).
    if (!inPlace_) (void)::sync_file_range(fd_, off_t(written_), off_t(used), SYNC_FILE_RANGE_WRITE);
    written_ += used;
    file_write_seam::PieceWritten(written_);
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

bool SafeFileWriter::WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size) noexcept {
    if (failed_ || fd_ < 0 || inPlace_) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Gives the unnamed file a temporary name beside the target; the rename then
// puts it in place as it would a named one.
bool SafeFileWriter::LinkUnnamed() {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = TemporaryName();
        int rc = ::linkat(AT_FDCWD, procPath.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT)  // no /proc: the direct way, which needs more privilege
            rc = ::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) {
            tempName_ = name;
            ArmSlot(signalSlot_, folder_, tempName_);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void SafeFileWriter::Commit() {
    if (inPlace_)
        CommitInPlace();
    else
        CommitReplacement();
}

void SafeFileWriter::CommitReplacement() {
    bool ok = !failed_ && fd_ >= 0 && ::fsync(fd_) == 0;
    if (ok && tempName_.empty()) ok = LinkUnnamed();
    if (ok) {
        const int fd = fd_;
        fd_ = -1;
        ok = ::close(fd) == 0;  // write-back errors may show up only here
    }
    if (ok && file_write_seam::FailBeforeRename(ExtractFilePath(path_) + tempName_)) ok = false;
    if (ok) ok = ::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) == 0;
    if (!ok) {
        Discard();
        Fail();
    }
    committed_ = true;
    DisarmSlot(signalSlot_);
    tempName_.clear();
    SyncFolder(folder_);
}

// The contents are whole in memory and the room for them is taken before the
// first byte of the file changes.
void SafeFileWriter::CommitInPlace() {
    struct stat st;
    if (failed_ || fd_ < 0 || ::fstat(fd_, &st) != 0) Fail();
    const std::uint64_t size = contents_.size();
    if (!RoomFor(fd_, std::uint64_t(st.st_size), size)) Fail();
    EndingSignalsHeld held;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents_.size()) {
        ssize_t n = ::pwrite(fd_, contents_.data() + done, contents_.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    ok = ok && ::ftruncate(fd_, off_t(size)) == 0 && ::fsync(fd_) == 0;
    const int fd = fd_;
    fd_ = -1;
    ok = ::close(fd) == 0 && ok;
    if (!ok) Fail();
    committed_ = true;
}

void SafeFileWriter::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    DisarmSlot(signalSlot_);
    if (!tempName_.empty() && !committed_) ::unlinkat(folder_, tempName_.c_str(), 0);
    tempName_.clear();
}

void WriteFileSafely(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    SafeFileWriter writer(path);
    writer.Write(bytes.data(), bytes.size());
    writer.Commit();
}

// SIGPIPE is held back while writing, so a closed pipe fails the write with
// EPIPE; a signal it raised is taken off again before it is let through.
// SIGXFSZ is ignored meanwhile: a file-size limit fails the write (EFBIG).
void WriteStream(int fd, const std::vector<std::uint8_t> &bytes) {
    struct sigaction ignore = {}, previousFileSize;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousFileSize);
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
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::sigaction(SIGXFSZ, &previousFileSize, nullptr);
    if (!ok) throw EWriteError();
}

void ReserveClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int standIn = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (standIn >= 0 && standIn != fd) {
            ::dup2(standIn, fd);
            ::close(standIn);
        }
    }
}

bool FlushStandardOutput(std::string &reason) {
    errno = 0;
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed) return true;
    reason = errno ? std::strerror(errno) : "write error";
    std::clearerr(stdout);
    return false;
}

int StatusAfterPrinting(const char *program) {
    std::string reason;
    if (FlushStandardOutput(reason)) return 0;
    std::fprintf(stderr, "%s: standard output: %s\n", program, reason.c_str());
    return 1;
}
