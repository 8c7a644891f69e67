// The pictures of the toolbar's speed buttons: 16 x 16 pixel art, and the
// same pictures as shapes for scaled desktops (see Glyphs.h).
#pragma once

#include "platform/forms/Glyphs.h"

const Glyph &FolderGlyph();    // yellow folder: open
const Glyph &FloppyGlyph();    // floppy disk: save
const Glyph &UndoGlyph();      // red circular arrow around a black exclamation mark
const Glyph &CrossGlyph();     // black cross: close
const Glyph &MinimiseGlyph();  // black bar at the bottom edge: minimise
