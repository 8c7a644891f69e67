// JPEG files made by libjpeg itself for the tests, and a look at their
// headers.
#pragma once

#include <cstdint>
#include <vector>

#include "fixtures/ReferenceJpeg.h"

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
