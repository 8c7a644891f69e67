// kartina-worker MODULE PARENT-PID: one module's own process. It loads the
// module, tells the program its function names, then runs Procedure_<n> each
// time the program asks, on pictures the two share in memory files. Whatever
// the module does (crash, exit, hang, corrupt its heap) ends at most this
// process; the program notices, reports the run as failed and starts a fresh
// worker for the next call.
//
// The channel to the program is descriptor 3 (see WorkerProtocol.h). The
// worker keeps no other descriptor beyond the standard three and the memory
// files of the pictures of the call under way.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/single_threaded.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/system/FaultGuard.h"
#include "platform/system/Memory.h"
#include "platform/system/SharedPixels.h"
#include "platform/system/WorkerChannel.h"
#include "platform/system/WorkerProtocol.h"
#include "sdk/kartina_module.h"

using namespace worker;

namespace {

pid_t gOwnPid = 0;
std::uintptr_t gModuleBegin = 0, gModuleEnd = 0;

// ---- the channel ----

bool Send(const void *message, std::size_t size, const int *fds, int fdCount) {
    return SendRecord(kChannelFd, message, size, fds, fdCount);
}

constexpr int kMaxFds = 1 + kMaxSpares;
// One message and its descriptors; the size read, 0 at the channel's end.
ssize_t Receive(void *message, std::size_t size, int *fds, int *fdCount) {
    return ReceiveRecord(kChannelFd, message, size, fds, kMaxFds, fdCount, false);
}

void CopyText(char *to, std::size_t room, const char *text) {
    std::size_t n = strnlen(text, room - 1);
    memcpy(to, text, n);
    to[n] = 0;
}

// The guard's findings, with the faulting instruction placed in the module.
void Describe(const GuardFailure &failure, const char *during, Failure &out) {
    out.Signal = failure.Signal;
    out.HasAddress = failure.HasAddress;
    out.Address = failure.Address;
    if (failure.HasInstruction && failure.Instruction >= gModuleBegin && failure.Instruction < gModuleEnd) {
        out.HasModuleOffset = 1;
        out.ModuleOffset = failure.Instruction - gModuleBegin;
    }
    out.Threw = failure.Threw;
    CopyText(out.Text, sizeof out.Text, failure.ExceptionText.c_str());
    CopyText(out.During, sizeof out.During, during);
}

// ---- pictures ----

// A picture of the call under way. Handles are slots of one array, taken in
// turn across calls, so a handle kept from an earlier call points at a slot
// that belongs to another call (or none) and is refused.
struct Picture {
    KartinaPicture base;
    std::uint64_t call = 0;
    bool alive = false;
    bool handedIn = false;
    bool moved = false;     // the handed-in picture now lives in a file of the worker's
    bool keepable = false;  // the program has it after the call: its mapping may be kept
    std::int32_t width = 0, height = 0;
    int fd = -1;
    std::uint64_t identity = 0;  // of its memory file
    int spare = -1;              // the program's spare file it lies in, or -1
    SharedPixelMapping map;
};

// Mappings kept between calls, of pictures the program still has.
struct KeptMapping {
    std::uint64_t identity = 0;
    std::size_t count = 0;
    std::uint64_t used = 0;
    SharedPixelMapping map;
};
constexpr int kKept = 3;
KeptMapping gKept[kKept];
std::uint64_t gUses = 0;

bool TakeKept(std::uint64_t identity, std::size_t count, SharedPixelMapping &out) {
    for (KeptMapping &k : gKept) {
        if (!k.map.Mapped || k.identity != identity || k.count != count) continue;
        out = k.map;
        k = KeptMapping{};
        return true;
    }
    return false;
}

void Keep(std::uint64_t identity, std::size_t count, SharedPixelMapping &map) {
    KeptMapping *slot = &gKept[0];
    for (KeptMapping &k : gKept) {
        if (!k.map.Mapped) {
            slot = &k;
            break;
        }
        if (k.used < slot->used) slot = &k;
    }
    UnmapPixelFile(slot->map);
    *slot = KeptMapping{identity, count, ++gUses, map};
    map = SharedPixelMapping{};
}

void Forget(std::uint64_t identity) {
    for (KeptMapping &k : gKept)
        if (k.map.Mapped && k.identity == identity) {
            UnmapPixelFile(k.map);
            k = KeptMapping{};
        }
}

void ForgetAll() {
    for (KeptMapping &k : gKept) {
        UnmapPixelFile(k.map);
        k = KeptMapping{};
    }
}

// Private memory put in place of the pictures' memory after a call that
// left a thread of the module's running: one that writes on writes there,
// into nothing anyone reads, instead of faulting or changing a picture the
// program took back. The last few are kept mapped for such threads.
SharedPixelMapping gDecoys[4];
int gNextDecoy = 0;

void Decoy(SharedPixelMapping &map) {
    if (!map.Mapped) return;
    void *at = mmap(map.Base, map.Mapped - kPage, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        UnmapPixelFile(map);
        return;
    }
    SharedPixelMapping &slot = gDecoys[gNextDecoy];
    gNextDecoy = (gNextDecoy + 1) % 4;
    UnmapPixelFile(slot);
    slot = map;
    map = SharedPixelMapping{};
}

// Whether nothing of the module's can run on after the call: no other
// thread in this process, no child of it. Only then may a picture's memory
// stay mapped here between calls.
bool AloneAfterCall() {
    siginfo_t info = {};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD) return false;
    // The C library says so for free while no thread was ever started.
    if (__libc_single_threaded) return true;
    char text[1024];
    int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    // Field 20 is the number of threads; the name in field 2 may hold
    // blanks, so count from its closing parenthesis.
    const char *at = strrchr(text, ')');
    for (int field = 2; at && field < 20; ++field) at = strchr(at + 1, ' ');
    return at && std::strtol(at + 1, nullptr, 10) == 1;
}

constexpr int kSlots = 4096;
constexpr int kMaxPerCall = 1024;
Picture gSlots[kSlots];
int gNextSlot = 0;
std::uint64_t gCall = 0;
int gMadeThisCall = 0;

Picture *Live(const KartinaPicture *p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p), first = reinterpret_cast<std::uintptr_t>(&gSlots[0]);
    if (at < first || at >= first + sizeof gSlots || (at - first) % sizeof(Picture) != 0) return nullptr;
    Picture *picture = &gSlots[(at - first) / sizeof(Picture)];
    return picture->call == gCall && picture->alive ? picture : nullptr;
}

// Private memory freed lately, kept for the next picture of its size: its
// pages are present already.
SharedPixelMapping gAnonKept[2];

void KeepAnon(SharedPixelMapping &map) {
    if (map.Mapped < (std::size_t(8) << 20)) {
        UnmapPixelFile(map);
        return;
    }
    SharedPixelMapping &slot = gAnonKept[gAnonKept[0].Mapped ? 1 : 0];
    UnmapPixelFile(slot);
    slot = map;
    map = SharedPixelMapping{};
}

void *TakeAnon(std::size_t mapped) {
    for (SharedPixelMapping &k : gAnonKept)
        if (k.Mapped == mapped) {
            void *base = k.Base;
            k = SharedPixelMapping{};
            return base;
        }
    return nullptr;
}

bool SizeAllowed(std::int64_t w, std::int64_t h) {
    constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;
    return w >= 0 && h >= 0 && (w == 0 || h <= kMaxPixels / w);
}

void Drop(Picture &p) {
    if (p.fd < 0)
        KeepAnon(p.map);
    else
        UnmapPixelFile(p.map);
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    p.alive = false;
}

// Pixels for width x height, white; false when refused. They lie in this
// process's own memory, where the system gives huge pages (shared memory
// gets small ones, which make column-wise work such as a rotation several
// times slower); a picture the program takes moves into a shared file as
// the call returns (MoveToFile).
bool GivePixels(Picture &p, std::int32_t width, std::int32_t height) {
    p.width = width;
    p.height = height;
    if (width == 0 || height == 0) return true;
    // The same check as opening a picture makes: a size that would push the
    // system into its out-of-memory killer is refused instead.
    if (!PictureFits(width, height, 1)) return false;
    const std::uint64_t fileBytes = PictureFileBytes(width, height);
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4u;
    const std::size_t mapped = std::size_t(fileBytes + kPage);
    void *base = TakeAnon(mapped);
    if (!base) {
        base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return false;
        // The page after the last pixel stays inaccessible.
        if (mprotect(static_cast<char *>(base) + fileBytes, kPage, PROT_NONE) != 0) {
            munmap(base, mapped);
            return false;
        }
        madvise(base, std::size_t(fileBytes), MADV_HUGEPAGE);
    }
    p.map.Base = base;
    p.map.Mapped = mapped;
    p.map.Pixels = reinterpret_cast<std::uint32_t *>(static_cast<char *>(base) + (fileBytes - bytes));
    p.fd = -1;
    p.identity = 0;
    std::fill(p.map.Pixels, p.map.Pixels + std::size_t(width) * std::size_t(height), 0x00FFFFFFu);
    return true;
}

// Moves a picture's pixels from the worker's own memory into a shared file
// the program can map; false when the system refuses the file.
// The program's spare files of the call under way.
struct Spare {
    int fd = -1;
    std::uint64_t count = 0;
    bool used = false;
};
Spare gSpares[kMaxSpares];
int gSpareCount = 0;

// Maps an unused spare file of the program's that holds exactly width x
// height pixels; its index, or -1 (fd gets a descriptor of its own).
int TakeSpare(std::int32_t width, std::int32_t height, SharedPixelMapping &shared, int &fd) {
    const std::size_t count = std::size_t(width) * std::size_t(height);
    for (int i = 0; i < gSpareCount; ++i) {
        if (gSpares[i].used || gSpares[i].count != count) continue;
        std::uint64_t identity = PixelFileIdentity(gSpares[i].fd);
        if (!TakeKept(identity, count, shared) && !MapPixelFile(gSpares[i].fd, width, height, true, shared)) return -1;
        fd = dup(gSpares[i].fd);
        gSpares[i].used = true;
        return i;
    }
    return -1;
}

bool MoveToFile(Picture &p) {
    if (p.fd >= 0 || p.width == 0 || p.height == 0) return true;
    const std::size_t count = std::size_t(p.width) * std::size_t(p.height);
    SharedPixelMapping shared;
    int fd = -1;
    const int spare = TakeSpare(p.width, p.height, shared, fd);
    if (spare < 0) {
        fd = CreatePixelFile(p.width, p.height);
        if (fd < 0) return false;
        if (!MapPixelFile(fd, p.width, p.height, true, shared)) {
            close(fd);
            return false;
        }
    }
    memcpy(shared.Pixels, p.map.Pixels, count * 4);
    KeepAnon(p.map);
    p.map = shared;
    p.fd = fd;
    p.spare = spare;
    p.identity = PixelFileIdentity(fd);
    return true;
}

Picture *TakeSlot() {
    if (gMadeThisCall >= kMaxPerCall) return nullptr;
    Picture *p = &gSlots[gNextSlot];
    gNextSlot = (gNextSlot + 1) % kSlots;
    ++gMadeThisCall;
    Drop(*p);
    *p = Picture{};
    p->call = gCall;
    p->alive = true;
    return p;
}

const KartinaPictureOps &Ops();

std::int32_t OpWidth(const KartinaPicture *pic) {
    Picture *p = Live(pic);
    return p ? p->width : 0;
}
std::int32_t OpHeight(const KartinaPicture *pic) {
    Picture *p = Live(pic);
    return p ? p->height : 0;
}
std::uint32_t OpGetPixel(const KartinaPicture *pic, std::int32_t x, std::int32_t y) {
    Picture *p = Live(pic);
    if (!p || x < 0 || y < 0 || x >= p->width || y >= p->height) return KARTINA_INVALID_COLOR;
    return p->map.Pixels[std::size_t(y) * std::size_t(p->width) + std::size_t(x)];
}
void OpSetPixel(KartinaPicture *pic, std::int32_t x, std::int32_t y, std::uint32_t color) {
    Picture *p = Live(pic);
    if (!p || x < 0 || y < 0 || x >= p->width || y >= p->height) return;
    p->map.Pixels[std::size_t(y) * std::size_t(p->width) + std::size_t(x)] = color & 0x00FFFFFFu;
}
std::uint32_t *OpRow(KartinaPicture *pic, std::int32_t y) {
    Picture *p = Live(pic);
    if (!p || y < 0 || y >= p->height || p->width == 0) return nullptr;
    return p->map.Pixels + std::size_t(y) * std::size_t(p->width);
}
std::int32_t OpResize(KartinaPicture *pic, std::int32_t width, std::int32_t height) {
    Picture *p = Live(pic);
    if (!p || !SizeAllowed(width, height)) return 0;
    if (width == p->width && height == p->height) return 1;
    Picture fresh;
    if (!GivePixels(fresh, width, height)) return 0;
    const int keepW = std::min(width, p->width), keepH = std::min(height, p->height);
    for (int y = 0; y < keepH; ++y)
        memcpy(fresh.map.Pixels + std::size_t(y) * std::size_t(width),
               p->map.Pixels + std::size_t(y) * std::size_t(p->width), std::size_t(keepW) * 4);
    UnmapPixelFile(p->map);
    if (p->fd >= 0) close(p->fd);
    p->fd = -1;
    p->identity = 0;
    p->map = fresh.map;
    p->width = width;
    p->height = height;
    p->moved = true;
    return 1;
}
KartinaPicture *OpCreate(std::int32_t width, std::int32_t height) {
    if (!SizeAllowed(width, height)) return nullptr;
    Picture *p = TakeSlot();
    if (!p) return nullptr;
    p->base.ops = &Ops();
    // A spare file of the program's of this very size is made the picture at
    // once: its pages are present, and nothing is copied at the end.
    if (width > 0 && height > 0) {
        p->spare = TakeSpare(width, height, p->map, p->fd);
        if (p->spare >= 0) {
            p->width = width;
            p->height = height;
            p->identity = PixelFileIdentity(p->fd);
            std::fill(p->map.Pixels, p->map.Pixels + std::size_t(width) * std::size_t(height), 0x00FFFFFFu);
            return &p->base;
        }
    }
    if (!GivePixels(*p, width, height)) {
        Drop(*p);
        return nullptr;
    }
    return &p->base;
}
void OpDestroy(KartinaPicture *pic) {
    if (Picture *p = Live(pic)) Drop(*p);
}

const KartinaPictureOps kOps = {
    sizeof(KartinaPictureOps), OpWidth, OpHeight, OpGetPixel, OpSetPixel, OpResize, OpRow, OpCreate, OpDestroy};
const KartinaPictureOps &Ops() { return kOps; }

// ---- the module ----

void *gModule = nullptr;
// The picture reference handed to a procedure.
KartinaPicture *gReference = nullptr;

void FindModuleExtent() {
    void *symbol = dlsym(gModule, "Function_1");
    Dl_info info = {};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fbase) return;
    gModuleBegin = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    dl_iterate_phdr(
        [](dl_phdr_info *phdr, std::size_t, void *) -> int {
            if (phdr->dlpi_addr + phdr->dlpi_phdr[0].p_vaddr - phdr->dlpi_phdr[0].p_offset != gModuleBegin &&
                phdr->dlpi_addr != gModuleBegin)
                return 0;
            for (int i = 0; i < phdr->dlpi_phnum; ++i) {
                const ElfW(Phdr) &seg = phdr->dlpi_phdr[i];
                if (seg.p_type != PT_LOAD) continue;
                gModuleEnd = std::max<std::uintptr_t>(gModuleEnd, phdr->dlpi_addr + seg.p_vaddr + seg.p_memsz);
            }
            return 1;
        },
        nullptr);
}

[[noreturn]] void FailLoad(LoadFailedMessage &message) {
    Send(&message, sizeof message, nullptr, 0);
    _exit(1);
}

// Loads the module and tells its names, or why it does not load.
void Load(const char *path) {
    static LoadFailedMessage failed;
    static LoadedMessage loaded;
    GuardFailure guard;
    bool returned = RunGuarded([&] { gModule = dlopen(path, RTLD_NOW | RTLD_LOCAL); }, &guard);
    if (!returned) {
        failed.Reason = 5;
        Describe(guard, "its start-up code", failed.Why);
        FailLoad(failed);
    }
    if (!gModule) {
        const char *message = dlerror();
        failed.Reason = 1;
        CopyText(failed.Why.Text, sizeof failed.Why.Text, message ? message : "the loader refused it");
        FailLoad(failed);
    }
    FindModuleExtent();
    auto function1 = reinterpret_cast<KartinaFunction1>(dlsym(gModule, "Function_1"));
    auto function2 = reinterpret_cast<KartinaFunction2>(dlsym(gModule, "Function_2"));
    if (!function1) {
        failed.Reason = 2;
        FailLoad(failed);
    }
    std::uint32_t count = 0;
    if (!RunGuarded([&] { count = function1(); }, &guard)) {
        failed.Reason = 5;
        Describe(guard, "Function_1", failed.Why);
        FailLoad(failed);
    }
    count &= 0xFF;
    // Names past the 64th have no place in the program's table.
    count = std::min<std::uint32_t>(count, kMaxFunctions);
    if (count > 0 && !function2) {
        failed.Reason = 3;
        failed.Count = count;
        FailLoad(failed);
    }
    char during[32] = "Function_2(1)";
    bool named = true;
    returned = RunGuarded(
        [&] {
            for (std::uint32_t n = 1; n <= count; ++n) {
                snprintf(during, sizeof during, "Function_2(%u)", n);
                const char *text = function2(std::uint8_t(n));
                if (!text) {
                    named = false;
                    return;
                }
                CopyText(loaded.Names[n - 1], kNameBytes, text);
            }
        },
        &guard);
    if (!returned || !named) {
        failed.Reason = returned ? 4 : 5;
        Describe(guard, during, failed.Why);
        FailLoad(failed);
    }
    loaded.Count = count;
    for (int n = 1; n <= kMaxFunctions; ++n) {
        char name[32];
        snprintf(name, sizeof name, "Procedure_%d", n);
        if (dlsym(gModule, name)) loaded.Procedures |= std::uint64_t(1) << (n - 1);
    }
    if (!Send(&loaded, sizeof loaded, nullptr, 0)) _exit(1);
}

// ---- one call ----

// Procedure_<n>, looked up once.
KartinaProcedure Procedure(std::uint32_t n, const char *name) {
    static KartinaProcedure found[kMaxFunctions + 1];
    static bool looked[kMaxFunctions + 1];
    if (n == 0 || n > std::uint32_t(kMaxFunctions)) return nullptr;
    if (!looked[n]) {
        found[n] = reinterpret_cast<KartinaProcedure>(dlsym(gModule, name));
        looked[n] = true;
    }
    return found[n];
}

void EndCall() {
    for (Picture &p : gSlots)
        if (p.call == gCall) Drop(p);
}

// Runs one procedure and answers; false when the worker must end after it
// (a fault may have left the module's memory in any state).
bool Run(const RunMessage &request, const int *fds, int fdCount) {
    static ReturnedMessage answer;
    answer = ReturnedMessage{};
    answer.Serial = request.Serial;
    ++gCall;
    gMadeThisCall = 0;
    // The handed-in picture's file comes first when it has pixels, then the
    // program's spare files.
    const bool pictureFile = request.HasPicture && request.Width > 0 && request.Height > 0;
    int fd = pictureFile && fdCount > 0 ? fds[0] : -1;
    gSpareCount = 0;
    for (int i = pictureFile ? 1 : 0; i < fdCount; ++i) {
        const int k = gSpareCount;
        if (k < int(request.Spares) && k < kMaxSpares)
            gSpares[gSpareCount++] = Spare{fds[i], request.SpareCounts[k], false};
        else
            close(fds[i]);
    }
    Picture *handedIn = nullptr;
    if (request.HasPicture) {
        handedIn = TakeSlot();
        handedIn->base.ops = &Ops();
        handedIn->handedIn = true;
        handedIn->width = request.Width;
        handedIn->height = request.Height;
        const bool hasPixels = request.Width > 0 && request.Height > 0;
        const std::size_t count = std::size_t(request.Width) * std::size_t(request.Height);
        if (hasPixels && fd >= 0) handedIn->identity = PixelFileIdentity(fd);
        if (hasPixels && (fd < 0 || (!TakeKept(handedIn->identity, count, handedIn->map) &&
                                     !MapPixelFile(fd, request.Width, request.Height, false, handedIn->map)))) {
            answer.Why.Threw = 1;
            CopyText(answer.Why.Text, sizeof answer.Why.Text, "the picture's shared memory could not be mapped");
            Send(&answer, sizeof answer, nullptr, 0);
            EndCall();
            for (int i = 0; i < gSpareCount; ++i) close(gSpares[i].fd);
            gSpareCount = 0;
            return true;
        }
    }
    if (fd >= 0) close(fd);  // the program keeps the file; the mapping is enough here
    char name[32];
    snprintf(name, sizeof name, "Procedure_%u", request.Procedure);
    KartinaProcedure proc = Procedure(request.Procedure, name);
    // A global, so what the module stored in it is still there after a
    // jump out of a fault.
    gReference = handedIn ? &handedIn->base : nullptr;
    GuardFailure guard;
    bool returned =
        proc &&
        RunGuarded([&] { proc(request.Left, request.Top, request.Right, request.Bottom, request.Color, &gReference); },
                   &guard);
    // A child the module forked comes back here too: it must not answer.
    if (getpid() != gOwnPid) _exit(0);
    answer.Ok = returned;
    if (!proc)
        CopyText(answer.Why.Text, sizeof answer.Why.Text, "the export is missing");
    else if (!returned)
        Describe(guard, name, answer.Why);
    int sent[2];
    int sentCount = 0;
    // What the program takes back moves into shared files first.
    Picture *left = Live(gReference);
    bool filed = (!handedIn || !handedIn->alive || !handedIn->moved || MoveToFile(*handedIn)) &&
                 (!left || left == handedIn || MoveToFile(*left));
    if (!filed) {
        answer.Ok = 0;
        returned = false;
        answer.Why = Failure{};
        CopyText(answer.Why.Text, sizeof answer.Why.Text, "no memory was left for the picture it made");
        // The program then keeps the picture as it handed it in.
        if (handedIn && handedIn->moved && handedIn->fd < 0) handedIn->moved = false;
        left = nullptr;
    }
    if (handedIn) {
        answer.HandedInDestroyed = !handedIn->alive;
        answer.HandedInMoved = handedIn->alive && handedIn->moved;
        answer.HandedInWidth = handedIn->width;
        answer.HandedInHeight = handedIn->height;
        answer.HandedInSpare = answer.HandedInMoved ? handedIn->spare : -1;
        if (answer.HandedInMoved && handedIn->fd >= 0 && handedIn->spare < 0) sent[sentCount++] = handedIn->fd;
        handedIn->keepable = handedIn->alive;
    }
    if (!left) {
        answer.Reference = Returned::NotLive;
    } else if (left == handedIn) {
        answer.Reference = Returned::HandedIn;
    } else {
        answer.Reference = Returned::Made;
        answer.ReferenceWidth = left->width;
        answer.ReferenceHeight = left->height;
        answer.ReferenceSpare = left->spare;
        if (left->fd >= 0 && left->spare < 0) sent[sentCount++] = left->fd;
        left->keepable = true;
    }
    // With a thread or a child of the module's still about, private memory
    // takes the place of the pictures' before the answer (Decoy): one that
    // writes on after the call changes nothing the program took back.
    // Alone, the worker keeps the pictures the program has mapped for the
    // next call.
    const bool alone = returned && AloneAfterCall();
    if (!alone) {
        ForgetAll();
        for (SharedPixelMapping &k : gAnonKept) Decoy(k);
    }
    for (Picture &p : gSlots) {
        if (p.call != gCall) continue;
        if (!alone)
            Decoy(p.map);
        else if (!p.keepable && p.fd < 0)
            KeepAnon(p.map);
        else if (!p.keepable)
            UnmapPixelFile(p.map);
    }
    const bool told = Send(&answer, sizeof answer, sent, sentCount);
    for (Picture &p : gSlots)
        if (p.call == gCall && p.map.Mapped && p.identity != 0)
            Keep(p.identity, std::size_t(p.width) * std::size_t(p.height), p.map);
    EndCall();
    for (int i = 0; i < gSpareCount; ++i) close(gSpares[i].fd);
    gSpareCount = 0;
    if (returned) fflush(nullptr);
    return told && (returned || guard.Threw);
}

// Maps a picture's file ahead of the call that will be handed it, the way
// that call's mapping would be kept after it; only while nothing of the
// module's runs on that could write into it before the call.
void MapAhead(const MapAheadMessage &ahead, int fd) {
    const std::uint64_t identity = PixelFileIdentity(fd);
    if (identity != 0 && ahead.Width > 0 && ahead.Height > 0 && AloneAfterCall()) {
        const std::size_t count = std::size_t(ahead.Width) * std::size_t(ahead.Height);
        SharedPixelMapping map;
        if (TakeKept(identity, count, map) || MapPixelFile(fd, ahead.Width, ahead.Height, true, map))
            Keep(identity, count, map);
    }
    close(fd);
}

void Serve() {
    alignas(8) unsigned char buffer[std::max({sizeof(RunMessage), sizeof(ForgetMessage), sizeof(MapAheadMessage)})];
    for (;;) {
        int fds[kMaxFds];
        int fdCount = 0;
        ssize_t n = Receive(buffer, sizeof buffer, fds, &fdCount);
        if (n <= 0) _exit(0);  // the program has gone or closed the channel
        Kind kind;
        memcpy(&kind, buffer, sizeof kind);
        if (n == ssize_t(sizeof(RunMessage)) && kind == Kind::Run) {
            RunMessage request;
            memcpy(&request, buffer, sizeof request);
            if (!Run(request, fds, fdCount)) _exit(1);
            continue;
        }
        if (n == ssize_t(sizeof(MapAheadMessage)) && kind == Kind::MapAhead && fdCount == 1) {
            MapAheadMessage ahead;
            memcpy(&ahead, buffer, sizeof ahead);
            MapAhead(ahead, fds[0]);
            continue;
        }
        for (int i = 0; i < fdCount; ++i) close(fds[i]);
        if (n == ssize_t(sizeof(ForgetMessage)) && kind == Kind::Forget) {
            ForgetMessage forget;
            memcpy(&forget, buffer, sizeof forget);
            for (std::uint32_t i = 0; i < forget.Count && i < 16; ++i) Forget(forget.Identities[i]);
        }
    }
}

// The worker ends with the program, and holds only what it is given.
void Settle(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);  // the program ended before the line above
    // A crash here is expected now and then: no core file for it.
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    close_range(kChannelFd + 1, ~0U, 0);
    fcntl(kChannelFd, F_SETFD, FD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    gOwnPid = getpid();
    Settle(pid_t(std::strtol(argv[2], nullptr, 10)));
    Load(argv[1]);
    Serve();
}
