// Whole-file reading, and writing that never loses the file it replaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file. Throws EFOpenError("Cannot open file " + path) when
// it cannot be opened (missing, no access, not a regular file) and
// EReadError("Stream read error") when reading fails part way.
std::vector<std::uint8_t> ReadWholeFile(const std::string &path);

// Reads a stream (a pipe, a terminal, a file) from its current position to
// its end. Throws EReadError("Stream read error") when reading fails.
std::vector<std::uint8_t> ReadStreamToEnd(int fd);

// Writes bytes to a stream as they are, with no temporary file (a pipe
// cannot be replaced). A reader that has gone away is a write error, not the
// end of the process. Throws EWriteError("Stream write error") on failure.
void WriteStream(int fd, const std::vector<std::uint8_t> &bytes);

// Writes bytes to path so that an existing file is either replaced whole or
// left exactly as it was: the bytes go to a new temporary file in the same
// folder, which is flushed to disk and then renamed over the target.
// A replaced file keeps its permission bits; a new one gets 0666 less the
// umask. A target whose owner has no write permission (whoever runs the
// program, root included), or that this process may not write, is refused.
// Every failure throws EFCreateError("Cannot create file " + path) and leaves
// no temporary file behind. A symbolic link is followed: the file it points
// to is replaced and the link stays.
void WriteFileSafely(const std::string &path, const std::vector<std::uint8_t> &bytes);

// Test hook, called after the temporary file is written, flushed and closed
// and before it is renamed over the target. Returning true makes the write
// fail at that point. nullptr (the default) switches it off.
using FileWriteFaultHook = bool (*)(const std::string &temporaryPath);
void SetFileWriteFaultForTesting(FileWriteFaultHook hook);
