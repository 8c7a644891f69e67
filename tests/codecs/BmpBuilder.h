// Builds BMP files byte by byte, so each test states exactly the header it
// needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

inline void AppendU16(std::vector<std::uint8_t> &out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void AppendU32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

struct BmpFile {
    std::string magic = "BM";
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    // Written after a 40-byte header, inside a header of 52 bytes or more.
    std::vector<std::uint32_t> masks;
    std::vector<TColor> palette;  // B, G, R (and 0 after a Windows header)
    std::vector<std::uint8_t> pixels;

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> info;
        if (headerSize == 12) {
            AppendU32(info, 12);
            AppendU16(info, std::uint32_t(width));
            AppendU16(info, std::uint32_t(height));
            AppendU16(info, planes);
            AppendU16(info, bitCount);
        } else {
            AppendU32(info, headerSize);
            AppendU32(info, std::uint32_t(width));
            AppendU32(info, std::uint32_t(height));
            AppendU16(info, planes);
            AppendU16(info, bitCount);
            AppendU32(info, compression);
            AppendU32(info, sizeImage);
            AppendU32(info, 2835);
            AppendU32(info, 2835);
            AppendU32(info, colorsUsed);
            AppendU32(info, 0);
            if (headerSize >= 52)
                for (std::uint32_t m : masks) AppendU32(info, m);
            info.resize(headerSize > (16u << 20) ? 40 : headerSize);  // huge sizes: the file just ends
        }
        if (headerSize < 52)
            for (std::uint32_t m : masks) AppendU32(info, m);
        for (TColor c : palette) {
            info.push_back(std::uint8_t(GetBValue(c)));
            info.push_back(std::uint8_t(GetGValue(c)));
            info.push_back(std::uint8_t(GetRValue(c)));
            if (headerSize != 12) info.push_back(0);
        }
        std::vector<std::uint8_t> out;
        out.push_back(std::uint8_t(magic[0]));
        out.push_back(std::uint8_t(magic[1]));
        AppendU32(out, std::uint32_t(14 + info.size() + pixels.size()));
        AppendU32(out, 0);
        AppendU32(out, std::uint32_t(14 + info.size()));
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

// Packs stored rows (first row first, as in the file) of `bits` bits a pixel,
// each row padded to 4 bytes. Values are palette indexes for 1 to 8 bits, raw
// 16- and 32-bit words, and 0x00BBGGRR colours for 24 bits.
inline std::vector<std::uint8_t> PackRows(int bits, const std::vector<std::vector<std::uint32_t>> &rows) {
    std::vector<std::uint8_t> out;
    for (const auto &row : rows) {
        std::vector<std::uint8_t> bytes;
        if (bits < 8) {
            bytes.assign((row.size() * bits + 7) / 8, 0);
            for (std::size_t x = 0; x < row.size(); ++x) {
                std::size_t bit = x * bits;
                bytes[bit / 8] |= std::uint8_t(row[x] << (8 - bits - bit % 8));
            }
        } else {
            for (std::uint32_t v : row) {
                if (bits == 8) bytes.push_back(std::uint8_t(v));
                if (bits == 16) AppendU16(bytes, v);
                if (bits == 24) {
                    bytes.push_back(std::uint8_t(GetBValue(v)));
                    bytes.push_back(std::uint8_t(GetGValue(v)));
                    bytes.push_back(std::uint8_t(GetRValue(v)));
                }
                if (bits == 32) AppendU32(bytes, v);
            }
        }
        while (bytes.size() % 4) bytes.push_back(0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}
