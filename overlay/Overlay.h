// Overlay mode's picture work: cutting the overlay from picture 2's
// selection, the preview under the pointer, and the mix of one column with
// its progress caption. Picture window 1 runs the pass itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/graphics/Graphics.h"

// What a mix reads from the strip: the transparency (0..100), whether the
// colour key is on, and the key (the colour panel's colour).
struct MixSettings {
    int Transparency = 50;
    bool UseKey = false;
    TColor Key = clNone;
};

// A new overlay picture: the slot's selection, copied with its corners in
// their stored order.
std::unique_ptr<TBitmap> CutOverlay(const LoadingPicture &slot);
// The picture at (0, 0) on the image control's display image, then the
// overlay, opaque, with its top-left corner at (X, Y), drawn as a mark (a
// save leaves it out).
void DrawOverlayPreview(TImage &image, const TBitmap *picture, const TBitmap *overlay, int X, int Y);
// Takes the last preview off the display image again (the pointer left the
// window), unless something else was drawn on it since.
void HideOverlayPreview(TImage &image, const TBitmap *picture);

// One pixel of the mix: P is the picture's pixel, O the overlay's.
TColor MixPixel(TColor P, TColor O, const MixSettings &settings);
// Mixes column i of the picture, over all its rows, with the overlay whose
// top-left corner is at (X, Y).
void MixColumn(TBitmap &picture, const TBitmap &overlay, int i, int X, int Y, const MixSettings &settings);
// N of the progress caption: W * H / 100, rounded half to even.
std::int64_t PassProgressDivisor(int W, int H);
// The caption after column i: i * H / N in percent.
std::string ProgressCaption(int i, int H, std::int64_t N, int W);
