// Small pictures for the speed buttons, drawn in code: pixel art for the
// designed 16 x 16 pixels, and the same picture as shapes for every other
// size, so that a desktop scaled by 2 (or 1.5) shows them sharp instead of
// blown-up pixels.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

class QPainter;

// Palette letters, one a pixel:
// '.' transparent, 'k' black, 'w' white, 'y' yellow, 'Y' golden yellow,
// 'o' dark yellow, 'r' red, 'R' dark red, 'b' blue, 'B' dark blue,
// 'g' grey, 'G' dark grey.
QColor GlyphColour(char letter);

struct Glyph {
    std::vector<std::string> pixels;         // 16 rows of 16 palette letters
    std::function<void(QPainter &)> shapes;  // the same picture on a 16 x 16 canvas
};

// The pixel art as an image, one pixel a letter.
QImage GlyphImage(const std::vector<std::string> &rows);

// The glyph drawn into a square of the given side in device pixels: its
// pixel art at 16, its shapes at every other side.
QImage GlyphImage(const Glyph &glyph, int side);

// An icon that draws the glyph afresh at the size and scale it is shown at.
QIcon GlyphIcon(const Glyph &glyph);
