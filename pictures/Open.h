// Opening a picture file into a picture window.
#pragma once

#include "core/PictureWindow.h"
#include "platform/forms/Dialogs.h"

// Asks for a file with the open dialog and reads it into the window's slot,
// builds the window's display image from it, sizes and shows the window. A
// JPEG is turned upright and converted to sRGB, and its metadata kept in the
// slot for a JPEG save. Errors of the readers are not caught: they end the
// open with the window, its slot and its display image as they were. True
// when the picture was read (the dialog's FileName names it).
// With moduleMemory, a large picture is read into memory a module's worker
// maps (a function run on it follows).
bool OpenPicture(TOpenPictureDialog &dialog, const PictureWindow &window, bool moduleMemory = false);

// A picture window's outer width (or height) for a picture extent: the limit
// of 3/4 of the screen extent when the picture is larger than it, else the
// picture extent plus the frame (15 across, 30 down).
int PictureWindowExtent(int pictureExtent, int screenExtent, int frame);
