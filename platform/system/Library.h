// Dynamic libraries, named after the platform calls the module host is
// written against.
#pragma once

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

// Where the module-load helper process lives; by default the folder of this
// process's own executable.
void SetModuleProbeFolder(const std::string &folder);
