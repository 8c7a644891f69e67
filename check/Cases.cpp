#include "check/Cases.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sdk/kartina_module.h"

namespace {

uint32_t Rgb(int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(r) | c(g) << 8 | c(b) << 16;
}

// Neighbours differ in every channel, so a pixel that moves is seen.
std::vector<uint32_t> Distinct(int32_t width, int32_t height) {
    std::vector<uint32_t> p(std::size_t(width) * std::size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p[std::size_t(y) * width + x] =
                Rgb((x * 37 + y * 3 + 11) % 256, (y * 53 + x * 7 + 5) % 256, (x * 13 + y * 29) * 5 % 256);
    return p;
}

// Smooth gradients with a little noise and a hard edge, as photographs have.
std::vector<uint32_t> PhotoLike(int32_t width, int32_t height) {
    std::vector<uint32_t> p(std::size_t(width) * std::size_t(height));
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int(noise >> 28) - 8;
            const double u = double(x) / std::max(width, 1), v = double(y) / std::max(height, 1);
            const bool edge = x > width / 3 && y > height / 2;
            p[std::size_t(y) * width + x] = Rgb(int(200 * u) + n + (edge ? 40 : 0), int(60 + 150 * v) + n,
                                                int(120 + 100 * std::sin(6 * u * v)) + n);
        }
    return p;
}

PictureCase Small(std::string name, int32_t width, int32_t height) {
    return {std::move(name), width, height, false, Distinct(width, height)};
}

std::string Number(int32_t v) { return std::to_string(v); }

}  // namespace

std::string RunCase::Describe() const {
    const Selection &s = selection;
    return "picture " + picture->name + ", selection " + s.name + " (" + Number(s.left) + ", " + Number(s.top) + ", " +
           Number(s.right) + ", " + Number(s.bottom) + "), colour " + colour.name;
}

const std::vector<PictureCase> &Pictures() {
    static const std::vector<PictureCase> pictures = [] {
        std::vector<PictureCase> p;
        p.push_back(Small("empty 0x0", 0, 0));
        p.push_back(Small("1x1", 1, 1));
        p.push_back(Small("one column 1x37", 1, 37));
        p.push_back(Small("one row 37x1", 37, 1));
        p.push_back({"photo 101x77", 101, 77, false, PhotoLike(101, 77)});
        p.push_back({"large 1920x1080", 1920, 1080, true, PhotoLike(1920, 1080)});
        return p;
    }();
    return pictures;
}

std::vector<Selection> SelectionsFor(const PictureCase &picture) {
    const int32_t w = picture.width, h = picture.height;
    const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
    std::vector<Selection> all = {
        {"whole", 0, 0, w, h},  // one past the last column and row, as opening a file selects it
        {"inside", w / 4, h / 4, w * 3 / 4, h * 3 / 4},
        {"partly outside", -3, h / 2, w + 4, h + 6},
        {"huge corners", least, least, most, most},
        {"wholly outside right", w + 1, 0, w + 9, h},
        {"wholly outside above", -9, -9, -1, -1},
        {"negative corners", -1000000, -1000000, w / 2, h / 2},
        {"single pixel", w / 2, h / 2, w / 2, h / 2},
        // A drag from the bottom right up to the middle: the host orders the corners.
        {"dragged backwards", w / 2, h / 2, w - 1, h - 1},
    };
    // The large picture is there for the time it takes and for sizes that
    // overflow: the kinds of selection that cost a whole pass.
    if (picture.large) all.resize(4);
    return all;
}

const std::vector<ColourCase> &Colours() {
    static const std::vector<ColourCase> colours = {{"none", KARTINA_NO_COLOR}, {"0x00336699", 0x00336699u}};
    return colours;
}

std::vector<RunCase> AllRuns() {
    std::vector<RunCase> runs;
    for (const PictureCase &picture : Pictures())
        for (const Selection &selection : SelectionsFor(picture))
            for (const ColourCase &colour : Colours()) runs.push_back({&picture, selection, colour});
    return runs;
}

Clip ClipOf(const Selection &s, int32_t width, int32_t height) {
    return {std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, width - 1), std::min(s.bottom, height - 1)};
}
