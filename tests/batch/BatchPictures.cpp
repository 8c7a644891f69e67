/*
 * Supplies the batch tests with pictures and text helpers. A colour function of (x, y) serves both
 * sides of a check: WritePicture draws the input from it, and ExpectPixels compares the tool's
 * output with it or with its Inverted form.
 */
#include "tests/batch/BatchPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

// Red sits in the low byte: Rgb(10, 20, 100) is 0x64140A. Nothing is masked, so each part must be
// 0 to 255.
TColor Rgb(int r, int g, int b) { return TColor(r) | TColor(g) << 8 | TColor(b) << 16; }
// The mask keeps the top byte zero: 0x64140A becomes 0x9BEBF5.
TColor Inverted(TColor c) { return ~c & 0x00FFFFFFu; }
// Parts stay within a byte up to 9 by 6 pixels.
TColor Pattern(int x, int y) { return Rgb(10 + 30 * x, 20 + 40 * y, 100 + x * y); }

void WritePicture(const std::string &path, int width, int height, const std::function<TColor(int, int)> &f) {
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, f(x, y));
    picture.SaveToFile(path);
}

void ExpectPixels(const std::string &path, int width, int height, const std::function<TColor(int, int)> &expected) {
    TBitmap written;
    written.LoadFromFile(path);
    // Sizes come first, so the loop reads no pixel outside a smaller picture.
    ASSERT_EQ(written.Width(), width);
    ASSERT_EQ(written.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(written.Pixel(x, y), expected(x, y)) << "at (" << x << ", " << y << ")";
}

bool Contains(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Replace(std::string text, const std::string &what, const std::string &with) {
    // The search resumes after the inserted text, so a replacement containing what is not replaced
    // again; what must not be empty.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string ReadFile(const std::string &path) {
    // A file that cannot be opened reads as "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
