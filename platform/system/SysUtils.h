// Errors and small file-name helpers, named after the platform routines the
// program is written against.
#pragma once

#include <stdexcept>
#include <string>

// The platform's error type: carries the text that the default error report
// shows. Handlers that do not catch an Exception leave it to the report.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

class EFOpenError : public Exception { using Exception::Exception; };       // "Cannot open file %s"
class EFCreateError : public Exception { using Exception::Exception; };     // "Cannot create file %s"
class EReadError : public Exception { using Exception::Exception; };        // "Stream read error"
class EWriteError : public Exception { using Exception::Exception; };       // "Stream write error"
class EInvalidGraphic : public Exception { using Exception::Exception; };   // "Bitmap image is not valid"
class EJPEG : public Exception { using Exception::Exception; };             // "JPEG error #%d"
class EOutOfMemory : public Exception { using Exception::Exception; };      // "Out of memory"
class EOutOfResources : public Exception { using Exception::Exception; };   // "Out of system resources"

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

// The full path of this process's program file. A program file replaced while
// the program runs (an upgrade) is still named by its path, without the
// " (deleted)" that the system then adds.
std::string OwnExecutablePath();
