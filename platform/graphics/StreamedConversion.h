// Converting a file from one format to the other row by row, for a tool
// that needs nothing of the picture but the new file: each row is read and
// written once, the file I/O runs on a thread of its own meanwhile, and the
// picture is never held whole.
//
// Each gives the very file that opening the source (TBitmap::LoadFromFile or
// TJPEGImage::DrawTo) and saving the picture (SaveToFile) would, or does
// nothing: false means the target is as it was and no temporary file is left,
// for the caller to take the ordinary way, which meets the same error again
// where one was the reason. That is so for a source only the ordinary way
// reads the same (a JPEG to turn upright, to convert from a colour profile or
// to quantise, a grey or four-component one; a bitmap other than
// uncompressed 24 bits, or one whose pixel data end early), for a target
// rewritten in place, and for any failure.
#pragma once

#include <string>

// displayBitsPerPixel is the display's depth the open would decode for: at
// 8 bits or fewer an open quantises, which the stream does not, so it refuses.
bool StreamJpegToBmp(const std::string &jpegFile, const std::string &bmpFile, int displayBitsPerPixel = 24) noexcept;
bool StreamBmpToJpeg(const std::string &bmpFile, const std::string &jpegFile) noexcept;
