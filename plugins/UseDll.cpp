#include "plugins/UseDll.h"

#include <cstring>
#include <unordered_map>

#include "platform/system/Cp1251.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/FaultGuard.h"
#include "platform/system/FindFile.h"
#include "platform/system/ModuleCall.h"
#include "platform/system/SysUtils.h"

std::array<LoadingDll, MaxDlls> Dlls;
KartinaProcedure CurrentProc = nullptr;

namespace {
// The folder LoadDlls is reading: modules are loaded by their full path in
// it, never through the library search path.
std::string ModuleFolder;

// Where each listed name is found: the entry and the position that a scan of
// the table would find, and the export once it has been looked up. The table
// never changes after start-up, so this is built once, after the modules are
// loaded; the scan over 64 x 64 names of 255 bytes would otherwise dominate
// the cost of a call.
struct FoundFunction {
    int Entry = 0;
    int Position = 0;
    KartinaProcedure Proc = nullptr;
    bool Resolved = false;
    std::string Export;  // "Procedure_<Position>"
    std::string Call;    // the export and the listed name, for standard error
};
std::unordered_map<std::string, FoundFunction> FunctionIndex;
}  // namespace

void IndexFunctionNames() {
    FunctionIndex.clear();
    for (int i = 1; i <= MaxDlls; ++i) {
        const LoadingDll &entry = Dll(i);
        if (!entry.Used) continue;
        for (int n = 1; n <= entry.Count; ++n) {
            auto [it, added] = FunctionIndex.try_emplace(entry.Name(n).Text(), FoundFunction{i, n, nullptr, false, {}, {}});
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

void InitializeUseDll() {
    CurrentProc = nullptr;
    FunctionIndex.clear();
    for (LoadingDll &entry : Dlls) {
        for (int n = 0; n < entry.Count; ++n) entry.Names[n].Clear();
        entry.Used = false;
        entry.Handle = nullptr;
        entry.Count = 0;
        entry.FileName.clear();
    }
}

std::vector<std::string> LoadDlls(const std::string &Folder) {
    ModuleFolder = ExtractFilePath(Folder);
    std::vector<std::string> files;
    TSearchRec rec;
    if (FindFirst(ModuleFolder + "*.Dll", faAnyFile, rec) == 0) {
        do files.push_back(rec.Name);
        while (FindNext(rec) == 0);
        FindClose(rec);
    }
    // The load tests run side by side; the loading itself, and each box,
    // follow the folder's order.
    std::vector<std::string> paths;
    for (const std::string &file : files) paths.push_back(ModuleFolder + file);
    std::vector<LibraryProbe> probes = ProbeLibraries(paths);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!LoadProbedDll(files[i], probes[i])) ShowMessage("Ошибка при загрузке модуля " + files[i]);
    IndexFunctionNames();
    return ListedFunctionNames();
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

namespace {

void TellLoadFailure(const std::string &Name, const std::string &reason) {
    TellOnStandardError("the module " + Name + " does not load: " + reason);
}

std::string NamingCall(int n) { return "Function_2(" + std::to_string(n) + ")"; }

// Asks the module for its count and names; a fault anywhere here fails the
// load. One guard covers all the names: arming it costs more than a call.
bool ReadFunctionNames(LoadingDll &entry, const std::string &Name) {
    auto function1 = reinterpret_cast<KartinaFunction1>(GetProcAddress(entry.Handle, "Function_1"));
    auto function2 = reinterpret_cast<KartinaFunction2>(GetProcAddress(entry.Handle, "Function_2"));
    if (!function1) {
        TellLoadFailure(Name, "it has no export Function_1");
        return false;
    }
    std::uint32_t count = 0;
    GuardFailure failure;
    bool ran;
    {
        ModuleCallScope scope(Name, "Function_1");
        ran = RunGuarded([&] { count = function1(); }, &failure);
    }
    if (!ran) {
        TellLoadFailure(Name, "Function_1 failed: " + failure.Describe());
        return false;
    }
    entry.Count = std::uint8_t(count & 0xFF);
    // Names past the 64th have no place in the table and are not listed.
    if (entry.Count > MaxFunctions) entry.Count = MaxFunctions;
    if (entry.Count > 0 && !function2) {
        TellLoadFailure(Name, "it offers " + std::to_string(entry.Count) + " functions but has no export Function_2");
        return false;
    }
    int n = 0;
    bool named = true;
    {
        ModuleCallScope scope(Name, NamingCall(1));
        ran = RunGuarded(
            [&] {
                for (n = 1; n <= entry.Count; ++n) {
                    scope.Now(NamingCall(n));
                    const char *text = function2(std::uint8_t(n));
                    if (!text) { named = false; return; }
                    entry.Names[n - 1].Assign(text);
                }
            },
            &failure);
    }
    if (!ran) TellLoadFailure(Name, NamingCall(n) + " failed: " + failure.Describe());
    else if (!named) TellLoadFailure(Name, NamingCall(n) + " gave no name");
    return ran && named;
}

}  // namespace

bool LoadDll(const std::string &Name) {
    return LoadProbedDll(Name, ProbeLibraries({ModuleFolder + Name})[0]);
}

bool LoadProbedDll(const std::string &Name, const LibraryProbe &probe) {
    LoadingDll *entry = nullptr;
    for (LoadingDll &candidate : Dlls)
        if (!candidate.Used) { entry = &candidate; break; }
    // A 65th module has no entry to go into: it fails to load.
    if (!entry) {
        TellLoadFailure(Name, "the table holds " + std::to_string(MaxDlls) + " modules already");
        return false;
    }
    entry->Used = true;
    entry->Handle = LoadProbedLibrary(ModuleFolder + Name, probe);
    if (!entry->Handle) {
        TellLoadFailure(Name, LibraryError());
        entry->Used = false;
        return false;
    }
    if (!ReadFunctionNames(*entry, Name)) {
        FreeLibrary(entry->Handle);
        entry->Handle = nullptr;
        entry->Count = 0;
        entry->Used = false;
        return false;
    }
    entry->FileName = Name;
    return true;
}

namespace {

struct OrderedRect {
    std::int32_t Left, Top, Right, Bottom;
};

OrderedRect NormalizeRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    OrderedRect r;
    if (X1 > X2) { r.Left = X2; r.Right = X1; } else { r.Left = X1; r.Right = X2; }
    if (Y1 > Y2) { r.Top = Y2; r.Bottom = Y1; } else { r.Top = Y1; r.Bottom = Y2; }
    return r;
}

// The entry whose names list Name first (lowest entry; within it the last
// equal position wins), or nullptr.
FoundFunction *FindFunction(const std::string &Name) {
    auto it = FunctionIndex.find(Name);
    return it == FunctionIndex.end() ? nullptr : &it->second;
}

}  // namespace

namespace {

// Built with append: gcc 12 warns falsely on "literal" + string.
std::string Quoted(const std::string &Name) { return std::string(1, '"').append(Cp1251ToUtf8(Name)).append(1, '"'); }

}  // namespace

bool RunFunction(const std::string &Name, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                 TColor Color, TBitmap *&Bitmap) {
    CurrentProc = nullptr;
    FoundFunction *found = FindFunction(Name);
    if (!found) {
        TellOnStandardError("no module offers the function " + Quoted(Name));
        return false;
    }
    const std::string &file = Dll(found->Entry).FileName;
    if (!found->Resolved) {
        found->Export = "Procedure_" + std::to_string(found->Position);
        found->Call = found->Export + " (" + Quoted(Name) + ")";
        found->Proc = reinterpret_cast<KartinaProcedure>(GetProcAddress(Dll(found->Entry).Handle, found->Export.c_str()));
        found->Resolved = true;
    }
    CurrentProc = found->Proc;
    OrderedRect r = NormalizeRect(X1, Y1, X2, Y2);
    if (!CurrentProc) {
        TellOnStandardError("the module " + file + " lists the function " + Quoted(Name) + " but has no export " +
                            found->Export);
        return false;
    }
    // The module gets a reference to a picture reference of ours; what it
    // leaves there is taken only if it is a live picture of the host's.
    TBitmap *before = Bitmap;
    // The module may write through row() at once: the picture gets pixels of
    // its own, ending at an inaccessible page so an overrun faults in the call.
    if (Bitmap) Bitmap->PrepareForModule();
    KartinaPicture *reference = Bitmap;
    KartinaProcedure proc = CurrentProc;
    GuardFailure failure;
    bool returned;
    {
        ModuleCallScope scope(file, found->Call);
        returned = RunGuarded([&] { proc(r.Left, r.Top, r.Right, r.Bottom, Color, &reference); }, &failure);
    }
    bool valid = returned && TBitmap::IsLive(reference);
    if (!returned)
        TellOnStandardError("the function " + Quoted(Name) + " failed in the module " + file + " (" + found->Export +
                            "): " + failure.Describe());
    else if (!valid)
        TellOnStandardError("the function " + Quoted(Name) + " of the module " + file + " (" + found->Export +
                            ") left no live picture in the picture reference");
    if (valid) {
        Bitmap = TBitmap::FromPicture(reference);
    } else if (!TBitmap::IsLive(before)) {
        // The module destroyed the slot's picture and then failed: the slot
        // takes the live picture the module left, if any (what it did before
        // the fault stays, as with a picture changed in place), else an
        // empty one, never a dangling one.
        Bitmap = TBitmap::IsLive(reference) ? TBitmap::FromPicture(reference) : new TBitmap();
    }
    return valid;
}
