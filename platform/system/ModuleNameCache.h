// The names of the modules that loaded before, kept in the user's cache
// folder ($XDG_CACHE_HOME/kartina, by default ~/.cache/kartina), so that a
// start-up need not start a module's worker only to learn its names: the
// worker then starts at the module's first call.
//
// An entry serves only the very file it was read from (its path, device,
// inode, size and modification time) under the same conditions (the worker
// program, the contents of the module folders and the environment, which a
// module may read to choose its names). Only modules that loaded and offer a
// function are kept: a failure is always met afresh. The file is a cache and
// nothing more: a missing, unreadable, foreign or damaged one reads as empty,
// and one that cannot be written is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/WorkerProtocol.h"

struct ModuleFileStamp {
    std::uint64_t Device = 0, Inode = 0, Size = 0;
    std::int64_t ModifiedNs = 0;
    bool operator==(const ModuleFileStamp &) const = default;
};

class ModuleNameCache {
public:
    // Reads the cache file.
    static ModuleNameCache Load();
    // The file, or empty when neither XDG_CACHE_HOME nor HOME names an
    // absolute folder.
    static std::string FilePath();

    // The names kept for that file under that context, or null.
    const worker::LoadedMessage *Find(const std::string &path, const ModuleFileStamp &stamp,
                                      std::uint64_t context) const;
    void Store(const std::string &path, const ModuleFileStamp &stamp, std::uint64_t context,
               const worker::LoadedMessage &names);
    // Drops every entry of the file, whatever its context.
    void Forget(const std::string &path);
    // Writes the file anew (through a temporary file renamed over it) when
    // something changed since Load.
    void Save() const;

    // At most this many modules are kept; the ones stored last stay.
    static constexpr std::size_t MaxEntries = 128;

    struct Entry {
        std::string Path;
        ModuleFileStamp Stamp;
        std::uint64_t Context = 0;
        worker::LoadedMessage Names;
    };
    const std::vector<Entry> &Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    bool changed_ = false;
};

// What a module's names may depend on besides its own file: the worker
// program, every file of the module folders (name, inode, size, time) and
// the environment.
std::uint64_t ModuleLoadContext(const std::string &workerPath, const std::vector<std::string> &folders);
