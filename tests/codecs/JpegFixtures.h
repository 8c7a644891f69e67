// JPEG files made by libjpeg itself for the tests, and a look at their
// headers.
#pragma once

#include <cstdint>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

struct JpegSpec {
    int width = 16;
    int height = 16;
    // What the samples hold: JCS_RGB (3 a pixel), JCS_GRAYSCALE (1) or JCS_CMYK (4).
    J_COLOR_SPACE input = JCS_RGB;
    // The colour space stored in the file; JCS_UNKNOWN keeps the library's default.
    J_COLOR_SPACE stored = JCS_UNKNOWN;
    bool progressive = false;
    int quality = 95;
    bool adobeMarker = true;  // only matters for CMYK/YCCK files
};

int ComponentsOf(J_COLOR_SPACE space);
std::vector<std::uint8_t> CompressJpeg(const JpegSpec &shape, const std::vector<std::uint8_t> &samples);

// Smooth gradients with some texture: compresses like a photograph.
std::vector<std::uint8_t> PhotoLikeRgb(int width, int height);

// libjpeg's own decode with its default RGB output and block smoothing on,
// as 0x00BBGGRR pixels; warnings ignored.
std::vector<std::uint32_t> DecodeWithLibjpeg(const std::vector<std::uint8_t> &bytes);

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool progressive = false;
    bool jfif = false;
    int jfifMajor = 0, jfifMinor = 0, densityUnit = -1, xDensity = 0, yDensity = 0;
    int hSampling[3] = {}, vSampling[3] = {};
    bool arithmetic = false;
    bool baselineMarker = false;  // an SOF0 marker
    unsigned restartInterval = 0;
};
JpegHeader InspectJpeg(const std::vector<std::uint8_t> &bytes);
