#include "plugins/UseDll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "platform/forms/Dialogs.h"
#include "platform/system/Cp1251.h"
#include "platform/system/FindFile.h"
#include "platform/system/ModuleCall.h"
#include "platform/system/ModuleWait.h"
#include "platform/system/SysUtils.h"

std::array<LoadingDll, MaxDlls> Dlls;
FARPROC CurrentProc = nullptr;

namespace {
// The folders LoadDlls read last, for ReloadDlls.
std::vector<std::string> LoadedFolders;

// Where each listed name is found: the entry and the position that a scan of
// the table would find, and the export once it has been looked up. Built
// whenever the table changes; the scan over 64 x 64 names of 255 bytes would
// otherwise dominate the cost of a call.
struct FoundFunction {
    int Entry = 0;
    int Position = 0;
    FARPROC Proc = nullptr;
    bool Resolved = false;
    std::string Export;  // "Procedure_<Position>"
};
std::unordered_map<std::string, FoundFunction> FunctionIndex;

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

void IndexFunctionNames() {
    FunctionIndex.clear();
    for (int i = 1; i <= MaxDlls; ++i) {
        const LoadingDll &entry = Dll(i);
        if (!entry.Used) continue;
        for (int n = 1; n <= entry.Count; ++n) {
            auto [it, added] = FunctionIndex.try_emplace(entry.Name(n).Text(), FoundFunction{i, n, nullptr, false, {}});
            // A lower entry keeps the name; within one entry the later position wins.
            if (!added && it->second.Entry == i) it->second.Position = n;
        }
    }
}

void ShortName::Assign(const char *text) {
    std::size_t n = strnlen(text, MaxNameLength);
    std::memcpy(Chars.data(), text, n);
    Length = std::uint8_t(n);
}

namespace {
void EmptyEntry(LoadingDll &entry) {
    for (int n = 0; n < entry.Count; ++n) entry.Names[n].Clear();
    if (entry.Handle) FreeLibrary(entry.Handle);
    entry.Used = false;
    entry.Handle = nullptr;
    entry.Count = 0;
    entry.FileName.clear();
    entry.Path.clear();
}
}  // namespace

void InitializeUseDll() {
    CurrentProc = nullptr;
    FunctionIndex.clear();
    LoadedFolders.clear();
    for (LoadingDll &entry : Dlls)
        if (entry.Handle) entry.Handle->Stop();
    for (LoadingDll &entry : Dlls) EmptyEntry(entry);
}

std::vector<std::string> ModuleFolders(const std::string &ProgramFolder, bool withUserFolders) {
    std::vector<std::string> folders = {WithSlash(ProgramFolder)};
    if (!withUserFolders) return folders;
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    if (data && *data == '/')
        folders.push_back(WithSlash(data) + "kartina/modules/");
    else if (home && *home == '/')
        folders.push_back(WithSlash(home) + ".local/share/kartina/modules/");
    if (const char *path = std::getenv("KARTINA_MODULE_PATH")) {
        std::string list = path;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            // Only absolute folders: an empty or relative entry would name the
            // current folder, whatever it happens to be.
            if (end > start && list[start] == '/') folders.push_back(WithSlash(list.substr(start, end - start)));
            start = end + 1;
        }
    }
    return folders;
}

std::vector<std::string> ModuleFoldersFor(const std::string &modulesDir) {
    if (!modulesDir.empty())
        return ModuleFolders(std::filesystem::absolute(modulesDir).lexically_normal().string(), false);
    const std::string own = OwnFolder();
    if (own.empty()) return {};
    return ModuleFolders(own, true);
}

namespace {

void TellLoadFailure(const std::string &Name, const std::string &reason) {
    TellOnStandardError("the module " + Name + " does not load: " + reason);
}

// The "*.Dll" files of the folders, in the folders' order, as full paths.
std::vector<std::string> FindModuleFiles(const std::vector<std::string> &folders) {
    std::vector<std::string> paths;
    for (const std::string &folder : folders) {
        TSearchRec rec;
        if (FindFirst(folder + "*.Dll", faAnyFile, rec) != 0) continue;
        do paths.push_back(folder + rec.Name);
        while (FindNext(rec) == 0);
        FindClose(rec);
    }
    return paths;
}

LoadingDll *FreeEntry() {
    for (LoadingDll &candidate : Dlls)
        if (!candidate.Used) return &candidate;
    return nullptr;
}

// Puts a loaded module into the first free entry; false (and told) when the
// table is full.
bool TakeEntry(const std::string &path, std::unique_ptr<ModuleWorker> worker) {
    LoadingDll *entry = FreeEntry();
    const std::string name = ExtractFileName(path);
    // A 65th module has no entry to go into: it fails to load.
    if (!entry) {
        TellLoadFailure(name, "the table holds " + std::to_string(MaxDlls) + " modules already");
        return false;
    }
    const worker::LoadedMessage &names = worker->Names();
    entry->Used = true;
    entry->Count = std::uint8_t(names.Count);
    for (int n = 1; n <= entry->Count; ++n) entry->Names[n - 1].Assign(names.Names[n - 1]);
    entry->Handle = worker.release();
    entry->FileName = name;
    entry->Path = path;
    return true;
}

// Opens the modules of paths (their workers side by side, or their names
// from the cache unless fresh); each module then takes its entry, and each
// failure its box, in the order of paths.
void LoadInOrder(const std::vector<std::string> &paths, bool fresh) {
    std::vector<std::string> errors;
    std::vector<std::unique_ptr<ModuleWorker>> workers = OpenModuleWorkers(paths, LoadedFolders, !fresh, errors);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = ExtractFileName(paths[i]);
        bool loaded = workers[i] ? TakeEntry(paths[i], std::move(workers[i])) : false;
        if (!workers[i] && !errors[i].empty()) TellLoadFailure(name, errors[i]);
        if (!loaded) ShowMessage("Ошибка при загрузке модуля " + name);
    }
}

}  // namespace

namespace {
std::vector<std::string> LoadFolders(const std::vector<std::string> &Folders, bool fresh) {
    LoadedFolders.clear();
    std::string joined;
    for (const std::string &folder : Folders) {
        LoadedFolders.push_back(WithSlash(folder));
        joined += (joined.empty() ? "" : ":") + LoadedFolders.back();
    }
    // A module that reads files of its own beside the modules (python.dll
    // and its scripts) finds every module folder here, in order.
    setenv("KARTINA_MODULE_FOLDERS", joined.c_str(), 1);
    LoadInOrder(FindModuleFiles(LoadedFolders), fresh);
    IndexFunctionNames();
    return ListedFunctionNames();
}
}  // namespace

std::vector<std::string> LoadDlls(const std::vector<std::string> &Folders) { return LoadFolders(Folders, false); }

std::vector<std::string> LoadDlls(const std::string &Folder) {
    return LoadDlls(std::vector<std::string>{ExtractFilePath(Folder)});
}

std::vector<std::string> ReloadDlls() {
    // Every module starts afresh: one that is unchanged may still offer other
    // names (python.dll reads them from its scripts).
    const std::vector<std::string> folders = LoadedFolders;
    InitializeUseDll();
    return LoadFolders(folders, true);
}

std::vector<std::string> ListedFunctionNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= MaxDlls; ++i) {
        const LoadingDll &entry = Dll(i);
        if (!entry.Used) continue;
        for (int n = 1; n <= entry.Count; ++n) names.push_back(Cp1251ToUtf8(entry.Name(n).Text()));
    }
    return names;
}

void StartModuleWorkersInBackground() {
    for (LoadingDll &entry : Dlls)
        if (entry.Used && entry.Handle) entry.Handle->StartInBackground();
}

namespace {
FoundFunction *FindFunction(const std::string &Name);
}  // namespace

void StartModuleWorkerFor(const std::string &Name) {
    if (FoundFunction *found = FindFunction(Name); found && Dll(found->Entry).Handle)
        Dll(found->Entry).Handle->StartInBackground();
}

namespace {

struct OrderedRect {
    std::int32_t Left, Top, Right, Bottom;
};

OrderedRect NormalizeRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    OrderedRect r;
    if (X1 > X2) {
        r.Left = X2;
        r.Right = X1;
    } else {
        r.Left = X1;
        r.Right = X2;
    }
    if (Y1 > Y2) {
        r.Top = Y2;
        r.Bottom = Y1;
    } else {
        r.Top = Y1;
        r.Bottom = Y2;
    }
    return r;
}

// The entry whose names list Name first (lowest entry; within it the last
// equal position wins), or nullptr.
FoundFunction *FindFunction(const std::string &Name) {
    auto it = FunctionIndex.find(Name);
    return it == FunctionIndex.end() ? nullptr : &it->second;
}

// Built with append: gcc 12 warns falsely on "literal" + string.
std::string Quoted(const std::string &Name) { return std::string(1, '"').append(Cp1251ToUtf8(Name)).append(1, '"'); }

using Spares = std::vector<std::shared_ptr<PixelBlock>>;

// The picture's pixels now in a file the worker passed, or in one of the
// spare blocks lent to it (index), or in none (no pixels).
void TakePixels(TBitmap &into, int width, int height, int spare, int &fd, Spares &spares) {
    if (spare >= 0 && std::size_t(spare) < spares.size() && spares[std::size_t(spare)] &&
        spares[std::size_t(spare)]->Count() == std::size_t(width) * std::size_t(height))
        into.AdoptSharedBlock(width, height, std::move(spares[std::size_t(spare)]));
    else
        into.AdoptSharedPixels(width, height, width > 0 && height > 0 ? WorkerCallResult::Take(fd) : -1);
}

// What the worker did to the pictures, taken over into Bitmap by the rules
// an in-process call would follow. True when the run counts as done.
bool TakeAnswer(WorkerCallResult &result, TBitmap *&Bitmap, Spares &spares) {
    const worker::ReturnedMessage &a = result.Answer;
    if (Bitmap && !a.HandedInDestroyed && a.HandedInMoved)
        TakePixels(*Bitmap, a.HandedInWidth, a.HandedInHeight, a.HandedInSpare, result.HandedInFd, spares);
    TBitmap *made = nullptr;
    if (a.Reference == worker::Returned::Made) {
        made = new TBitmap();
        made->SetEndGuard(true);
        TakePixels(*made, a.ReferenceWidth, a.ReferenceHeight, a.ReferenceSpare, result.MadeFd, spares);
    }
    const bool valid = a.Ok && (made || (a.Reference == worker::Returned::HandedIn && Bitmap));
    // The module can reach no picture of an earlier call, so the one it
    // replaced or destroyed is ours to free.
    if (made && (valid || a.HandedInDestroyed)) {
        delete Bitmap;
        Bitmap = made;
    } else if (!valid && a.HandedInDestroyed) {
        // It destroyed the slot's picture and then failed without leaving a
        // live one: the slot takes an empty picture, never a dangling one.
        delete Bitmap;
        Bitmap = new TBitmap();
        delete made;
    } else if (!valid) {
        delete made;
    }
    return valid;
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

bool RunFunction(const std::string &Name, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                 TColor Color, TBitmap *&Bitmap) {
    CurrentProc = nullptr;
    FoundFunction *found = FindFunction(Name);
    if (!found) {
        TellOnStandardError("no module offers the function " + Quoted(Name));
        return false;
    }
    LoadingDll &entry = Dll(found->Entry);
    const std::string &file = entry.FileName;
    if (!found->Resolved) {
        found->Export = "Procedure_" + std::to_string(found->Position);
        found->Proc = GetProcAddress(entry.Handle, found->Export.c_str());
        found->Resolved = true;
    }
    CurrentProc = found->Proc;
    OrderedRect r = NormalizeRect(X1, Y1, X2, Y2);
    if (!CurrentProc) {
        TellOnStandardError("the module " + file + " lists the function " + Quoted(Name) + " but has no export " +
                            found->Export);
        return false;
    }
    // The worker may write through row() at once: the picture gets pixels of
    // its own in shared memory, ending at an inaccessible page.
    if (Bitmap) Bitmap->PrepareForModule();
    worker::RunMessage request;
    request.Procedure = std::uint32_t(found->Position);
    request.Left = r.Left, request.Top = r.Top, request.Right = r.Right, request.Bottom = r.Bottom;
    request.Color = Color;
    request.HasPicture = Bitmap != nullptr;
    request.Width = Bitmap ? Bitmap->Width() : 0;
    request.Height = Bitmap ? Bitmap->Height() : 0;
    const std::string call = "the function " + Quoted(Name) + " of the module " + file + " (" + found->Export + ")";
    // The blocks kept for reuse are lent to the worker for the pictures the
    // function makes: their pages are present already.
    std::vector<int> fds;
    if (Bitmap && Bitmap->SharedPixelsFd() >= 0) fds.push_back(Bitmap->SharedPixelsFd());
    Spares spares;
    while (spares.size() < std::size_t(worker::kMaxSpares)) {
        std::shared_ptr<PixelBlock> spare = PixelBlock::TakeKeptShared();
        if (!spare) break;
        request.SpareCounts[spares.size()] = spare->Count();
        fds.push_back(spare->SharedFd());
        spares.push_back(std::move(spare));
    }
    request.Spares = std::uint32_t(spares.size());
    const auto started = std::chrono::steady_clock::now();
    WorkerCallResult result;
    entry.Handle->Run(request, fds, CurrentModuleWait(), call, result);
    // A spare the worker filled is mapped there now.
    for (int used : {result.Answer.HandedInSpare, result.Answer.ReferenceSpare})
        if (used >= 0 && std::size_t(used) < spares.size() && spares[std::size_t(used)])
            entry.Handle->Saw(spares[std::size_t(used)]->SharedFd());
    if (Bitmap) Bitmap->PixelsChangedElsewhere();
    const std::string took = Seconds(std::chrono::steady_clock::now() - started);
    switch (result.How) {
        case WorkerCallResult::End::Answered: break;
        case WorkerCallResult::End::Ended:
            TellOnStandardError("the function " + Quoted(Name) + " ended the worker of the module " + file + " (" +
                                found->Export + "): " + result.Reason);
            return false;
        case WorkerCallResult::End::Cancelled:
            TellOnStandardError(call + " was ended by the user after " + took);
            return false;
        case WorkerCallResult::End::TimedOut:
            TellOnStandardError(call + " was ended at the time limit, after " + took);
            return false;
        case WorkerCallResult::End::NoWorker:
            TellOnStandardError(call + " could not run: " + result.Reason);
            return false;
    }
    if (!result.Answer.Ok)
        TellOnStandardError("the function " + Quoted(Name) + " failed in the module " + file + " (" + found->Export +
                            "): " + DescribeWorkerFailure(result.Answer.Why, file));
    const bool valid = TakeAnswer(result, Bitmap, spares);
    if (result.Answer.Ok && !valid) TellOnStandardError(call + " left no live picture in the picture reference");
    return valid;
}

void MapAheadForFunction(const std::string &Name, int fd, int width, int height) {
    const FoundFunction *found = FindFunction(Name);
    if (found && Dll(found->Entry).Handle) Dll(found->Entry).Handle->MapAhead(fd, width, height);
}
