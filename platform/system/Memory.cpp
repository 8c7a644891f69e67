#include "platform/system/Memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/system/SysUtils.h"

namespace {

std::optional<std::uint64_t> ReadNumber(const std::string &path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return std::nullopt;
    try {
        return std::stoull(text);
    } catch (...) {
        return std::nullopt;
    }
}

// The value of `key` in a "key value" listing (memory.stat), or 0.
std::uint64_t StatValue(const std::string &path, const std::string &key) {
    std::ifstream in(path);
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value)
        if (name == key) return value;
    return 0;
}

std::optional<std::uint64_t> MemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:") return kib * 1024;
    }
    return std::nullopt;
}

// The process's own group folder for a hierarchy, from /proc/self/cgroup
// ("0::/path" for v2, "N:memory:/path" for v1).
std::optional<std::string> GroupPath(bool v2) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? (line.compare(0, first, "0") == 0 && controllers.empty()) : controllers == "memory")
            return line.substr(second + 1);
    }
    return std::nullopt;
}

// What a group still allows: its limit less what it uses, page cache it can
// drop at once not counted as used. The inactive file list also holds memory
// that a process gave back lazily (MADV_FREE, as freed picture blocks are):
// the group charges it until the kernel gets round to it, so only real page
// cache counts as free.
std::optional<std::uint64_t> GroupRoom(const std::string &folder, bool v2) {
    auto limit = ReadNumber(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    auto used = ReadNumber(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (!limit || !used) return std::nullopt;
    const std::string stat = folder + "/memory.stat";
    const std::uint64_t cache = std::min(StatValue(stat, v2 ? "inactive_file" : "total_inactive_file"),
                                         StatValue(stat, v2 ? "file" : "total_cache"));
    std::uint64_t inUse = *used > cache ? *used - cache : 0;
    return *limit > inUse ? *limit - inUse : 0;
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

// A group's limit holds for everything below it, so the room is the least
// that the group and each group above it leave. Inside a container the
// group's path from /proc may not exist under the mounted hierarchy, whose
// root is then the container's own group.
std::optional<std::uint64_t> ControlGroupRoom() {
    std::optional<std::uint64_t> room;
    for (bool v2 : {true, false}) {
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        auto path = GroupPath(v2);
        std::optional<std::uint64_t> found;
        for (std::string p = path ? *path : ""; p.size() > 1; p.resize(p.find_last_of('/')))
            found = Smaller(found, GroupRoom(root + p, v2));
        if (!found) found = GroupRoom(root, v2);
        room = Smaller(room, found);
    }
    return room;
}

// What the address-space limit (RLIMIT_AS) still leaves: every mapping
// counts against it, touched or not.
std::optional<std::uint64_t> AddressSpaceRoom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(in >> pages)) return std::nullopt;
    const std::uint64_t mapped = pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

std::optional<std::uint64_t> SystemAvailableMemory() {
    return Smaller(Smaller(MemAvailable(), ControlGroupRoom()), AddressSpaceRoom());
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory() {
    if (std::uint64_t bytes = 0; memory_seam::AvailableMemoryInstead(bytes)) return bytes;
    return SystemAvailableMemory();
}

__attribute__((weak)) bool memory_seam::AvailableMemoryInstead(std::uint64_t &) { return false; }

std::uint64_t PictureBytes(std::int64_t width, std::int64_t height, int copies) {
    if (width <= 0 || height <= 0 || copies <= 0) return 0;
    unsigned __int128 bytes = (unsigned __int128)width * (unsigned __int128)height * 4u * (unsigned __int128)copies;
    return bytes > UINT64_MAX ? UINT64_MAX : std::uint64_t(bytes);
}

bool PictureFits(std::int64_t width, std::int64_t height, int copies) {
    std::uint64_t needed = PictureBytes(width, height, copies);
    if (needed == 0) return true;
    auto available = AvailableMemory();
    return !available || needed <= *available;
}

void EnsurePictureFits(std::int64_t width, std::int64_t height, int copies) {
    if (!PictureFits(width, height, copies)) throw EOutOfMemory();
}

bool BlockFits(std::uint64_t bytes) {
    if (bytes == 0) return true;
    auto available = AvailableMemory();
    return !available || bytes <= *available;
}

void EnsureBlockFits(std::uint64_t bytes) {
    if (!BlockFits(bytes)) throw EOutOfMemory();
}
