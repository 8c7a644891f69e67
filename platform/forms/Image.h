// The image control and the display image it holds.
#pragma once

#include <memory>

#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

class ImageWidget;

// What an image control holds: its display image, or nothing.
class TPicture {
public:
    // The display image; when there is none, a new empty one is made.
    TBitmap *Bitmap();
    bool Empty() const { return !bitmap_; }
    void Clear() { bitmap_.reset(); }

private:
    friend class TImage;
    friend class ImageWidget;
    std::unique_ptr<TBitmap> bitmap_;
};

// Shows its display image unscaled from its top-left corner. The display
// image is built white at the control's size the first time it is drawn on
// while empty; its size stays fixed from then on (a later change of the
// control's size does not resize it) and drawing is clipped to it.
class TImage : public TControl {
public:
    explicit TImage(QWidget *parent);
    TPicture &Picture() { return picture_; }
    void SetPictureNil();  // empties the display image
    // The display image's canvas (builds the display image when empty).
    TCanvas *Canvas();
    // Asks for the shown pixels to be refreshed (Canvas() does so too).
    void Invalidate();

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

private:
    friend class ImageWidget;
    TPicture picture_;
};
