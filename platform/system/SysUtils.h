// Errors and small file-name helpers, named after the platform routines the
// program is written against.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

// The platform's error type: carries the text that the default error report
// shows. Handlers that do not catch an Exception leave it to the report.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Each error class knows its own text; the ones about a file take its path.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string &path) : Exception("Cannot open file " + path) {}
};
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string &path) : Exception("Cannot create file " + path) {}
};
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
};
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
};
class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};
class EJPEG : public Exception {
public:
    explicit EJPEG(int messageCode) : Exception("JPEG error #" + std::to_string(messageCode)) {}
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};
class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Out of system resources") {}
};

// Runs f; a failed allocation inside it becomes EOutOfMemory, the error a
// user sees for a picture or a file too large to hold.
template <class F>
decltype(auto) OrOutOfMemory(F &&f) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
}

// The path up to and including the last '/' (empty when there is none).
std::string ExtractFilePath(const std::string &fileName);
// What follows the last '/'.
std::string ExtractFileName(const std::string &fileName);
// From the last '.' after the last '/', the dot included; empty when none.
std::string ExtractFileExt(const std::string &fileName);
// ASCII letters A to Z lower-cased, all other bytes kept.
std::string LowerCaseAscii(const std::string &text);
// numerator / denominator rounded to the nearest integer, halves to the even
// neighbour (denominator > 0), computed exactly in integers.
long long DivRoundHalfEven(long long numerator, long long denominator);

// The full path of this process's program file, from the system: /proc's
// link, else the name the program was started by (AT_EXECFN), else the name
// given to NoteProgramStartedAs, each only when absolute. Empty when none can
// be known: the program's folder is then unknown, never the current one. A
// program file replaced while the program runs (an upgrade) is still named by
// its path, without the " (deleted)" that the system then adds.
std::string OwnExecutablePath();
// The folder of OwnExecutablePath, ending in '/'; empty when it cannot be
// known. Where every program of Kartina finds the modules installed with it.
std::string OwnFolder();
// Keeps argv[0] as the last way to know the program's file (when absolute).
void NoteProgramStartedAs(const char *argv0);
