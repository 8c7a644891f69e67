/*
 * Turns a picture, given as rows of letters or as shapes on a 16 x 16 canvas, into images and into
 * an icon. A glyph reaches the screen through GlyphIcon, whose engine keeps a copy of it and, at
 * each request, works out a side in device pixels and has GlyphImage draw that size. Nothing is
 * cached here between requests.
 */
#include "platform/forms/Glyphs.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

QColor GlyphColour(char letter) {
    switch (letter) {
        case 'k': return QColor(0, 0, 0);
        case 'w': return QColor(255, 255, 255);
        case 'y': return QColor(255, 220, 60);
        case 'Y': return QColor(232, 176, 32);
        case 'o': return QColor(190, 150, 20);
        case 'r': return QColor(230, 30, 30);
        case 'R': return QColor(150, 0, 0);
        case 'b': return QColor(60, 90, 220);
        case 'B': return QColor(20, 30, 120);
        case 'g': return QColor(192, 192, 192);
        case 'G': return QColor(110, 110, 110);
        // The dot ends here, and so does a letter outside the palette: it leaves a transparent
        // pixel, not an error.
        default: return QColor(0, 0, 0, 0);
    }
}

QImage GlyphImage(const std::vector<std::string> &rows) {
    int height = int(rows.size());
    int width = 0;
    for (const auto &row : rows) width = std::max(width, int(row.size()));
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Rows may differ in length, and the right end of a shorter
    // one is never written below, so it relies on this fill.
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < int(rows[y].size()); ++x) image.setPixel(x, y, GlyphColour(rows[y][x]).rgba());
    return image;
}

QImage GlyphImage(const Glyph &glyph, int side) {
    // Without shapes the letters serve every side. By default scaled() repeats or drops whole
    // pixels, so at 32 each letter of a 16 x 16 glyph becomes a 2 x 2 block.
    if (side == 16 || !glyph.shapes) {
        QImage art = GlyphImage(glyph.pixels);
        return side == 16 ? art : art.scaled(side, side);
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At side 24 the factor is 1.5, so an edge drawn at x = 8 lands at pixel 12.
    painter.scale(side / 16.0, side / 16.0);
    glyph.shapes(painter);
    // The painter has to let go of the image before it is converted to the format the letters also
    // give.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

namespace {
// Qt asks the engine for the device pixels it needs (32 x 32 for a 16 x 16
// icon at scale 2), so every scale gets a picture drawn for it.
class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(Glyph glyph) : glyph_(std::move(glyph)) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        // The shorter side decides: a request for 32 x 20 gives a 20 x 20 picture.
        QPixmap pixmap = QPixmap::fromImage(GlyphImage(glyph_, std::min(size.width(), size.height())));
        // the style's greyed look for a disabled button, as for any icon
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = QApplication::palette();
            QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            // A style may generate nothing; the plain picture is then used.
            if (!generated.isNull()) return generated;
        }
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The rectangle is in logical units: 16 x 16 at scale 2 asks for 32 x 32 device pixels,
        // which are drawn back into the same rectangle.
        QPixmap picture = pixmap(rect.size() * scale, mode, state);
        picture.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, picture);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(16, 16)}; }

    QIconEngine *clone() const override { return new GlyphIconEngine(glyph_); }

private:
    Glyph glyph_;
};
}  // namespace

// The icon takes ownership of the engine.
QIcon GlyphIcon(const Glyph &glyph) { return QIcon(new GlyphIconEngine(glyph)); }
