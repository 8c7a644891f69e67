/*
 * Keeps the function names of modules in one file between runs, so that a module can be described
 * without starting its worker. Load checks and parses the whole file into entries, and any doubt
 * about it yields an empty cache. Find answers from those entries, while Store and Forget change
 * them in memory and set changed_, without which Save writes nothing. An entry counts only for the
 * same path, file stamp and context, the last being the hash ModuleLoadContext makes of the
 * surroundings a module loads in.
 */
#include "platform/system/ModuleNameCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

extern char **environ;

namespace {

// The file: this line, the number of entries, the entries, and a checksum
// of all that comes before it. Numbers are little-endian.
constexpr char kMagic[] = "KARTINA MODULE NAMES 1\n";
constexpr std::size_t kMaxFileBytes = std::size_t(8) << 20;
constexpr std::size_t kMaxPath = 4096;

// A running 64-bit hash, used both as the file's checksum and as the load context. Each byte is
// xored in before the multiplication, so the order of the bytes matters.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void Add(const void *data, std::size_t size) {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
    // The terminating zero is hashed too, which keeps neighbouring texts apart: "ab", "c" and "a",
    // "bc" would otherwise give the same value.
    void Add(const std::string &text) { Add(text.data(), text.size() + 1); }
    void Add(std::uint64_t n) { Add(&n, sizeof n); }
};

void Put(std::string &out, const void *data, std::size_t size) { out.append(static_cast<const char *>(data), size); }
template <typename T>
void PutNumber(std::string &out, T n) {
    Put(out, &n, sizeof n);
}

// Reads what Put wrote; every read fails once the text runs out.
struct Reader {
    const std::string &text;
    std::size_t at = 0;
    bool ok = true;
    bool Take(void *into, std::size_t size) {
        // The position moves only on success and so never passes the end, which keeps the
        // subtraction from wrapping. One failure makes all later reads fail, so callers may check
        // ok after several.
        if (!ok || text.size() - at < size) return ok = false;
        std::memcpy(into, text.data() + at, size);
        at += size;
        return true;
    }
    template <typename T>
    T Number() {
        T n{};
        Take(&n, sizeof n);
        return n;
    }
};

std::string Absolute(const char *folder) { return folder && folder[0] == '/' ? folder : ""; }

bool ReadWhole(const std::string &path, std::string &text) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then refuses;
    // O_NOFOLLOW refuses a symbolic link as the last part of the path.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st = {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxFileBytes;
    if (ok) {
        text.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ok = got == text.size();
    }
    close(fd);
    return ok;
}

bool ValidName(const char *name, std::size_t length) {
    return length < worker::kNameBytes && std::memchr(name, 0, length) == nullptr;
}

// Creates the folder and the ones above it that are missing, for the user alone.
bool MakeFolders(const std::string &folder) {
    // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b" when no
    // slash is left. A folder that exists already is no failure.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

// Relative values of either variable count as unset. With only HOME=/home/u the result is
// /home/u/.cache/kartina/module-names; with neither it is empty, and Load and Save then leave the
// disk alone.
std::string ModuleNameCache::FilePath() {
    std::string folder = Absolute(std::getenv("XDG_CACHE_HOME"));
    if (folder.empty()) {
        const std::string home = Absolute(std::getenv("HOME"));
        if (home.empty()) return {};
        folder = home + "/.cache";
    }
    return folder + "/kartina/module-names";
}

ModuleNameCache ModuleNameCache::Load() {
    ModuleNameCache cache;
    std::string text;
    const std::string path = FilePath();
    const std::size_t magic = sizeof kMagic - 1;
    // The 12 bytes are the 4 of the count and the 8 of the checksum, so a file without entries is
    // just long enough, and the subtractions below cannot wrap.
    if (path.empty() || !ReadWhole(path, text) || text.size() < magic + 12 || text.compare(0, magic, kMagic) != 0)
        return cache;
    Hash sum;
    sum.Add(text.data(), text.size() - 8);
    std::uint64_t stored = 0;
    std::memcpy(&stored, text.data() + text.size() - 8, 8);
    if (stored != sum.value) return cache;
    text.resize(text.size() - 8);
    Reader in{text, magic};
    const std::uint32_t count = in.Number<std::uint32_t>();
    // Checked before the vector is sized, so a bad count cannot ask for a huge allocation.
    if (count > MaxEntries) return cache;
    std::vector<Entry> entries(count);
    for (Entry &e : entries) {
        const std::uint16_t pathLength = in.Number<std::uint16_t>();
        if (pathLength == 0 || pathLength > kMaxPath) return cache;
        e.Path.resize(pathLength);
        in.Take(e.Path.data(), pathLength);
        // Braces evaluate their items from left to right, so the four reads follow the order in
        // which Save writes them.
        e.Stamp = {in.Number<std::uint64_t>(), in.Number<std::uint64_t>(), in.Number<std::uint64_t>(),
                   in.Number<std::int64_t>()};
        e.Context = in.Number<std::uint64_t>();
        e.Names.Procedures = in.Number<std::uint64_t>();
        e.Names.Count = in.Number<std::uint8_t>();
        if (e.Names.Count == 0 || e.Names.Count > std::uint32_t(worker::kMaxFunctions)) return cache;
        for (std::uint32_t n = 0; n < e.Names.Count; ++n) {
            const std::uint8_t length = in.Number<std::uint8_t>();
            in.Take(e.Names.Names[n], length);
            if (!in.ok || !ValidName(e.Names.Names[n], length)) return cache;
        }
        if (!in.ok) return cache;
    }
    // Bytes left over mean that the count and the entries disagree. Entries reach the cache only
    // past this point, never in part.
    if (in.at != text.size()) return cache;
    cache.entries_ = std::move(entries);
    return cache;
}

const worker::LoadedMessage *ModuleNameCache::Find(const std::string &path, const ModuleFileStamp &stamp,
                                                   std::uint64_t context) const {
    // Store keeps one entry for each path and context, so the first match decides, and a differing
    // stamp means the file has changed. The pointer leads into entries_ and holds only until they
    // change.
    for (const Entry &e : entries_)
        if (e.Path == path && e.Context == context) return e.Stamp == stamp ? &e.Names : nullptr;
    return nullptr;
}

void ModuleNameCache::Store(const std::string &path, const ModuleFileStamp &stamp, std::uint64_t context,
                            const worker::LoadedMessage &names) {
    // Load rejects the whole file over one entry outside these limits, so such an entry is never
    // taken in.
    if (path.empty() || path.size() > kMaxPath || names.Count == 0 ||
        names.Count > std::uint32_t(worker::kMaxFunctions))
        return;
    // The desktop program and the batch tool differ in their environment:
    // each keeps an entry of its own for the same file.
    std::erase_if(entries_, [&](const Entry &e) { return e.Path == path && e.Context == context; });
    Entry e{path, stamp, context, names};
    entries_.push_back(std::move(e));
    // New and renewed entries go to the back, so the front one was stored longest ago.
    if (entries_.size() > MaxEntries) entries_.erase(entries_.begin());
    changed_ = true;
}

void ModuleNameCache::Forget(const std::string &path) {
    // Entries of every context go, not just those of the current one.
    auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.Path == path; });
    if (gone == entries_.end()) return;
    entries_.erase(gone, entries_.end());
    changed_ = true;
}

void ModuleNameCache::Save() const {
    const std::string path = FilePath();
    if (!changed_ || path.empty() || !MakeFolders(path.substr(0, path.rfind('/')))) return;
    std::string text(kMagic, sizeof kMagic - 1);
    PutNumber(text, std::uint32_t(entries_.size()));
    for (const Entry &e : entries_) {
        PutNumber(text, std::uint16_t(e.Path.size()));
        Put(text, e.Path.data(), e.Path.size());
        PutNumber(text, e.Stamp.Device);
        PutNumber(text, e.Stamp.Inode);
        PutNumber(text, e.Stamp.Size);
        PutNumber(text, e.Stamp.ModifiedNs);
        PutNumber(text, e.Context);
        PutNumber(text, e.Names.Procedures);
        PutNumber(text, std::uint8_t(e.Names.Count));
        for (std::uint32_t n = 0; n < e.Names.Count; ++n) {
            const std::size_t length = strnlen(e.Names.Names[n], worker::kNameBytes - 1);
            PutNumber(text, std::uint8_t(length));
            Put(text, e.Names.Names[n], length);
        }
    }
    Hash sum;
    sum.Add(text.data(), text.size());
    PutNumber(text, sum.value);
    // Runs side by side each write a whole file of their own and rename it
    // over the last: a reader sees one of them, never a mixture.
    const std::string temporary =
        path + "." + std::to_string(getpid()) + "." + std::to_string(std::random_device{}()) + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    // A short write or failed rename removes the temporary file and leaves the previous cache in
    // place.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

namespace {
void AddStamp(Hash &h, const struct stat &st) {
    h.Add(std::uint64_t(st.st_dev));
    h.Add(std::uint64_t(st.st_ino));
    h.Add(std::uint64_t(st.st_size));
    h.Add(std::uint64_t(st.st_mtim.tv_sec) * 1000000000ull + std::uint64_t(st.st_mtim.tv_nsec));
}

// Variables that differ from one start of the same program to the next
// without telling a module anything.
bool ChangesEveryStart(const char *variable) {
    // The "=" belongs to the comparison: "_=" matches the variable named "_" but not "_X=1".
    for (const char *name : {"_=", "DESKTOP_STARTUP_ID=", "XDG_ACTIVATION_TOKEN="})
        if (std::strncmp(variable, name, std::strlen(name)) == 0) return true;
    return false;
}
}  // namespace

// Folders count in the order given, their entries and the environment sorted, since neither
// readdir nor environ promises an order. A folder that cannot be opened adds only its name.
std::uint64_t ModuleLoadContext(const std::string &workerPath, const std::vector<std::string> &folders) {
    Hash h;
    struct stat st = {};
    if (stat(workerPath.c_str(), &st) == 0) AddStamp(h, st);
    for (const std::string &folder : folders) {
        h.Add(folder);
        DIR *dir = opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> names;
        while (dirent *e = readdir(dir)) names.emplace_back(e->d_name);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            // The stamp of ".." would change the context whenever something unrelated changed in
            // the parent folder.
            if (name == "." || name == "..") continue;
            h.Add(name);
            if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) AddStamp(h, st);
        }
        closedir(dir);
    }
    std::vector<std::string> variables;
    for (char **v = environ; v && *v; ++v)
        if (!ChangesEveryStart(*v)) variables.emplace_back(*v);
    std::sort(variables.begin(), variables.end());
    for (const std::string &variable : variables) h.Add(variable);
    return h.value;
}
