// Reading Windows bitmaps (BMP), from memory (DecodeBmp) or from a file in
// pieces (LoadBmpFile: the headers from where they lie, the pixel data
// through a small buffer).
//
// Reading takes: the 12-byte core header (3-byte colour entries) and Windows
// information headers of 40 bytes or more (longer ones, V4 and V5, are read
// whole and their colour masks used); depths 1, 4 and 8 with a colour table
// of biClrUsed entries or the full table; 16 and 32 bits with bit-field masks
// (after a 40-byte header or inside a longer one) or the 5-5-5 / 8-8-8
// defaults; 24 bits; RLE8 and RLE4; bottom-up and top-down rows.
// Palette pictures are expanded to true colour.
//
// Errors (thrown as the platform's exceptions):
//   EReadError     "Stream read error"         the data end inside the file
//                  header, the information header, the masks or the table
//   EInvalidGraphic "Bitmap image is not valid" no "BM", planes not 1, or a
//                  variant outside the list above
//   EOutOfMemory   "Out of memory"             a picture too large to hold;
//                  decided from the header before anything is allocated
//
// Empty input gives an empty 0x0 picture. Pixel data that end early leave
// the rows they do not cover white; pixels that run-length data skip are
// white too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"

class ReadableFile;

void DecodeBmp(const std::uint8_t *data, std::size_t size, TBitmap &out);
// The same from a file (TBitmap::LoadFromFile); EFOpenError when it cannot
// be opened.
void LoadBmpFile(const std::string &fileName, TBitmap &out);

// Where the rows of an uncompressed 24-bit bitmap lie in its file, for a
// conversion that reads each row once instead of holding the picture.
struct Bmp24Rows {
    int width = 0;
    int height = 0;
    bool topDown = false;
    std::uint64_t offset = 0;  // of the first stored row
    std::uint64_t stride = 0;  // bytes from one stored row to the next
};
// True, with the rows, when the file is an uncompressed 24-bit bitmap of at
// least one pixel whose pixel data are all there; false for every other
// bitmap. Its headers are checked as LoadBmpFile checks them, with the same
// errors thrown.
bool FindBmp24Rows(const ReadableFile &file, Bmp24Rows &rows);
