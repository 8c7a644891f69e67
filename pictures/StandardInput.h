// Reading a picture file's bytes from a stream (standard input) within the
// bounds that a file of that picture has.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of a BMP (or, with jpeg, a JPEG) from fd: the header is read
// first and the picture it declares must fit in memory (EOutOfMemory) before
// the rest is read, and no more is read than a file of that picture could
// need. A stream that does not begin as such a file is read no further than
// its first piece; the reader then refuses it. EReadError when reading fails.
std::vector<std::uint8_t> ReadPictureStream(int fd, bool jpeg);
