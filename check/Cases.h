// The table of runs every procedure goes through: pictures of awkward and
// ordinary sizes, the kinds of selection the host hands over (and a few it
// only hands over when the user drags far outside the picture), and the
// colour as no colour and as a real one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PictureCase {
    std::string name;  // "photo 101x77"
    int32_t width, height;
    bool large;  // measured for the time per megapixel; fewer selections
    std::vector<uint32_t> pixels;
};

struct Selection {
    std::string name;  // "whole"
    int32_t left, top, right, bottom;
};

struct ColourCase {
    std::string name;
    uint32_t value;
};

struct RunCase {
    const PictureCase *picture;
    Selection selection;
    ColourCase colour;
    std::string Describe() const;  // "picture photo 101x77, selection whole (0, 0, 101, 77), colour none"
};

const std::vector<PictureCase> &Pictures();
// The selections of one picture, ordered as the host orders them.
std::vector<Selection> SelectionsFor(const PictureCase &picture);
const std::vector<ColourCase> &Colours();
std::vector<RunCase> AllRuns();

// The pixels of the selection once clipped to a picture of this size: the
// part a function may change.
struct Clip {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x0 > x1 || y0 > y1; }
    bool Contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
Clip ClipOf(const Selection &s, int32_t width, int32_t height);
