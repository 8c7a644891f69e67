// Small pixel-art pictures for the speed buttons, drawn in code.
#pragma once

#include <QImage>

#include <string>
#include <vector>

// Each string is one row; each character one pixel:
// '.' transparent, 'k' black, 'w' white, 'y' yellow, 'Y' golden yellow,
// 'o' dark yellow, 'r' red, 'R' dark red, 'b' blue, 'B' dark blue,
// 'g' grey, 'G' dark grey.
QImage GlyphImage(const std::vector<std::string> &rows);
