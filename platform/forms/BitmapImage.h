// A part of a picture as the toolkit's image, for showing it on screen.
#pragma once

#include <QImage>
#include <QRect>

#include "platform/graphics/Graphics.h"

// A pixel, 0x00BBGGRR, as the toolkit's opaque 0xAARRGGBB.
inline QRgb ToQRgb(TColor c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The pixels of area (which lies inside the picture), 0x00BBGGRR turned into
// opaque 0xAARRGGBB.
QImage ToQImage(const TBitmap &picture, const QRect &area);
