// Pixel memory that two processes map at once: the program and a module's
// worker. A picture's pixels lie in a memory file (memfd) whose size is sealed,
// so neither side can shrink it under the other's mapping; each side maps it
// with an inaccessible page right after the last pixel.
#pragma once

#include <cstddef>
#include <cstdint>

struct SharedPixelMapping {
    void *Base = nullptr;    // the whole mapping, guard page included
    std::size_t Mapped = 0;  // 0: nothing mapped
    std::uint32_t *Pixels = nullptr;
};

// A new memory file for width x height pixels, all zero bytes; -1 when the
// system refuses it (errno says why).
int CreatePixelFile(std::int64_t width, std::int64_t height);

// Maps a pixel file made by CreatePixelFile for width x height pixels. With
// populate, the pages are made present at once (one system call rather than
// a fault a page). False when the file is not that large or the mapping fails.
bool MapPixelFile(int fd, std::int64_t width, std::int64_t height, bool populate, SharedPixelMapping &out);
void UnmapPixelFile(SharedPixelMapping &mapping);

// The file's identity (its inode), the same in every process that has it.
std::uint64_t PixelFileIdentity(int fd);

// The program no longer has the pixel file of that identity: the workers that
// keep a mapping of it let it go (defined with the workers, Library.cpp).
void PixelFileGone(std::uint64_t identity);
