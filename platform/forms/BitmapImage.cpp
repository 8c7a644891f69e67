/*
 * Copies a rectangle of a bitmap row by row into a new image; pure red, 0x000000FF, comes out as
 * 0xFFFF0000.
 */
#include "platform/forms/BitmapImage.h"

QImage ToQImage(const TBitmap &picture, const QRect &area) {
    QImage image(area.width(), area.height(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        const TColor *in = picture.ScanLine(area.top() + y) + area.left();
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) out[x] = ToQRgb(in[x]);
    }
    return image;
}
