// The image control and the display image it holds.
#pragma once

#include <functional>
#include <initializer_list>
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

// The picture pixel that the screen pixel at `position` (in the control's
// screen pixels, from its left or top edge) shows at `zoom` screen pixels a
// picture pixel: the one under that screen pixel's centre. Positions outside
// the control give pixels outside the picture, negative ones included.
int PicturePixelAt(int position, double zoom);

// Shows its display image from its top-left corner, at its zoom: unscaled at
// 1 (the designed look), each picture pixel a block of screen pixels above 1,
// and a smoothed reduction below. Everything a program sees of the control
// stays in picture pixels at every zoom: its bounds, the mouse coordinates
// its events give, and the display image. The display image is built white
// at the control's size the first time it is drawn on while empty; its size
// stays fixed from then on (a later change of the control's size does not
// resize it) and drawing is clipped to it.
class TImage : public TControl {
public:
    explicit TImage(QWidget *parent);
    TPicture &Picture() { return picture_; }
    void SetPictureNil();  // empties the display image
    // The display image's canvas (builds the display image when empty); the
    // whole control is shown anew.
    TCanvas *Canvas();
    // The display image, built when empty, without showing anything anew.
    TBitmap &DisplayImage();
    // Asks for the shown pixels to be refreshed (Canvas() does so too), all
    // of them or those of one part of the display image.
    void Invalidate();
    void Invalidate(const TRect &area);

    // Marks drawn over the picture on the display image (the rubber band,
    // the selection outline, the overlay preview): `draw` gets the display
    // image's canvas. What the display image held before the first mark since
    // it was last drawn on otherwise is kept, and is what Unmarked() gives
    // while only marks have been drawn since. With `changed`, only those
    // parts of the display image are shown anew (draw may touch no other).
    void DrawMarks(const std::function<void(TCanvas &)> &draw);
    void DrawMarks(const std::function<void(TCanvas &)> &draw, std::initializer_list<TRect> changed);
    // The display image as it is without the marks drawn on it since it was
    // last drawn on otherwise; null when there is no display image.
    const TBitmap *Unmarked();
    // Below a zoom of 1 a mark's 1-pixel lines are averaged into the pixels
    // around them and all but vanish. This frames, on screen only, the
    // picture pixels from (Left, Top) to (Right, Bottom), both included, with
    // a line one screen pixel wide, as long as the marks drawn last are on the
    // display image (the next marks or any other drawing take it away).
    void FrameMarks(const TRect &frame);

    // Bounds in picture pixels; on screen the control is zoom times as large.
    int Left() const override { return left_; }
    int Top() const override { return top_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetBounds(int left, int top, int width, int height) override;

    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    // Where the picture pixel edge x (or y) lies in the control's screen pixels.
    double ScreenOffset(double pictureOffset) const { return pictureOffset * zoom_; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnZoomChange;

private:
    friend class ImageWidget;
    void PlaceWidget();

    TPicture picture_;
    bool Framed() const;

    TBitmap unmarked_;
    bool marked_ = false;
    std::uint64_t markedVersion_ = 0;
    bool framed_ = false;
    TRect frame_{};
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    double zoom_ = 1.0;
};
