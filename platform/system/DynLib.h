// Dynamic libraries and folder enumeration, named after the platform calls the
// module host is written against.
#pragma once

#include <cstdint>
#include <string>

using HMODULE = void *;
using FARPROC = void *;

// Loads the library at path (a full path: no library search path is used).
// Before loading it in this process, the library is loaded once in a
// short-lived helper process (kartina-probe, beside the program), so a library
// whose own start-up code crashes or hangs is refused (0) instead of taking
// the program down. Without the helper the library is loaded directly.
HMODULE LoadLibraryA(const std::string &path);
FARPROC GetProcAddress(HMODULE module, const char *name);
bool FreeLibrary(HMODULE module);

// Folder enumeration with a wildcard pattern ("folder/*.Dll"); the wildcard
// match ignores letter case. Files of every kind and folders are returned, in
// the order the folder lists them.
constexpr int faAnyFile = 63;
constexpr int faDirectory = 0x10;

struct TSearchRec {
    std::string Name;  // without the folder
    int Attr = 0;
    std::int64_t Size = 0;
    // enumeration state
    void *Handle = nullptr;
    std::string Folder;
    std::string Mask;
};

int FindFirst(const std::string &pattern, int attr, TSearchRec &rec);  // 0 when an entry was found
int FindNext(TSearchRec &rec);                                        // 0 when an entry was found
void FindClose(TSearchRec &rec);

// Windows-style wildcard match (* and ?), letter case ignored for ASCII.
bool MatchesMask(const std::string &name, const std::string &mask);

// Where the module-load helper process lives; by default the folder of this
// process's own executable.
void SetModuleProbeFolder(const std::string &folder);
