// Reading files without blocking on odd ones, and writing that never loses
// the file it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A regular file opened for reading. Opening never blocks: a named pipe, a
// device or a socket under a picture's name is refused at once, before
// anything is read from it. Throws EFOpenError(path)
// when the file cannot be opened or is not a regular file.
class ReadableFile {
public:
    explicit ReadableFile(const std::string &path);
    ~ReadableFile();
    ReadableFile(const ReadableFile &) = delete;
    ReadableFile &operator=(const ReadableFile &) = delete;

    // The size measured when the file was opened.
    std::uint64_t Size() const { return size_; }
    // Reads up to count bytes at offset; fewer only at the end of the file.
    // Returns -1 when reading fails (never throws, so C callbacks may use it).
    std::int64_t TryReadAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count) const noexcept;
    // The same; a failed read throws EReadError().
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *buffer, std::size_t count) const;
    // count bytes at offset (fewer at the end of the file); EOutOfMemory when
    // they cannot be held.
    std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t count) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Reads the whole file. Throws EFOpenError(path) when
// it cannot be opened (missing, no access, not a regular file) and
// EReadError() when reading fails part way.
std::vector<std::uint8_t> ReadWholeFile(const std::string &path);

// Writes bytes to a stream as they are, with no temporary file (a pipe
// cannot be replaced). A reader that has gone away is a write error, not the
// end of the process. Throws EWriteError() on failure.
void WriteStream(int fd, const std::vector<std::uint8_t> &bytes);

// Streams a new version of a file so that an existing file is either
// replaced whole or left exactly as it was. The target's folder is opened
// once and every step is taken relative to it, so nothing renamed or planted
// on the way to the folder after that redirects the save, and a target whose
// full path is as long as the system takes can be saved.
//
// Replacing: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the target; write-back starts while
// the bytes stream in. Where the file system allows it the temporary file
// has no name until it is complete; elsewhere (and between naming it and the
// rename) it is a hidden ".kartina-<16 hex digits>.tmp". A SIGTERM, SIGINT
// or SIGHUP during the save removes it before the process ends; what a
// SIGKILL leaves is removed by the next save into that folder once it is 5
// minutes old. A replaced file keeps its permission bits (and its group where
// that can be kept); a new one gets 0666 less the umask.
//
// Rewriting in place: a target with other hard links, one owned by someone
// else, and the file a followed symbolic link leads to are written in place,
// so the other links, the owner and the link keep seeing one file. The new
// contents are first complete in memory and the disk's room for them is
// taken (a file-size limit or a full disk refuses the save before the file is
// touched); then the file is written and cut to its new length, with the
// signals above held back meanwhile.
//
// Refused: a target whose owner has no write permission (whoever runs the
// program, root included), or that this process may not write; a symbolic
// link in a sticky, world-writable folder that neither this user nor the
// folder's owner owns, and in a sticky folder writable by others a file of
// someone who is neither (the system's protected_symlinks and
// protected_regular rules, kept here whatever the system is set to); a link
// that loops; a name holding a NUL byte. A symbolic link that may be followed
// is followed once, by the system; a dangling one of the user's own is
// replaced by the file. SIGXFSZ is ignored while the save runs, so a file-size
// limit is a failed write. Every failure throws
// EFCreateError("Cannot create file " + path) and leaves no temporary file.
struct stat;

class SafeFileWriter {
public:
    static constexpr std::size_t BufferSize = std::size_t(1) << 20;

    // Checks the target and creates the temporary file.
    explicit SafeFileWriter(const std::string &path);
    // Without Commit the temporary file is removed and the target untouched.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    // The writer's buffer (BufferSize bytes), reused from one save to the next.
    std::uint8_t *Buffer() { return buffer_.get(); }
    // Writes the buffer's first `used` bytes to the file. False when that
    // fails (the save then fails at Commit); never throws.
    bool WriteBuffer(std::size_t used) noexcept;
    // Copies bytes through the buffer into the file; EFCreateError on failure.
    void Write(const std::uint8_t *data, std::size_t size);
    // Writes bytes at offset of the temporary file, for a writer that fills
    // the file out of order (a bottom-up bitmap from top-down rows); one
    // thread at a time. False when it fails (the save then fails at Commit)
    // or the save rewrites in place, which keeps the contents in memory in
    // order; never throws.
    bool WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size) noexcept;
    // Flushes the file to disk and puts it in the target's place.
    void Commit();

    [[noreturn]] void Fail() const;

    // Whether this save rewrites the target in place (tests).
    bool RewritesInPlace() const { return inPlace_; }

private:
    void OpenFolder();
    void ChooseWay();
    void OpenInPlace(bool followLink, const struct stat &seen);
    void CreateTemporary(const struct stat *replaced);
    bool LinkUnnamed();
    bool Keep(std::size_t used) noexcept;
    void CommitReplacement();
    void CommitInPlace();
    void Discard() noexcept;
    void Release() noexcept;

    std::string path_;
    std::string name_;      // the target's name in its folder
    int folder_ = -1;       // the target's folder (O_PATH)
    std::string tempName_;  // in folder_; empty while the temporary file has no name
    int fd_ = -1;           // the temporary file, or the target rewritten in place
    bool inPlace_ = false;
    std::vector<std::uint8_t> contents_;  // in place: the new contents, whole
    bool failed_ = false;
    bool committed_ = false;
    int signalSlot_ = -1;
    std::uint64_t written_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Writes bytes through a SafeFileWriter.
void WriteFileSafely(const std::string &path, const std::vector<std::uint8_t> &bytes);

// A test seam that is linked, not set: the program's definitions (weak, in
// Files.cpp) do nothing, and a test binary that defines these functions
// itself watches or breaks each save at these points.
namespace file_write_seam {
// After the temporary file is written, flushed, given its name and closed,
// and before it is renamed over the target: true makes the write fail there.
bool FailBeforeRename(const std::string &temporaryPath);
// After every piece that reaches the temporary file, with the bytes written
// so far.
void PieceWritten(std::uint64_t written);
// Whether a save may keep its temporary file unnamed where the file system
// can (false: a named one, as on file systems without unnamed files).
bool UnnamedTemporaryFilesAllowed();
}  // namespace file_write_seam
// Whether the last temporary file created was an unnamed one.
bool LastTemporaryFileWasUnnamed();

// Gives each of the standard streams 0, 1 and 2 that the process was started
// without a stand-in that fails every use as the closed stream would (/dev/null
// opened the other way round), so that no file opened later takes its number
// and receives what was meant for the stream.
void ReserveClosedStandardStreams();

// Flushes standard output; false with the reason when what was written to it
// could not all be written (closed, a full disk, a reader gone).
bool FlushStandardOutput(std::string &reason);
// The status after a program printed its --help or --version text: 0, or 1
// with "program: standard output: reason" on standard error when the text
// did not get out.
int StatusAfterPrinting(const char *program);
