// The module host: the table of loaded modules and their functions, loading
// the modules at start-up, and finding and calling a function by its name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/Library.h"
#include "platform/graphics/Graphics.h"
#include "sdk/kartina_module.h"

constexpr int MaxDlls = 64;
constexpr int MaxFunctions = KARTINA_MAX_FUNCTIONS;
constexpr int MaxNameLength = KARTINA_MAX_NAME;

// A function name held in place: at most 255 bytes of Windows-1251.
// Without initialisers on purpose: the table's 64 x 64 names (1 MiB) lie in
// static memory, zero from the start, whose pages cost nothing until a
// module's names are written there; only names 1..Count of an entry are read.
struct ShortName {
    std::uint8_t Length;
    std::array<char, MaxNameLength> Chars;
    std::string Text() const { return std::string(Chars.data(), Length); }
    void Assign(const char *text);  // copies up to the terminating zero, at most 255 bytes
    void Clear() { Length = 0; }
};

// One entry of the module table. Handle is the module's worker process,
// owned by the entry (FreeLibrary ends it).
struct LoadingDll {
    bool Used = false;
    HMODULE Handle = nullptr;
    std::uint8_t Count = 0;                     // functions offered (names 1..Count)
    std::string FileName;                       // the file's name as found, without the folder
    std::string Path;                           // the folder and the name
    std::array<ShortName, MaxFunctions> Names;  // Names[0] holds function 1

    const ShortName &Name(int n) const { return Names[n - 1]; }  // 1-based
};

// The module table, entries 1 to 64 (Dll(1) is the first).
extern std::array<LoadingDll, MaxDlls> Dlls;
inline LoadingDll &Dll(int index) { return Dlls[index - 1]; }

// The function about to be called (Procedure_<n> of a module's worker).
extern FARPROC CurrentProc;

// Empties the table (runs when the program is loaded).
void InitializeUseDll();

// The folders modules are loaded from, in this order (each ends in '/'):
// the program's own folder, then, withUserFolders,
// $XDG_DATA_HOME/kartina/modules (by default ~/.local/share/kartina/modules)
// and the folders of KARTINA_MODULE_PATH (colon-separated).
std::vector<std::string> ModuleFolders(const std::string &ProgramFolder, bool withUserFolders);
// The folders of a run (ProgramOptions::moduleFolders) for its --modules:
// that folder alone, made absolute; without it (empty), the program's own
// folder and the user's, or none when the program's own folder cannot be
// known.
std::vector<std::string> ModuleFoldersFor(const std::string &modulesDir);

// Loads every "*.Dll" module of the folders, in their order, and reports
// each one that fails to load. Returns every function name, in table order,
// as the function list shows them (UTF-8).
std::vector<std::string> LoadDlls(const std::vector<std::string> &Folders);
std::vector<std::string> LoadDlls(const std::string &Folder);
// Looks through the folders LoadDlls last read again: new modules are added,
// removed ones dropped, and every module gets a fresh worker on its file as
// it is now (a rebuilt one runs its new code). Reports each module that fails
// to load and returns the names as LoadDlls does.
std::vector<std::string> ReloadDlls();
// The names of the table as it stands, in the same form and order.
std::vector<std::string> ListedFunctionNames();

// Starts the worker of every module that has none running, or of the module
// that offers Name, in the background: a module whose names came from the
// cache otherwise starts its worker at its first call, which then waits for
// the module to load. The desktop program starts them all once its windows
// are up; the batch tool those of the functions its steps name.
void StartModuleWorkersInBackground();
void StartModuleWorkerFor(const std::string &Name);

// Builds the name lookup that RunFunction uses from the table as it stands
// (LoadDlls does this once the modules are loaded).
void IndexFunctionNames();

// Finds the lowest entry that lists Name (Windows-1251 bytes), resolves its
// Procedure_<n> and calls it with the ordered rectangle, Color and a
// reference to Bitmap, in the module's worker, waiting as CurrentModuleWait()
// says. True when a function was found and returned normally with a live
// picture in the reference; Bitmap then holds that picture. What the function
// wrote before a failure stays in the picture.
bool RunFunction(const std::string &Name, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                 TColor Color, TBitmap *&Bitmap);

// The worker of the module RunFunction would call for Name maps the pixel
// file fd of width x height pixels now, for a run on it that is likely soon
// (ModuleWorker::MapAhead). Nothing happens when no module lists Name.
void MapAheadForFunction(const std::string &Name, int fd, int width, int height);
