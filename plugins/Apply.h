// Running the function named in the function list on one picture window's
// picture, with its selection and a colour.
#pragma once

#include <string>

#include "core/PictureWindow.h"

// True when the window has a file open and the list's text names something.
bool CanApply(const PictureWindow &window, const std::string &listText);
// Before the run: the undo snapshot, the busy caption and one message pump
// (the pump may change anything, so the run's arguments are read after it).
// Unless later.ShownPicture, the display image lets go of the picture's pixels
// first, so that the module writes them in place rather than into a copy.
void PrepareFunctionRun(const PictureWindow &window, const LaterUse &later);
// Runs the function listed as listText (UTF-8) on the window's slot and shows
// the result, or "Ошибка функции"; the caption goes back to the window's own.
void ApplyFunction(const PictureWindow &window, const std::string &listText, TColor colour);
// While the user looks at the picture: once the copy the next run on the
// window's picture will take is complete (core/RunCopy.h), the worker of the
// function listed as listText maps it, so the run finds its pages mapped.
void MapRunCopyAhead(const PictureWindow &window, const std::string &listText);
