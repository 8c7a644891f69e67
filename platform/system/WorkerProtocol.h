// What the program and a module's worker process (kartina-worker) say to
// each other over their channel: a socket pair of the SOCK_SEQPACKET kind,
// one message a record, descriptors of shared pictures passed along with it.
// Both sides are built from this one header, so the records need no
// versioning beyond the size check each side makes.
#pragma once

#include <cstdint>

namespace worker {

// The worker's end of the channel, given to it as this descriptor.
constexpr int kChannelFd = 3;

constexpr int kMaxFunctions = 64;
constexpr int kMaxSpares = 3;
constexpr int kNameBytes = 256;  // 255 bytes and the terminating zero

enum class Kind : std::uint32_t {
    Loaded = 1,  // worker -> program: the module loaded; its names follow
    LoadFailed,  // worker -> program: it did not; Failure says why
    Run,         // program -> worker: call Procedure_<n>
    Returned,    // worker -> program: the call returned or failed inside the guard
    Forget,      // program -> worker: these memory files are gone from the program
    MapAhead,    // program -> worker: a call on this memory file is likely soon
};

// Why something inside the worker failed: a fault caught by the guard, an
// exception, a text of the loader's, or a missing export.
struct Failure {
    std::int32_t Signal = 0;
    std::int32_t HasAddress = 0;
    std::uint64_t Address = 0;
    // Where the faulting instruction lies, relative to the module's own
    // mapping (0 when the instruction was outside the module).
    std::int32_t HasModuleOffset = 0;
    std::uint64_t ModuleOffset = 0;
    std::int32_t Threw = 0;
    char Text[512] = {};   // the exception's what(), or the loader's message
    char During[64] = {};  // "Function_1", "Function_2(3)", "dlopen"...
};

struct LoadedMessage {
    Kind kind = Kind::Loaded;
    std::uint32_t Count = 0;       // names below, at most kMaxFunctions
    std::uint64_t Procedures = 0;  // bit n - 1: the module exports Procedure_<n>
    char Names[kMaxFunctions][kNameBytes] = {};
};

struct LoadFailedMessage {
    Kind kind = Kind::LoadFailed;
    // 1: the loader refused it (Text); 2: no Function_1; 3: a count but no
    // Function_2; 4: Function_2 gave no name (During); 5: a fault (Failure).
    std::int32_t Reason = 0;
    std::uint32_t Count = 0;
    Failure Why;
};

// The picture a call works on: width x height pixels of 0x00BBGGRR in a
// shared memory file (passed with the message when the picture has pixels)
// that holds PictureFileBytes() bytes; the pixels end where the file ends.
struct RunMessage {
    Kind kind = Kind::Run;
    std::uint64_t Serial = 0;     // given back in the answer: a stray message is never taken for it
    std::uint32_t Procedure = 0;  // n of Procedure_<n>
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::uint32_t Color = 0;
    std::int32_t HasPicture = 0;  // 0: the reference handed in is null
    std::int32_t Width = 0, Height = 0;
    // Memory files the program has no use for now, passed after the
    // picture's own: a picture the module makes (or resizes) goes into one of
    // the same pixel count instead of a new file, whose pages the system
    // would have to find and clear first. Unused ones stay the program's.
    std::uint32_t Spares = 0;
    std::uint64_t SpareCounts[kMaxSpares] = {};  // pixels each holds
};

// What a picture the worker hands back is: the one handed in, still in its
// own memory or moved into new memory by a resize, or one the module made.
enum class Returned : std::int32_t { HandedIn = 0, Made = 1, NotLive = 2 };

struct ReturnedMessage {
    Kind kind = Kind::Returned;
    std::uint64_t Serial = 0;  // the request's
    std::int32_t Ok = 0;       // the call returned normally
    Failure Why;               // when it did not
    // The picture handed in: destroyed, or moved into new memory (its file
    // is the first descriptor passed) with a new size.
    std::int32_t HandedInDestroyed = 0;
    std::int32_t HandedInMoved = 0;
    std::int32_t HandedInWidth = 0, HandedInHeight = 0;
    // What the reference holds now; a made picture's file is passed after
    // the handed-in one's (or first when that did not move).
    Returned Reference = Returned::HandedIn;
    std::int32_t ReferenceWidth = 0, ReferenceHeight = 0;
    // Which spare file (0-based) now holds the moved handed-in picture and
    // the made one; -1: a file of the worker's, passed with the answer.
    std::int32_t HandedInSpare = -1;
    std::int32_t ReferenceSpare = -1;
};

// The worker keeps a picture's mapping between calls (the next call on the
// same picture then finds its pages present); when the program frees the
// picture it says so, and the worker lets the mapping go.
struct ForgetMessage {
    Kind kind = Kind::Forget;
    std::uint32_t Count = 0;
    std::uint64_t Identities[16] = {};  // PixelFileIdentity of each file
};

// A picture's memory file (passed with the message) that a call will likely
// be handed soon: the worker maps it with its pages present and keeps the
// mapping as it keeps those of earlier calls, so that call finds it ready.
// Nothing is answered; a worker that may not keep mappings ignores it.
struct MapAheadMessage {
    Kind kind = Kind::MapAhead;
    std::int32_t Width = 0, Height = 0;
};

constexpr std::uint64_t kPage = 4096;

// The size of the shared file that holds width x height pixels: whole pages,
// the pixels at its end, so an inaccessible page mapped right after the file
// catches a write past the last pixel.
constexpr std::uint64_t PictureFileBytes(std::int64_t width, std::int64_t height) {
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4u;
    return (bytes + kPage - 1) / kPage * kPage;
}

}  // namespace worker
