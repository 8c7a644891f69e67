// Folder enumeration, named after the platform calls the module host is
// written against.
#pragma once

#include <cstdint>
#include <string>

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
int FindNext(TSearchRec &rec);                                         // 0 when an entry was found
void FindClose(TSearchRec &rec);

// Windows-style wildcard match (* and ?), letter case ignored for ASCII.
bool MatchesMask(const std::string &name, const std::string &mask);
