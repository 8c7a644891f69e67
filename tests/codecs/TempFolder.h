// The codec tests' temporary folder and whole-file helpers.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

using TempFolder = TempDir;

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    // Truncation drops what an earlier file of that name held, so a shorter second write leaves no
    // old tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector, the same result as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
