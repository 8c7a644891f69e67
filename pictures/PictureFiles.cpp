/*
 * Sorts file names by their text alone.
 */
#include "pictures/PictureFiles.h"

#include "platform/system/SysUtils.h"

bool NamesStandardStream(const std::string &fileName) {
    // Searching back from position 0 tests only the prefix: "-.jpg" passes, "-./a.jpg" fails on
    // its slash.
    return fileName == "-" || (fileName.rfind("-.", 0) == 0 && fileName.find('/') == std::string::npos);
}

bool NamesJpegFile(const std::string &fileName) {
    std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
    return ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif";
}
