/*
 * Runs one procedure of a module on one case in a child process and tells the parent how it went.
 * The child loads the module, makes a guarded picture and calls the procedure under the host's
 * fault guard; then it examines the pictures or notes the failure, and sends a single Record back.
 * The parent turns the record into a RunOutcome, and when it is missing or cut short, that itself
 * shows the process ended early. The pictures' counters belong to the whole process, so the
 * examination relies on one run per child.
 */
#include "check/RunCase.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "check/ChildProcess.h"
#include "check/GuardedPicture.h"
#include "check/SourceLine.h"
#include "platform/system/FaultGuard.h"
#include "sdk/kartina_module.h"

namespace {

// How the child's run ended.
enum class ChildEnd : int32_t { Returned, Fault, Exception, LoadFailed };

// What the child sends back: one fixed record.
struct Record {
    ChildEnd end;
    int32_t signal;
    // Means something only when addressKnown is set, since 0 is also a possible faulting address.
    uint64_t address;
    int32_t addressKnown;
    guarded::GuardHit hit;
    char text[240];          // Exception: what it said
    char instruction[200];   // Fault: "FILE+0xOFFSET", the faulting instruction in its file
    RunAftermath aftermath;  // Returned
};
// It crosses from the child to the parent as bytes.
static_assert(std::is_trivially_copyable_v<Record>);

// The host's fault guard stopped the call: what it says, and where the
// faulting address lies among the pictures' rows.
// Where the instruction lies as an offset into its file's image, the
// address that addr2line -e FILE takes, so an author needs no load address.
void LocateInstruction(std::uintptr_t instruction, char (&out)[200]) {
    // When nothing is found, out stays untouched; the record starts zeroed, so an empty string
    // then stands for "unknown".
    Dl_info info{};
    link_map *map = nullptr;
    if (!dladdr1(reinterpret_cast<void *>(instruction), &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) ||
        !map || !info.dli_fname || !*info.dli_fname)
        return;
    const char *slash = std::strrchr(info.dli_fname, '/');
    // l_addr is where the file's image was placed: an instruction at 0x7f0000001234 in a file
    // placed at 0x7f0000000000 gives +0x1234. Because out is a reference to the array, sizeof is
    // its full 200 bytes and not the size of a pointer.
    std::snprintf(out, sizeof out, "%s+0x%llx", slash ? slash + 1 : info.dli_fname,
                  static_cast<unsigned long long>(instruction - map->l_addr));
}

void RecordFailure(const GuardFailure &failure, Record &r) {
    if (failure.Threw) {
        r.end = ChildEnd::Exception;
        std::snprintf(r.text, sizeof r.text, "a C++ exception escaped%s%s", failure.ExceptionText.empty() ? "" : ": ",
                      failure.ExceptionText.c_str());
        return;
    }
    r.end = ChildEnd::Fault;
    r.signal = failure.Signal;
    r.addressKnown = failure.HasAddress;
    r.address = failure.Address;
    // This has to be answered in the child, since the pictures exist only in its memory.
    if (failure.HasAddress) r.hit = guarded::Locate(reinterpret_cast<const void *>(failure.Address));
    if (failure.HasInstruction) LocateInstruction(failure.Instruction, r.instruction);
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void CompareOutside(const RunCase &c, const KartinaPicture *after, RunAftermath &r) {
    const PictureCase &p = *c.picture;
    const Clip clip = ClipOf(c.selection, p.width, p.height);
    for (int32_t y = 0; y < p.height; ++y) {
        const uint32_t *row = guarded::Row(after, y);
        // The case's pixels are one block without gaps, while guarded rows lie apart, so each side
        // finds row y in its own way. The picture must have the case's size.
        const uint32_t *before = p.pixels.data() + std::size_t(y) * std::size_t(p.width);
        // The count goes up in the last operand of the condition, so only for a changed pixel
        // outside the clip; its old value 0 marks the first one, in row order.
        for (int32_t x = 0; x < p.width; ++x)
            if (row[x] != before[x] && !clip.Contains(x, y) && r.changedOutside++ == 0) {
                r.firstOutsideX = x;
                r.firstOutsideY = y;
            }
    }
}

int64_t CountTopBytes(const KartinaPicture *p) {
    int64_t count = 0;
    for (int32_t y = 0; y < guarded::Height(p); ++y) {
        const uint32_t *row = guarded::Row(p, y);
        // 0x01FFFFFF counts, 0x00FFFFFF does not.
        for (int32_t x = 0; x < guarded::Width(p); ++x) count += (row[x] >> 24) != 0;
    }
    return count;
}

void Examine(const RunCase &c, KartinaPicture *original, KartinaPicture *left, RunAftermath &r) {
    r.referenceNull = left == nullptr;
    r.referenceNotLive = !guarded::IsLive(left);
    // A picture still alive here is the one left in *picture, the original, or a leaked one. The
    // check of the bytes before the rows must run in this loop, before
    // FirstRowWrittenBeforeStart() is read below.
    for (KartinaPicture *p : guarded::Live()) {
        guarded::CheckBeforeStart(p);
        if (p == left) continue;
        // Replaced but kept: the host frees nothing, so it leaks. Kept because
        // the reference went bad: the host takes it back, no leak.
        if (p == original)
            r.originalLeaked = !r.referenceNotLive;
        else
            ++r.leaked;
    }
    r.foreignDestroys = guarded::ForeignDestroys();
    r.usesAfterDestroy = guarded::UsesAfterDestroy();
    r.rowWrittenBeforeStart = guarded::FirstRowWrittenBeforeStart();
    if (r.referenceNotLive) return;
    r.topByteSet = CountTopBytes(left);
    // Pixels can be matched one to one only when the same picture came back at the same size.
    // Otherwise changedOutside stays 0, which then means "not compared".
    if (left == original && guarded::Width(left) == c.picture->width && guarded::Height(left) == c.picture->height)
        CompareOutside(c, left, r);
}

void RunInChildProcess(int fd, const std::string &path, int procedure, const RunCase &c) {
    Record r{};
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto proc =
        handle ? reinterpret_cast<KartinaProcedure>(dlsym(handle, ("Procedure_" + std::to_string(procedure)).c_str()))
               : nullptr;
    if (!proc) {
        r.end = ChildEnd::LoadFailed;
        WriteAll(fd, &r, sizeof r);
        return;
    }
    const PictureCase &p = *c.picture;
    KartinaPicture *original = guarded::Make(p.width, p.height, p.pixels.data());
    // The procedure may put another picture here, so original keeps the first one for Examine to
    // compare with.
    KartinaPicture *picture = original;
    const Selection &s = c.selection;
    GuardFailure failure;
    const double start = Now();
    const bool returned =
        RunGuarded([&] { proc(s.left, s.top, s.right, s.bottom, c.colour.value, &picture); }, &failure);
    // Read before Examine, so that the time covers the call and not the checks after it.
    r.aftermath.seconds = Now() - start;
    if (returned) {
        r.end = ChildEnd::Returned;
        Examine(c, original, picture, r.aftermath);
    } else {
        RecordFailure(failure, r);
    }
    WriteAll(fd, &r, sizeof r);
}

std::string HexAddress(uint64_t a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(a));
    return buf;
}

std::string DescribeFault(const Record &r, const std::string &path) {
    std::string text = SignalName(r.signal);
    if (r.addressKnown) text += " at " + HexAddress(r.address);
    const guarded::GuardHit &h = r.hit;
    if (h.found) {
        const std::string access = "read or wrote";
        const std::string picture = " of the " + std::to_string(h.width) + "x" + std::to_string(h.height) + " picture";
        // Columns count from 0: in a picture 100 pixels wide, column 99 is the last and 100 the
        // first past the end.
        if (h.column >= h.width)
            text += ": " + access + " past the end of row " + std::to_string(h.row) + picture + " (column " +
                    std::to_string(h.column) + ")";
        else if (h.column < 0)
            text += ": " + access + " before the start of row " + std::to_string(h.row) + picture + " (column " +
                    std::to_string(h.column) + ")";
    } else if (h.retired) {
        text += ": a row of a picture that has since been resized or destroyed (a row is valid until then)";
    } else if (r.addressKnown && r.address < 65536) {
        // Indexing a NULL row still gives a small address: pixel 10, at 4 bytes each, lies at
        // 0x28.
        text += " (a NULL pointer: row() outside the picture gives NULL, create() a refused size too)";
    }
    if (r.signal == SIGABRT) text += " (abort(), an assertion or a C++ exception that nothing caught)";
    if (r.signal == SIGFPE) text += " (an integer division by zero?)";
    // After abort() the instruction lies in the C library, which would tell the author nothing.
    if (r.instruction[0] && r.signal != SIGABRT) {
        const std::string at(r.instruction, strnlen(r.instruction, sizeof r.instruction));
        text += "; instruction at " + at;
        // In the module itself (not a library it calls), its debug
        // information names the line.
        const std::size_t plus = at.rfind("+0x");
        const std::string file = path.substr(path.find_last_of('/') + 1);
        // Everything before the last "+0x" has to equal the module's file name; for an instruction
        // in another library, path would be the wrong file to look in.
        if (plus != std::string::npos && at.compare(0, plus, file) == 0) {
            // plus + 3 steps over "+0x": from "blur.so+0x1a2b" the offset read is 0x1a2b.
            const std::string line = SourceLineOf(path, std::strtoull(at.c_str() + plus + 3, nullptr, 16));
            if (!line.empty()) text += " (" + line + ")";
        }
    }
    return text;
}

}  // namespace

RunOutcome RunOnce(const std::string &path, int procedure, const RunCase &c, std::chrono::milliseconds limit) {
    const ChildResult child = RunInChild([&](int fd) { RunInChildProcess(fd, path, procedure, c); }, limit);
    RunOutcome out;
    if (child.timedOut) {
        out.end = RunEnd::TimedOut;
        return out;
    }
    Record r;
    out.end = RunEnd::Faulted;
    // The child writes its record as its last act, so another size means the process ended before
    // that, by a signal the guard did not stop or by an exit inside the procedure.
    if (child.output.size() != sizeof r) {
        out.fault = child.signal
                        ? SignalName(child.signal) + " that the fault guard did not catch"
                        : "the procedure ended the process (exit status " + std::to_string(child.exitStatus) + ")";
        return out;
    }
    // Both ends are the same program, so the layout agrees. Copying avoids reading the string's
    // bytes through a Record pointer, for which they need not be aligned.
    std::memcpy(&r, child.output.data(), sizeof r);
    switch (r.end) {
        case ChildEnd::LoadFailed: out.fault = "the module did not load in the run's process"; break;
        case ChildEnd::Fault: out.fault = DescribeFault(r, path); break;
        case ChildEnd::Exception: out.fault = std::string(r.text, strnlen(r.text, sizeof r.text)); break;
        case ChildEnd::Returned:
            out.end = RunEnd::Returned;
            out.aftermath = r.aftermath;
            break;
    }
    return out;
}
