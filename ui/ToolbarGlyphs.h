// The pictures of the toolbar's speed buttons, 16 x 16 pixel art (see Glyphs.h).
#pragma once

#include <string>
#include <vector>

const std::vector<std::string> &FolderGlyph();    // yellow folder: open
const std::vector<std::string> &FloppyGlyph();    // floppy disk: save
const std::vector<std::string> &UndoGlyph();      // red circular arrow around a black exclamation mark
const std::vector<std::string> &CrossGlyph();     // black cross: close
const std::vector<std::string> &MinimiseGlyph();  // black bar at the bottom edge: minimise
