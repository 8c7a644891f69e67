/*
 * Checks one module and collects the findings in a ModuleReport. CheckModule goes from cheap to
 * costly: the file name, then the facts Inspect reads from the loaded module, then counts, exports
 * and names, and last the procedures over the table of runs; it stops early when a step leaves
 * nothing for the next to use. RunProcedure hands each outcome to Judge, which counts problems in
 * a Tally, so that one problem seen in many runs becomes one finding. The NameOwners map is shared
 * between calls: NamesInFolder builds such a map from a folder, and CheckDuplicates reads it and
 * then adds the module's names.
 */
#include "check/CheckModule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "check/Cases.h"
#include "check/Inspect.h"
#include "check/RunCase.h"
#include "platform/system/Cp1251.h"
#include "sdk/kartina_module.h"

namespace {

namespace fs = std::filesystem;

// Only s is lowered, so end must be given in lower case: "BLUR.DLL" matches ".dll", but no name
// could match ".DLL".
bool EndsWithNoCase(const std::string &s, const std::string &end) {
    if (s.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), s.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

Finding Error(std::string check, std::string message) { return {true, std::move(check), std::move(message), 0, {}}; }
Finding Warning(std::string check, std::string message) { return {false, std::move(check), std::move(message), 0, {}}; }

void CheckFileName(const std::string &path, ModuleReport &report) {
    const std::string file = fs::path(path).filename().string();
    if (EndsWithNoCase(file, ".dll")) return;
    const std::size_t so = file.find(".so");
    // What follows ".so" must be the end or a dot, which takes in versioned names: libblur.so.1
    // has the stem libblur, and the suggested name is blur.dll. A name such as notes.sorted falls
    // through to the general message.
    if (so != std::string::npos && (so + 3 == file.size() || file[so + 3] == '.')) {
        std::string stem = file.substr(0, so);
        if (stem.rfind("lib", 0) == 0 && stem.size() > 3) stem = stem.substr(3);
        report.findings.push_back(
            Error("file-name", "Kartina loads only files whose names end in .dll and passes over " + file +
                                   " without a word: name it " + stem + ".dll"));
        return;
    }
    report.findings.push_back(
        Error("file-name", "Kartina loads only files whose names end in .dll (any letter case): rename " + file));
}

std::string Joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

void CheckLoad(const ModuleFacts &facts, ModuleReport &report) {
    if (facts.loaded) return;
    std::string message = "does not load: " + facts.loadError;
    // A shared object links by default even with symbols missing, so the mistake shows only at
    // load time; -z defs makes it a link error.
    if (facts.loadError.find("undefined symbol") != std::string::npos)
        message += " (link with -Wl,-z,defs to be told at build time)";
    report.findings.push_back(Error("load", message));
}

void CheckEntryPoints(const ModuleFacts &facts, ModuleReport &report) {
    if (!facts.hasFunction1) {
        std::string message = "has no export Function_1, so Kartina cannot load it";
        if (!facts.function1Hints.empty()) message += "; it exports " + Joined(facts.function1Hints) + " instead";
        report.findings.push_back(Error("exports", message));
    }
    if (!facts.countError.empty()) report.findings.push_back(Error("count", facts.countError));
    if (!facts.countRead) return;
    // With a raw value of 300 the low byte is 44, so the first check reports 300 and the later
    // ones judge 44; 256 is reported both as too large and as giving 0.
    const uint32_t raw = facts.rawCount;
    if (raw > 0xFFu)
        report.findings.push_back(Error("count", "Function_1 gives " + std::to_string(raw) +
                                                     "; only its low 8 bits count, so Kartina reads " +
                                                     std::to_string(raw & 0xFFu)));
    if ((raw & 0xFFu) > KARTINA_MAX_FUNCTIONS)
        report.findings.push_back(Error("count", "Function_1 gives " + std::to_string(raw & 0xFFu) +
                                                     " functions; Kartina lists only the first " +
                                                     std::to_string(KARTINA_MAX_FUNCTIONS)));
    if ((raw & 0xFFu) == 0)
        report.findings.push_back(Warning("count", "Function_1 gives 0: the module offers nothing"));
    if (!facts.hasFunction2 && facts.Listed() > 0) {
        std::string message = "has no export Function_2, so Kartina cannot load it";
        if (!facts.function2Hints.empty()) message += "; it exports " + Joined(facts.function2Hints) + " instead";
        report.findings.push_back(Error("exports", message));
    }
    if (!facts.nameError.empty())
        report.findings.push_back(Error("names", facts.nameError + ", so Kartina cannot load the module"));
    // A module whose functions come from files of its own (python.dll and
    // its scripts) exports every Procedure_1..Procedure_64 and lists as
    // many as it finds: the spare ones are there on purpose.
    const bool exportsEvery = int(facts.extraProcedures.size()) + facts.Listed() == KARTINA_MAX_FUNCTIONS &&
                              !facts.extraProcedures.empty() && facts.extraProcedures.front() == facts.Listed() + 1 &&
                              facts.extraProcedures.back() == KARTINA_MAX_FUNCTIONS;
    // With a limit of 64 and three functions listed, the extras 4 to 64 are 61 numbers, 61 + 3 is
    // 64 and both ends fit, so nothing is reported. If only Procedure_7 is extra, the sum is 4 and
    // it gets a warning. Testing just front and back relies on the extras being in ascending order
    // without repeats.
    for (int n : facts.extraProcedures)
        if (!exportsEvery)
            report.findings.push_back(Warning("exports", "exports Procedure_" + std::to_string(n) +
                                                             ", but Function_1 gives " +
                                                             std::to_string(facts.Listed()) + ": nothing can call it"));
}

// A name the compiler left in UTF-8 (no -fexec-charset=CP1251) reads as
// valid UTF-8 with letters beyond ASCII; Russian words in Windows-1251 never do.
bool LooksLikeUtf8(const std::string &s) {
    // Plain ASCII is valid UTF-8 too, so wide records whether a longer sequence was seen; without
    // it an English name would be flagged.
    bool wide = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes; -1 marks a byte that cannot start
        // a sequence. The bytes D0 AF (Я in UTF-8) pass: D0 asks for one more, and AF has the top
        // bits 10. In Windows-1251 the letters А to я are C0 to FF, so a second letter is no
        // continuation byte.
        const int follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Also refuses a sequence cut off by the end of the string, which keeps the loop below
        // inside s.
        if (follow < 0 || i + std::size_t(follow) >= s.size()) return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
        wide = wide || follow > 0;
        i += std::size_t(follow) + 1;
    }
    return wide;
}

// Takes the name as the module gave it, because its length in bytes and its encoding can only be
// judged before the conversion to UTF-8 made for the report.
void CheckName(const std::string &raw, int n, FunctionReport &fn) {
    const std::string label = "name " + std::to_string(n);
    if (raw.empty()) fn.findings.push_back(Error("names", label + " is empty"));
    if (raw.size() > KARTINA_MAX_NAME)
        fn.findings.push_back(Error("names", label + " is " + std::to_string(raw.size()) +
                                                 " bytes long; Kartina cuts it after byte " +
                                                 std::to_string(KARTINA_MAX_NAME)));
    if (LooksLikeUtf8(raw)) {
        fn.findings.push_back(Error("names", label + " is UTF-8 (\"" + raw +
                                                 "\"), not Windows-1251: build with gcc's -fexec-charset=CP1251, "
                                                 "or write the name as Windows-1251 \\x escapes"));
        // Stops here because the byte check below assumes Windows-1251: UTF-8 text may well hold
        // 0x98 as a continuation byte (И is D0 98) and would get a second, misleading finding.
        return;
    }
    for (unsigned char c : raw)
        if (c < 0x20 || c == 0x7F || c == 0x98) {
            fn.findings.push_back(Error(
                "names", label + " holds the byte " + std::to_string(c) + ", which is no character of Windows-1251"));
            return;
        }
}

// Needs report.functions to hold an entry for each name at the same index; the caller ensures this
// by calling it after the functions are listed and only when the names are complete. Raw bytes are
// compared, so names that differ in letter case count as different.
void CheckDuplicates(const std::vector<std::string> &names, const std::string &file, NameOwners &taken,
                     ModuleReport &report) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        FunctionReport &fn = report.functions[i];
        for (std::size_t k = 0; k < i; ++k)
            if (names[k] == names[i])
                fn.findings.push_back(Error("duplicate", "the same name as function " + std::to_string(k + 1) +
                                                             " of this module: only the later one is ever called"));
        auto owner = taken.find(names[i]);
        if (owner != taken.end() && owner->second != file)
            fn.findings.push_back(Error("duplicate", "the name is already offered by " + owner->second +
                                                         ": only the module found first is ever called"));
    }
    // Added after the loop, so that the lookups above see only names taken before this module.
    // emplace keeps an existing entry, so a name stays with its first owner.
    for (const std::string &name : names) taken.emplace(name, file);
}

// The problems one run can have, each counted over all runs of a procedure
// and told with the words of its first run. kind tells apart problems that
// tools see under one check word.
struct Tally {
    // The map sorts by key; order keeps the kinds in the sequence in which they first appeared,
    // which is how MoveTo hands them on.
    std::map<std::string, Finding> byKind;
    std::vector<std::string> order;

    void Add(bool error, const std::string &check, const std::string &message, const RunCase &c) {
        AddKind(check, error, check, message, c);
    }
    void AddKind(const std::string &kind, bool error, const std::string &check, const std::string &message,
                 const RunCase &c) {
        // Only the first call for a kind stores its message and run; later ones just raise the
        // count, which starts at 0 so that the first run makes it 1.
        auto [it, fresh] = byKind.try_emplace(kind, Finding{error, check, message, 0, c.Describe()});
        if (fresh) order.push_back(kind);
        ++it->second.runs;
    }
    void MoveTo(std::vector<Finding> &findings) {
        for (const std::string &kind : order) findings.push_back(byKind[kind]);
    }
};

// A run that timed out or faulted gets that one finding and its aftermath is not looked at; a run
// that returned may get several.
void Judge(const RunOutcome &outcome, const RunCase &c, Tally &tally) {
    if (outcome.end == RunEnd::TimedOut) return tally.Add(true, "time-out", "did not return within the time limit", c);
    if (outcome.end == RunEnd::Faulted) return tally.Add(true, "fault", "failed: " + outcome.fault, c);
    const RunAftermath &o = outcome.aftermath;
    if (o.referenceNull)
        tally.Add(true, "reference", "left NULL in *picture; the run fails and the host keeps its own picture", c);
    else if (o.referenceNotLive)
        tally.Add(true, "reference",
                  "left in *picture something that is not a live picture (destroyed, or not made by create)", c);
    if (o.leaked)
        tally.Add(true, "leak", "leaked pictures: made with create, neither left in *picture nor destroyed", c);
    // Has a kind of its own so that it is not merged with the leak above, though both appear under
    // the check word leak.
    if (o.originalLeaked)
        tally.AddKind("old picture kept", true, "leak",
                      "replaced the picture without destroying the old one, which then leaks", c);
    if (o.foreignDestroys)
        tally.Add(true, "destroy", "called destroy on something that is not a live picture (twice?)", c);
    if (o.usesAfterDestroy)
        tally.Add(true, "destroyed",
                  "used a picture after destroying it (" + std::to_string(o.usesAfterDestroy) +
                      (o.usesAfterDestroy == 1 ? " call" : " calls") + " through its operations)",
                  c);
    if (o.rowWrittenBeforeStart >= 0)
        tally.Add(true, "before-row", "wrote before the start of row " + std::to_string(o.rowWrittenBeforeStart), c);
    if (o.changedOutside)
        tally.Add(false, "outside-selection",
                  "changed pixels outside the selection (first at " + std::to_string(o.firstOutsideX) + ", " +
                      std::to_string(o.firstOutsideY) +
                      "); fine only if the function changes the whole picture on purpose",
                  c);
    if (o.topByteSet) tally.Add(false, "top-byte", "left pixels whose top byte is not 0", c);
}

// A 12-megapixel photograph should take well under a few seconds.
constexpr double kSlowMsPerMegapixel = 250;

void RunProcedure(const std::string &path, FunctionReport &fn, const CheckOptions &options) {
    Tally tally;
    double slowest = -1;  // milliseconds per megapixel
    const std::vector<RunCase> runs = AllRuns();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunCase &c = runs[i];
        const RunOutcome o = RunOnce(path, fn.number, c, options.runLimit);
        // Counted before the time-out test, so the run that hung is included: with 100 runs and a
        // time-out at index 9, runs is 10 and skipped is 90.
        ++fn.runs;
        Judge(o, c, tally);
        if (o.end == RunEnd::TimedOut) {
            // Every further run could cost the whole limit again.
            fn.skipped = int(runs.size() - i - 1);
            break;
        }
        // The time is divided by the area of the whole picture, so a run over a small selection
        // would give a rate that is too low. A 4000 x 3000 picture that takes 3 s comes to 3000 /
        // 12 = 250, which is just not slow.
        if (o.end == RunEnd::Returned && c.picture->large && c.selection.name == "whole")
            slowest =
                std::max(slowest, o.aftermath.seconds * 1000 / (double(c.picture->width) * c.picture->height / 1e6));
    }
    tally.MoveTo(fn.findings);
    if (slowest >= 0) {
        fn.msPerMegapixel = slowest;
        if (*fn.msPerMegapixel > kSlowMsPerMegapixel)
            fn.findings.push_back(Warning("slow", "takes " + std::to_string(int(*fn.msPerMegapixel)) +
                                                      " ms per megapixel: the user waits while it runs"));
    }
}

}  // namespace

ModuleReport CheckModule(const std::string &path, NameOwners &taken, const CheckOptions &options) {
    ModuleReport report;
    report.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report.findings.push_back(Error("file", "no such file"));
        return report;
    }
    CheckFileName(path, report);
    const ModuleFacts facts = Inspect(fs::absolute(path).string(), options.loadLimit);
    report.loaded = facts.loaded;
    CheckLoad(facts, report);
    if (!facts.loaded) return report;
    if (facts.countRead) report.count = facts.rawCount;
    CheckEntryPoints(facts, report);
    if (!facts.countRead) return report;
    for (int n = 1; n <= facts.Listed(); ++n) {
        FunctionReport fn;
        fn.number = n;
        fn.exported = facts.exported[std::size_t(n - 1)];
        if (std::size_t(n) <= facts.names.size()) {
            fn.name = Cp1251ToUtf8(facts.names[std::size_t(n - 1)]);
            CheckName(facts.names[std::size_t(n - 1)], n, fn);
        }
        if (!fn.exported) {
            std::string message = "Procedure_" + std::to_string(n) + " is not exported: applying the function fails";
            const auto &hints = facts.procedureHints[std::size_t(n - 1)];
            if (!hints.empty()) message += "; the module exports " + Joined(hints) + " instead";
            fn.findings.push_back(Error("exports", message));
        }
        report.functions.push_back(std::move(fn));
    }
    const std::string file = fs::path(path).filename().string();
    // Incomplete names are neither compared nor added to taken. The call comes after the loop
    // because it indexes report.functions.
    if (facts.names.size() == std::size_t(facts.Listed())) CheckDuplicates(facts.names, file, taken, report);
    for (FunctionReport &fn : report.functions)
        if (fn.exported) RunProcedure(fs::absolute(path).string(), fn, options);
    return report;
}

NameOwners NamesInFolder(const std::string &folder, const std::vector<std::string> &skip, const CheckOptions &options) {
    NameOwners names;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an end iterator, so the result is an
    // empty map rather than an exception.
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (!EndsWithNoCase(file, ".dll") || !entry.is_regular_file(ec)) continue;
        // Compares the files themselves, not the spelling of their paths, so ./a.dll and a link to
        // it match. If the comparison fails it counts as no match, and the module is read.
        const bool checked = std::any_of(skip.begin(), skip.end(), [&](const std::string &s) {
            std::error_code e;
            return fs::equivalent(s, entry.path(), e);
        });
        if (checked) continue;
        const ModuleFacts facts = Inspect(entry.path().string(), options.loadLimit);
        // A module with a name error adds nothing, even if some of its names were read.
        if (!facts.loaded || !facts.nameError.empty()) continue;
        for (const std::string &name : facts.names) names.emplace(name, file);
    }
    return names;
}
