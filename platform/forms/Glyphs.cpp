#include "platform/forms/Glyphs.h"

namespace {
QRgb ColourOf(char c) {
    switch (c) {
        case 'k': return qRgb(0, 0, 0);
        case 'w': return qRgb(255, 255, 255);
        case 'y': return qRgb(255, 220, 60);
        case 'Y': return qRgb(232, 176, 32);
        case 'o': return qRgb(190, 150, 20);
        case 'r': return qRgb(230, 30, 30);
        case 'R': return qRgb(150, 0, 0);
        case 'b': return qRgb(60, 90, 220);
        case 'B': return qRgb(20, 30, 120);
        case 'g': return qRgb(192, 192, 192);
        case 'G': return qRgb(110, 110, 110);
        default: return qRgba(0, 0, 0, 0);
    }
}
}  // namespace

QImage GlyphImage(const std::vector<std::string> &rows) {
    int height = int(rows.size());
    int width = 0;
    for (const auto &row : rows) width = std::max(width, int(row.size()));
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < int(rows[y].size()); ++x) image.setPixel(x, y, ColourOf(rows[y][x]));
    return image;
}
