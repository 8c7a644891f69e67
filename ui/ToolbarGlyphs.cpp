#include "ui/ToolbarGlyphs.h"

// An open folder: the darker back with its tab, the bright front flap tilted
// towards the viewer with a light top edge.
const std::vector<std::string> &FolderGlyph() {
    static const std::vector<std::string> g = {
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
    };
    return g;
}

// A floppy disk: blue body, white label with two lines at the top, grey metal
// shutter with its slot at the bottom.
const std::vector<std::string> &FloppyGlyph() {
    static const std::vector<std::string> g = {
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
    };
    return g;
}

// Undo: a red arrow running anticlockwise round a black exclamation mark,
// its head at the right pointing up.
const std::vector<std::string> &UndoGlyph() {
    static const std::vector<std::string> g = {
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
    };
    return g;
}

// Close: a bold black cross in the middle.
const std::vector<std::string> &CrossGlyph() {
    static const std::vector<std::string> g = {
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
    };
    return g;
}

// Minimise: a black bar along the bottom edge.
const std::vector<std::string> &MinimiseGlyph() {
    static const std::vector<std::string> g = {
        "................", "................", "................", "................",
        "................", "................", "................", "................",
        "................", "................", "................", "................",
        "................", "..kkkkkkkkkkkk..", "..kkkkkkkkkkkk..", "................",
    };
    return g;
}
