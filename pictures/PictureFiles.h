// The small rules of picture file names that opening and saving share.
#pragma once

#include <string>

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
