/*
 * Learns what a module offers while keeping its code out of the checker's own process. A child
 * loads the module, calls it and writes one text line per fact; the parent then reads those lines
 * into ModuleFacts. Both sides share a small protocol, a tag followed by its values, so a changed
 * line needs the same change in the writer and the reader. A step is announced before the call it
 * names, which lets the parent blame the right call when the output breaks off.
 */
#include "check/Inspect.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <sstream>

#include "check/ChildProcess.h"
#include "sdk/kartina_module.h"

namespace {

// A name may hold a line break, which would split the child's line in two; as hex it stays whole.
// The bytes 41 0a travel as "410a".
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string &hex) {
    std::string out;
    // Understands just the lower-case digits Hex writes: "cf" gives 12 << 4 | 15 = 207.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(value(hex[i]) << 4 | value(hex[i + 1]));
    return out;
}

// Spellings an author easily exports instead of the right one: a missing
// underscore, another letter case, a leading zero, the stdcall decoration
// of 32-bit Windows, or C++ linkage (extern "C" forgotten).
std::vector<std::string> NearMisses(const std::string &name, const std::string &mangled, int argumentBytes) {
    // The name must contain an underscore, since the pieces are cut around it. For Function_1 with
    // 0 argument bytes the list is Function1, function_1, FUNCTION_1, Function_01, _Function_1,
    // _Function_1@0 and the mangled _Z10Function_1v.
    const std::size_t underscore = name.find('_');
    std::string lower = name, upper = name;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return {name.substr(0, underscore) + name.substr(underscore + 1),
            lower,
            upper,
            name.substr(0, underscore + 1) + "0" + name.substr(underscore + 1),
            "_" + name,
            "_" + name + "@" + std::to_string(argumentBytes),
            mangled};
}

// The Itanium C++ ABI's form for a function outside any namespace: _Z, the length of the name, the
// name, then the parameter codes (v for none, h for unsigned char).
std::string Mangled(const std::string &name, const std::string &parameters) {
    return "_Z" + std::to_string(name.size()) + name + parameters;
}

void ReportHints(int fd, const std::string &tag, void *handle, const std::string &name, const std::string &parameters,
                 int argumentBytes) {
    for (const std::string &miss : NearMisses(name, Mangled(name, parameters), argumentBytes))
        if (dlsym(handle, miss.c_str())) WriteLine(fd, std::string(tag).append(" ").append(miss));
}

std::string ProcedureName(int n) { return "Procedure_" + std::to_string(n); }
// Four int, one unsigned int and a pointer to a pointer to KartinaPicture, a name of 14 letters.
// At 4 bytes each on 32-bit Windows, the six make the 24 that go with it below.
const char kProcedureParameters[] = "iiiijPP14KartinaPicture";

// In the child: one line per fact, written as soon as it is known, so the
// parent sees how far it got when a module call crashes.
void InspectInChild(int fd, const std::string &path) {
    // RTLD_NOW resolves the module's functions at once, so one that cannot be found is a load
    // error here and not a failure in the middle of a later call.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        WriteLine(fd, std::string("load-error ") + (why ? why : "unknown"));
        return;
    }
    WriteLine(fd, "loaded");
    auto count = reinterpret_cast<KartinaFunction1>(dlsym(handle, "Function_1"));
    auto name = reinterpret_cast<KartinaFunction2>(dlsym(handle, "Function_2"));
    if (!count) ReportHints(fd, "hint1", handle, "Function_1", "v", 0);
    if (!name) ReportHints(fd, "hint2", handle, "Function_2", "h", 4);
    WriteLine(fd, std::string("has ") + (count ? "1" : "0") + (name ? "1" : "0"));
    if (!count) return;
    // If Function_1 never returns, this is the last line the parent gets, and it names the step.
    WriteLine(fd, "start-count");
    const uint32_t raw = count();
    WriteLine(fd, "count " + std::to_string(raw));
    // Has to agree with ModuleFacts::Listed(), by which the parent sizes its vectors: an export
    // line with a larger n would index past their end. A raw count of 321 has the low byte 65,
    // which the cap then lowers.
    int listed = int(raw & 0xFFu);
    if (listed > KARTINA_MAX_FUNCTIONS) listed = KARTINA_MAX_FUNCTIONS;
    for (int n = 1; n <= listed; ++n) {
        const std::string procedure = ProcedureName(n);
        const bool present = dlsym(handle, procedure.c_str()) != nullptr;
        WriteLine(fd, "export " + std::to_string(n) + " " + (present ? "1" : "0"));
        if (!present) ReportHints(fd, "hintp " + std::to_string(n), handle, procedure, kProcedureParameters, 24);
    }
    for (int n = listed + 1; n <= KARTINA_MAX_FUNCTIONS; ++n)
        if (dlsym(handle, ProcedureName(n).c_str())) WriteLine(fd, "extra " + std::to_string(n));
    if (!name) return;
    for (int n = 1; n <= listed; ++n) {
        WriteLine(fd, "start-name " + std::to_string(n));
        const char *text = name(uint8_t(n));
        if (!text) {
            WriteLine(fd, "null-name " + std::to_string(n));
            return;
        }
        WriteLine(fd, "name " + Hex(text));
    }
}

// What the child did not get to say: it crashed, hung or exited in the step
// it had started.
std::string Interrupted(const ChildResult &r, const std::string &step) {
    if (r.timedOut) return step + " did not finish within the time limit";
    if (r.signal) return step + " crashed (" + SignalName(r.signal) + ")";
    return step + " ended the process (exit status " + std::to_string(r.exitStatus) + ")";
}

}  // namespace

int ModuleFacts::Listed() const {
    int n = int(rawCount & 0xFFu);
    return n > KARTINA_MAX_FUNCTIONS ? KARTINA_MAX_FUNCTIONS : n;
}

ModuleFacts Inspect(const std::string &path, std::chrono::milliseconds limit) {
    const ChildResult r = RunInChild([&](int fd) { InspectInChild(fd, path); }, limit);
    ModuleFacts facts;
    std::istringstream lines(r.output);
    std::string step = "loading (the library's start-up code)";
    // Set when the child stopped by itself and said why, so that no second reason is recorded over
    // the first.
    bool finished = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string tag, rest;
        in >> tag;
        // Takes the whole rest of the line, blanks included, because a loader message has several
        // words. An empty name leaves only the tag, and rest stays empty.
        std::getline(in >> std::ws, rest);
        if (tag == "load-error") {
            facts.loadError = rest;
            finished = true;
        } else if (tag == "loaded") {
            facts.loaded = true;
        } else if (tag == "hint1") {
            facts.function1Hints.push_back(rest);
        } else if (tag == "hint2") {
            facts.function2Hints.push_back(rest);
        } else if (tag == "has") {
            facts.hasFunction1 = rest[0] == '1';
            facts.hasFunction2 = rest[1] == '1';
            step = "";
        } else if (tag == "start-count") {
            step = "Function_1";
        } else if (tag == "count") {
            facts.countRead = true;
            facts.rawCount = uint32_t(std::stoul(rest));
            // rawCount has to be set first, since Listed() reads it. The count line must also come
            // before the export and hintp lines, which index these vectors by n - 1.
            facts.exported.assign(std::size_t(facts.Listed()), false);
            facts.procedureHints.assign(std::size_t(facts.Listed()), {});
            step = "";
        } else if (tag == "export") {
            // stoi stops at the blank: "12 1" gives n = 12, and the last character tells whether
            // it is exported.
            const int n = std::stoi(rest);
            facts.exported[std::size_t(n - 1)] = rest.back() == '1';
        } else if (tag == "hintp") {
            const int n = std::stoi(rest);
            facts.procedureHints[std::size_t(n - 1)].push_back(rest.substr(rest.find(' ') + 1));
        } else if (tag == "extra") {
            facts.extraProcedures.push_back(std::stoi(rest));
        } else if (tag == "start-name") {
            step = "Function_2(" + rest + ")";
        } else if (tag == "null-name") {
            facts.nameError = "Function_2(" + rest + ") returned NULL";
            finished = true;
        } else if (tag == "name") {
            facts.names.push_back(Unhex(rest));
            step = "";
        }
    }
    const bool clean = !r.timedOut && r.exited && r.exitStatus == 0;
    if (!finished && !clean) {
        const std::string why = Interrupted(r, step.empty() ? "the module" : step);
        if (!facts.loaded)
            facts.loadError = why;
        else if (step == "Function_1")
            facts.countError = why;
        else
            facts.nameError = why;
    }
    return facts;
}
