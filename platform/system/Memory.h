// How much memory the process may still take, and the check a picture's size
// read from a file must pass before anything is built for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Bytes the process can still take without pushing the system into its
// out-of-memory killer: MemAvailable of /proc/meminfo, lowered to what the
// process's control group still allows (cgroup v2 memory.max less
// memory.current, or the v1 limit less usage) and to what its address-space
// limit (RLIMIT_AS) leaves of its mappings. Empty when nothing can be read.
std::optional<std::uint64_t> AvailableMemory();

// A test seam that is linked, not set: the program's definition (weak, in
// Memory.cpp) gives no figure, so AvailableMemory reads the system's; a test
// binary that defines it gives its own (true, with the bytes) instead.
namespace memory_seam {
bool AvailableMemoryInstead(std::uint64_t &bytes);
}

// The bytes of `copies` pictures of width x height at 4 bytes a pixel.
std::uint64_t PictureBytes(std::int64_t width, std::int64_t height, int copies);

// Whether `copies` pictures of width x height fit in the available memory
// (true when the figure cannot be read: then the allocation decides).
bool PictureFits(std::int64_t width, std::int64_t height, int copies);

// Throws EOutOfMemory "Out of memory" when PictureFits is false.
void EnsurePictureFits(std::int64_t width, std::int64_t height, int copies);

// The same check for any large block of memory, before it is taken: the
// kernel would not refuse it but end the process once it is touched.
bool BlockFits(std::uint64_t bytes);
void EnsureBlockFits(std::uint64_t bytes);
