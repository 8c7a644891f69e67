// A part of a picture as the toolkit's image, for showing it on screen.
#pragma once

#include <QImage>
#include <QRect>

#include "platform/graphics/Graphics.h"

// The pixels of area (which lies inside the picture), 0x00BBGGRR turned into
// opaque 0xAARRGGBB.
QImage ToQImage(const TBitmap &picture, const QRect &area);
