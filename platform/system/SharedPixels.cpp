/*
 * Makes memory files of whole pages and maps them so that the pixels end exactly where an
 * inaccessible page begins. Creation fixes the size with seals, and mapping refuses a file without
 * them or of another size. The descriptor stays the caller's to close, while a mapping lasts until
 * UnmapPixelFile.
 */
#include "platform/system/SharedPixels.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/WorkerProtocol.h"

int CreatePixelFile(std::int64_t width, std::int64_t height) {
    int fd = memfd_create("kartina-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const std::uint64_t bytes = worker::PictureFileBytes(width, height);
    // The size is set first, since the grow seal would refuse it afterwards; F_SEAL_SEAL keeps
    // further seals from being added.
    if (ftruncate(fd, off_t(bytes)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool MapPixelFile(int fd, std::int64_t width, std::int64_t height, bool populate, SharedPixelMapping &out) {
    out = SharedPixelMapping{};
    const std::uint64_t fileBytes = worker::PictureFileBytes(width, height);
    struct stat st = {};
    if (fileBytes == 0 || fstat(fd, &st) != 0 || std::uint64_t(st.st_size) != fileBytes) return false;
    // The seals say the file keeps its size for good: a mapping of it can
    // never fault for a page that went away.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) return false;
    const std::size_t mapped = std::size_t(fileBytes + worker::kPage);
    // Reserves room for the file and one more page in one piece; the file then replaces all but
    // that last page, which stays inaccessible.
    void *base = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return false;
    void *file = mmap(base, std::size_t(fileBytes), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_FIXED | (populate ? MAP_POPULATE : 0), fd, 0);
    if (file == MAP_FAILED) {
        munmap(base, mapped);
        return false;
    }
    // For 100 x 50 pixels, 20000 bytes lie in a 20480-byte file, so Pixels starts 480 bytes in.
    const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 4u;
    out.Base = base;
    out.Mapped = mapped;
    out.Pixels = reinterpret_cast<std::uint32_t *>(static_cast<char *>(base) + (fileBytes - pixelBytes));
    return true;
}

void UnmapPixelFile(SharedPixelMapping &mapping) {
    if (mapping.Mapped) munmap(mapping.Base, mapping.Mapped);
    // Cleared so that a second call does nothing.
    mapping = SharedPixelMapping{};
}

std::uint64_t PixelFileIdentity(int fd) {
    struct stat st = {};
    return fstat(fd, &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}
