#include "ui/ToolbarGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

// The shapes use the pixel art's 16 x 16 grid: an outline one unit wide runs
// through pixel centres (x.5), so that at every whole scale it covers whole
// device pixels, exactly where the pixel art has its outline.
namespace {
QPen Outline(char letter = 'k', qreal width = 1.0) {
    return QPen(GlyphColour(letter), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void Fill(QPainter &p, const QPolygonF &shape, char fill, char outline = 'k') {
    p.setPen(outline ? Outline(outline) : QPen(Qt::NoPen));
    p.setBrush(GlyphColour(fill));
    p.drawPolygon(shape);
}

void Block(QPainter &p, QRectF rect, char fill) { p.fillRect(rect, GlyphColour(fill)); }

void Line(QPainter &p, QPointF from, QPointF to, char colour, qreal width = 1.0) {
    p.setPen(Outline(colour, width));
    p.drawLine(from, to);
}

void DrawFolder(QPainter &p) {
    // the back with its tab, then the front flap tilted towards the viewer
    Fill(p, QPolygonF({{0.5, 14.5}, {0.5, 4.5}, {1.5, 3.5}, {5.5, 3.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 8.0}}), 'Y');
    Fill(p, QPolygonF({{5.0, 7.5}, {15.5, 7.5}, {12.5, 14.5}, {0.5, 14.5}}), 'y');
    Line(p, {5.2, 8.5}, {13.8, 8.5}, 'w');
}

void DrawFloppy(QPainter &p) {
    Fill(p, QPolygonF({{1.5, 1.5}, {14.5, 1.5}, {14.5, 14.5}, {2.5, 14.5}, {1.5, 13.5}}), 'b');
    Fill(p, QPolygonF({{3.5, 1.5}, {12.5, 1.5}, {12.5, 7.5}, {3.5, 7.5}}), 'w');
    Line(p, {5.0, 3.5}, {11.0, 3.5}, 'G');
    Line(p, {5.0, 5.5}, {11.0, 5.5}, 'G');
    Block(p, QRectF(4, 9, 8, 5), 'g');
    Block(p, QRectF(5, 10, 2, 3), 'B');
}

void DrawUndo(QPainter &p) {
    // the ring runs anticlockwise from the top, round the left and the
    // bottom, up the right side into the arrow head
    QPainterPath ring;
    const QRectF circle(2.0, 2.0, 12.0, 12.0);
    ring.arcMoveTo(circle, 72);
    ring.arcTo(circle, 72, 302);
    p.setPen(QPen(GlyphColour('r'), 2.0, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    Fill(p, QPolygonF({{13.75, 2.5}, {16.0, 6.5}, {11.5, 6.5}}), 'r', 0);
    Block(p, QRectF(7, 4, 2, 5), 'k');
    Block(p, QRectF(7, 10, 2, 2), 'k');
}

void DrawCross(QPainter &p) {
    Line(p, {3.6, 3.6}, {12.4, 12.4}, 'k', 2.4);
    Line(p, {12.4, 3.6}, {3.6, 12.4}, 'k', 2.4);
}

void DrawMinimise(QPainter &p) { Block(p, QRectF(2, 13, 12, 2), 'k'); }
}  // namespace

// An open folder: the darker back with its tab, the bright front flap tilted
// towards the viewer with a light top edge.
const Glyph &FolderGlyph() {
    static const Glyph g = {{
                                "................",
                                "................",
                                "................",
                                ".kkkkk..........",
                                "kYYYYYYk........",
                                "kYYYYYYkkkkkkkk.",
                                "kYYYYYYYYYYYYYk.",
                                "kYYYYkkkkkkkkkkk",
                                "kYYYkwwwwwwwwwk.",
                                "kYYYkyyyyyyyyyk.",
                                "kYYkyyyyyyyyyk..",
                                "kYYkyyyyyyyyyk..",
                                "kYkyyyyyyyyyk...",
                                "kkyyyyyyyyyyk...",
                                "kkkkkkkkkkkkk...",
                                "................",
                            },
                            DrawFolder};
    return g;
}

// A floppy disk: blue body, white label with two lines at the top, grey metal
// shutter with its slot at the bottom.
const Glyph &FloppyGlyph() {
    static const Glyph g = {{
                                "................",
                                ".kkkkkkkkkkkkkk.",
                                ".kbkwwwwwwwwkbk.",
                                ".kbkwGGGGGGwkbk.",
                                ".kbkwwwwwwwwkbk.",
                                ".kbkwGGGGGGwkbk.",
                                ".kbkwwwwwwwwkbk.",
                                ".kbbkkkkkkkkbbk.",
                                ".kbbbbbbbbbbbbk.",
                                ".kbbggggggggbbk.",
                                ".kbbgBBgggggbbk.",
                                ".kbbgBBgggggbbk.",
                                ".kbbgBBgggggbbk.",
                                ".kBbggggggggbbk.",
                                "..kkkkkkkkkkkkk.",
                                "................",
                            },
                            DrawFloppy};
    return g;
}

// Undo: a red arrow running anticlockwise round a black exclamation mark,
// its head at the right pointing up.
const Glyph &UndoGlyph() {
    static const Glyph g = {{
                                "................",
                                "....rrrrrr......",
                                "...rrrr.........",
                                "..rrr........r..",
                                ".rrr...kk...rrr.",
                                ".rr....kk..rrrrr",
                                ".rr....kk....rr.",
                                ".r.....kk.....r.",
                                ".r.....kk.....r.",
                                ".rr..........rr.",
                                ".rr....kk....rr.",
                                ".rrr...kk...rrr.",
                                "..rrr......rrr..",
                                "...rrrrrrrrrr...",
                                ".....rrrrrr.....",
                                "................",
                            },
                            DrawUndo};
    return g;
}

// Close: a bold black cross in the middle.
const Glyph &CrossGlyph() {
    static const Glyph g = {{
                                "................",
                                "................",
                                "................",
                                "...kk......kk...",
                                "...kkk....kkk...",
                                "....kkk..kkk....",
                                ".....kkkkkk.....",
                                "......kkkk......",
                                "......kkkk......",
                                ".....kkkkkk.....",
                                "....kkk..kkk....",
                                "...kkk....kkk...",
                                "...kk......kk...",
                                "................",
                                "................",
                                "................",
                            },
                            DrawCross};
    return g;
}

// Minimise: a black bar along the bottom edge.
const Glyph &MinimiseGlyph() {
    static const Glyph g = {{
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "................",
                                "..kkkkkkkkkkkk..",
                                "..kkkkkkkkkkkk..",
                                "................",
                            },
                            DrawMinimise};
    return g;
}
