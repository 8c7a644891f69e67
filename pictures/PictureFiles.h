// Opening a picture file into a picture window and saving what a picture
// window shows, with the small rules both share.
#pragma once

#include <string>

#include "core/PictureWindow.h"
#include "platform/forms/Dialogs.h"

// Asks for a file with the open dialog and reads it into the window's slot,
// builds the window's display image from it, sizes and shows the window. A
// JPEG is turned upright and converted to sRGB, and its metadata kept in the
// slot for a JPEG save. Errors of the readers are not caught: they end the
// open with the window, its slot and its display image as they were. True
// when the picture was read (the dialog's FileName names it). With
// moduleMemory, a large picture is read into memory a module's worker maps
// (a function run on it follows).
bool OpenPicture(TOpenPictureDialog &dialog, const PictureWindow &window, bool moduleMemory = false);
// Asks for a name with the save dialog and writes the window's display image,
// without the marks drawn over the picture (outline, rubber band, preview),
// there as BMP or JPEG; a JPEG gets the slot's metadata. True when it was
// written (the dialog's FileName, with the extension added, names the file).
bool SavePicture(TSavePictureDialog &dialog, const PictureWindow &window);

// A picture window's outer width (or height) for a picture extent: the limit
// of 3/4 of the screen extent when the picture is larger than it, else the
// picture extent plus the frame (15 across, 30 down).
int PictureWindowExtent(int pictureExtent, int screenExtent, int frame);

// Whether a name is a JPEG's, for opening and saving: its extension is
// ".jpg", ".jpeg", ".jpe" or ".jfif" (the names the desktop gives JPEG files)
// in any letter case. Every other name, none included, is read as BMP.
bool NamesJpegFile(const std::string &fileName);

// Whether a name stands for a standard stream rather than a file: "-" alone
// or followed by an extension, with no folder ("-.jpg", "-.bmp"). Opening
// such a name reads standard input, saving writes standard output; the
// extension decides the format as it does for a file. The program's file
// dialogs always give a full path, so only the batch tool, which hands the
// dialogs its names as typed, ever passes one.
bool NamesStandardStream(const std::string &fileName);

enum class SaveFormat { Bmp, Jpeg, Unsupported };
// The format a save writes for a path that already has its extension.
SaveFormat SaveFormatOf(const std::string &path);
