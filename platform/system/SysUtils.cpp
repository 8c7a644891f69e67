#include "platform/system/SysUtils.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

std::string ExtractFilePath(const std::string &fileName) {
    auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string &fileName) {
    auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string &fileName) {
    auto dot = fileName.find_last_of('.');
    auto slash = fileName.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot);
}

std::string LowerCaseAscii(const std::string &text) {
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

long long DivRoundHalfEven(long long numerator, long long denominator) {
    long long quotient = numerator / denominator;
    long long remainder = numerator % denominator;
    if (remainder < 0) {  // floor division for negative numerators
        quotient -= 1;
        remainder += denominator;
    }
    long long twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += 1;
    return quotient;
}

namespace {

std::string gStartedAs;

bool Absolute(const char *path) { return path && path[0] == '/'; }

// The program file that an absolute name leads to; empty when it leads nowhere.
std::string ResolvedProgram(const char *path) {
    if (!Absolute(path)) return {};
    char *resolved = ::realpath(path, nullptr);
    if (!resolved) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string FromProc() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace

std::string OwnFolder() { return ExtractFilePath(OwnExecutablePath()); }

void NoteProgramStartedAs(const char *argv0) { gStartedAs = Absolute(argv0) ? argv0 : ""; }

std::string OwnExecutablePath() {
    if (std::string path = FromProc(); !path.empty()) return path;
    // Without /proc: the name the system started the program by, kept by
    // the kernel for the process, then the one it was handed. A relative one
    // would only name the current folder again.
    if (std::string path = ResolvedProgram(reinterpret_cast<const char *>(getauxval(AT_EXECFN))); !path.empty())
        return path;
    return ResolvedProgram(gStartedAs.c_str());
}
