#include "ToolbarGlyphs.h"

const std::vector<std::string> &FolderGlyph() {
    static const std::vector<std::string> g = {
        "................",
        "................",
        "................",
        ".kkkkk..........",
        "kyyyyyk.........",
        "kyyyyyykkkkkkk..",
        "kyyyyyyyyyyyyk..",
        "kyyykkkkkkkkkkkk",
        "kyykyyyyyyyyyyyk",
        "kyykyyyyyyyyyok.",
        "kykyyyyyyyyyyok.",
        "kykyyyyyyyyyok..",
        "kkyyyyyyyyyyok..",
        "kkoooooooooook..",
        "kkkkkkkkkkkkk...",
        "................",
    };
    return g;
}

const std::vector<std::string> &FloppyGlyph() {
    static const std::vector<std::string> g = {
        "................",
        ".kkkkkkkkkkkkkk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBBkkkkkkkkBBk.",
        ".kBBBBBBBBBBBBk.",
        ".kBBkkkkkkkkBBk.",
        ".kBBkggggkGkBBk.",
        ".kBBkggggkGkBBk.",
        ".kBBkggggkGkBBk.",
        "..kBkkkkkkkkBBk.",
        "...kkkkkkkkkkkk.",
        "................",
    };
    return g;
}

const std::vector<std::string> &UndoGlyph() {
    static const std::vector<std::string> g = {
        "................",
        ".....rrrrrr.....",
        "...rrr....rrr...",
        "..rr........rr..",
        "..r....kk....r..",
        ".rr....kk....rr.",
        ".r.....kk.....r.",
        ".r.....kk.....r.",
        ".r.....kk.....r.",
        ".r.....kk.....r.",
        ".rr..........rr.",
        "..r....kk...rrrr",
        "..rr...kk....rr.",
        "...rrr.......r..",
        ".....rrrrr......",
        "................",
    };
    return g;
}

const std::vector<std::string> &CrossGlyph() {
    static const std::vector<std::string> g = {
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
        "................",
    };
    return g;
}

const std::vector<std::string> &MinimiseGlyph() {
    static const std::vector<std::string> g = {
        "................", "................", "................", "................",
        "................", "................", "................", "................",
        "................", "................", "................", "................",
        "................", "..kkkkkkkkkkkk..", "..kkkkkkkkkkkk..", "................",
    };
    return g;
}
