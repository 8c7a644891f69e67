// Which X visual the program's windows are drawn with.
//
// Qt's raster painting on X11 fills an image whose pixel layout must match
// the window's visual, and it knows only some layouts: 8-bit GrayScale and
// the usual 15/16/24/30/32-bit TrueColor masks. On a display whose default
// visual is none of them (an 8-bit PseudoColor display, the classic 256-colour
// X server) it gets no image at all: every painter stays inactive and the
// first text cursor drawn dereferences a missing paint engine and crashes.
// So before the toolkit starts, the display's visuals are read and, when the
// default one cannot be painted, the toolkit is told to use one that can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace display_visual {

// The X protocol's visual classes, with the protocol's numbers.
enum class VisualClass : std::uint8_t { StaticGray, GrayScale, StaticColor, PseudoColor, TrueColor, DirectColor };

struct Visual {
    std::uint32_t id = 0;
    int depth = 0;
    int bitsPerPixel = 0;  // of the display's pixmap format for that depth
    VisualClass visualClass = VisualClass::TrueColor;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

struct Display {
    std::string name;  // as the user gave it ($DISPLAY)
    std::uint32_t defaultVisual = 0;
    std::vector<Visual> visuals;
};

// Whether the toolkit's raster painting can draw into windows of this visual.
bool ToolkitPaints(const Visual &visual);

struct Choice {
    enum class Kind { Default, Other, None };
    Kind kind = Kind::Default;
    Visual visual;  // Other: the one to use; Default: the default visual
};

// Default when the default visual can be painted; otherwise the best visual
// that can (colour before grey, more bits before fewer); None when there is
// no such visual.
Choice Choose(const Display &display);

// The default screen's visuals, or nothing when no X display can be reached
// (then the toolkit reports that itself).
std::optional<Display> Query(const std::string &name);

// "8-bit PseudoColor": how a visual is named to the user.
std::string Describe(const Visual &visual);

// Whether the toolkit may run on X11: an X display is set, and X11 is among
// the platforms asked for (or none is asked for).
bool ToolkitUsesX11();

// The visual to ask the toolkit for (its "-visual" option) before it starts,
// when it will draw on X11 and cannot paint the display's default visual.
// When it can paint none of the display's visuals, says so on standard error
// and in a box that the X toolkit's message program draws, and ends the
// program with status 1.
std::optional<Visual> VisualForToolkit(const std::string &programTitle);

// Fills the colour map of the toolkit's windows with a grey ramp when they
// use a GrayScale visual: the toolkit writes grey levels 0..255 as pixel
// values, and a new colour map of that class holds no colours yet. Call once
// the toolkit's application object exists.
void PrepareGreyColourMap(const Visual &visual);

}  // namespace display_visual
