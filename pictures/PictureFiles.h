// Small rules shared by opening and saving pictures.
#pragma once

#include <string>

// A picture window's outer width (or height) for a picture extent: the limit
// of 3/4 of the screen extent when the picture is larger than it, else the
// picture extent plus the frame (15 across, 30 down).
int PictureWindowExtent(int pictureExtent, int screenExtent, int frame);

// Whether opening reads the file as JPEG: its extension is ".jpg" or ".jpeg"
// in any letter case. Every other name, none included, is read as BMP.
bool NamesJpegFile(const std::string &fileName);

enum class SaveFormat { Bmp, Jpeg, Unsupported };
// The format a save writes for a path that already has its extension.
SaveFormat SaveFormatOf(const std::string &path);
