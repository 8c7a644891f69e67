// Saving what a picture window shows.
#pragma once

#include <string>

#include "core/PictureWindow.h"
#include "platform/forms/Dialogs.h"

// Asks for a name with the save dialog and writes the window's display image,
// without the marks drawn over the picture (outline, rubber band, preview),
// there as BMP or JPEG; a JPEG gets the slot's metadata. True when it was
// written (the dialog's FileName, with the extension added, names the file).
bool SavePicture(TSavePictureDialog &dialog, const PictureWindow &window);

enum class SaveFormat { Bmp, Jpeg, Unsupported };
// The format a save writes for a path that already has its extension.
SaveFormat SaveFormatOf(const std::string &path);
