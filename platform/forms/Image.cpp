#include "platform/forms/Image.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/forms/BitmapImage.h"

int PicturePixelAt(int position, double zoom) {
    if (zoom == 1.0) return position;
    return int(std::floor((position + 0.5) / zoom));
}

namespace {

// The picture positions whose average one screen pixel shows: at 1 and above
// the one pixel under its centre; below 1 the block of pixels it covers, all
// of them while the block is at most MaxSpread a side, else MaxSpread pairs
// of neighbours spread evenly over it (a pair, so a pattern as fine as a
// checkerboard still averages out). A screen pixel thus costs the same
// however far the picture is reduced.
constexpr int MaxSpread = 4;

struct Samples {
    int count = 1;
    int at[2 * MaxSpread] = {};
};

// For the screen pixels first .. first + n - 1 along a picture side of
// `extent` pixels.
std::vector<Samples> SamplesAlong(int first, int n, double zoom, int extent) {
    std::vector<Samples> samples(std::size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        const int screen = first + i;
        Samples &s = samples[std::size_t(i)];
        if (zoom >= 1.0) {
            s.at[0] = std::clamp(PicturePixelAt(screen, zoom), 0, extent - 1);
            continue;
        }
        const int begin = std::clamp(int(std::floor(screen / zoom)), 0, extent - 1);
        const int end = std::clamp(int(std::floor((screen + 1) / zoom)), begin + 1, extent);
        const int length = end - begin;
        if (length <= MaxSpread) {
            s.count = length;
            for (int k = 0; k < length; ++k) s.at[k] = begin + k;
            continue;
        }
        s.count = 2 * MaxSpread;
        for (int k = 0; k < MaxSpread; ++k) {
            const int at = begin + int(std::int64_t(k) * length / MaxSpread);
            s.at[2 * k] = at;
            s.at[2 * k + 1] = std::min(at + 1, extent - 1);
        }
    }
    return samples;
}

// The screen pixels of `area` (in the control's screen pixels) at a zoom
// other than 1: nearest picture pixel above 1, the average of the sampled
// block below.
QImage ZoomedImage(const TBitmap &picture, const QRect &area, double zoom) {
    QImage image(area.width(), area.height(), QImage::Format_RGB32);
    const std::vector<Samples> columns = SamplesAlong(area.left(), area.width(), zoom, picture.Width());
    const std::vector<Samples> rows = SamplesAlong(area.top(), area.height(), zoom, picture.Height());
    for (int y = 0; y < area.height(); ++y) {
        const Samples &row = rows[std::size_t(y)];
        const TColor *lines[2 * MaxSpread];
        for (int k = 0; k < row.count; ++k) lines[k] = picture.ScanLine(row.at[k]);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const Samples &column = columns[std::size_t(x)];
            if (row.count == 1 && column.count == 1) {
                out[x] = ToQRgb(lines[0][column.at[0]]);
                continue;
            }
            unsigned r = 0, g = 0, b = 0;
            for (int j = 0; j < row.count; ++j)
                for (int k = 0; k < column.count; ++k) {
                    const TColor c = lines[j][column.at[k]];
                    r += c & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += (c >> 16) & 0xFF;
                }
            const unsigned n = unsigned(row.count * column.count);
            out[x] = ToQRgb(RGB(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
        }
    }
    return image;
}

// How many screen pixels a side of `extent` picture pixels takes.
int ScreenExtent(int extent, double zoom) {
    if (extent <= 0) return 0;
    if (zoom == 1.0) return extent;
    return std::max(1, int(std::ceil(extent * zoom - 1e-9)));
}

}  // namespace

// ---- TPicture / TImage ----

TBitmap *TPicture::Bitmap() {
    if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
    return bitmap_.get();
}

class ImageWidget : public QWidget {
public:
    ImageWidget(QWidget *parent, TImage *image) : QWidget(parent), image_(image) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent *event) override {
        const TBitmap *shown = image_->picture_.bitmap_.get();
        if (!shown || shown->Empty()) return;
        const double zoom = image_->zoom_;
        const QRect screen(0, 0, ScreenExtent(shown->Width(), zoom), ScreenExtent(shown->Height(), zoom));
        QPainter painter(this);
        // Only the exposed parts are converted.
        for (const QRect &exposed : event->region()) {
            const QRect area = exposed.intersected(screen);
            if (area.isEmpty()) continue;
            painter.drawImage(area.topLeft(), zoom == 1.0 ? ToQImage(*shown, area) : ZoomedImage(*shown, area, zoom));
        }
        if (zoom < 1.0 && image_->Framed()) {
            const TRect &f = image_->frame_;
            auto at = [zoom](int pixel) { return int(std::floor(pixel * zoom)); };
            const int left = at(f.Left), top = at(f.Top), right = at(f.Right), bottom = at(f.Bottom);
            const int width = right - left + 1, height = bottom - top + 1;
            for (const QRect &line : {QRect(left, top, width, 1), QRect(left, bottom, width, 1),
                                      QRect(left, top, 1, height), QRect(right, top, 1, height)})
                painter.fillRect(line, Qt::black);
        }
    }
    void mousePressEvent(QMouseEvent *event) override { Send(image_->OnMouseDown, event); }
    void mouseReleaseEvent(QMouseEvent *event) override { Send(image_->OnMouseUp, event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { Send(image_->OnMouseDown, event); }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!image_->OnMouseMove) return;
        QPoint p = PicturePoint(event);
        InvokeHandler([&] { image_->OnMouseMove(image_, TShiftState{}, p.x(), p.y()); });
    }
    void leaveEvent(QEvent *event) override {
        QWidget::leaveEvent(event);
        Fire(image_->OnMouseLeave, image_);
    }

private:
    // The pointer in picture pixels: at zoom 1 the control's own pixel, as
    // designed; at any other zoom the picture pixel shown under it.
    QPoint PicturePoint(QMouseEvent *event) const {
        const double zoom = image_->zoom_;
        if (zoom == 1.0) return event->position().toPoint();
        const QPointF p = event->position();
        return QPoint(PicturePixelAt(int(std::floor(p.x())), zoom), PicturePixelAt(int(std::floor(p.y())), zoom));
    }

    void Send(const TMouseEvent &handler, QMouseEvent *event) {
        TMouseButton button;
        switch (event->button()) {
            case Qt::LeftButton: button = TMouseButton::mbLeft; break;
            case Qt::RightButton: button = TMouseButton::mbRight; break;
            case Qt::MiddleButton: button = TMouseButton::mbMiddle; break;
            default: return;
        }
        if (!handler) return;
        QPoint p = PicturePoint(event);
        InvokeHandler([&] { handler(image_, button, TShiftState{}, p.x(), p.y()); });
    }

    TImage *image_;
};

TImage::TImage(QWidget *parent) : TControl(nullptr) { widget_ = new ImageWidget(parent, this); }

void TImage::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    PlaceWidget();
}

void TImage::PlaceWidget() {
    widget_->setGeometry(int(std::lround(left_ * zoom_)), int(std::lround(top_ * zoom_)), ScreenExtent(width_, zoom_),
                         ScreenExtent(height_, zoom_));
}

void TImage::SetZoom(double zoom) {
    if (!(zoom > 0) || zoom == zoom_) return;
    zoom_ = zoom;
    PlaceWidget();
    Invalidate();
    Fire(OnZoomChange, this);
}

void TImage::SetPictureNil() {
    picture_.Clear();
    unmarked_.SetSize(0, 0);
    marked_ = false;
    Invalidate();
}

// The display image is built only when there is none; one built at 0 x 0
// (an empty picture opened into a 0 x 0 control) stays 0 x 0.
TBitmap &TImage::DisplayImage() {
    bool build = picture_.Empty();
    TBitmap *shown = picture_.Bitmap();
    if (build) shown->SetSize(Width(), Height());
    return *shown;
}

TCanvas *TImage::Canvas() {
    TBitmap &shown = DisplayImage();
    Invalidate();
    return shown.Canvas();
}

void TImage::Invalidate() { widget_->update(); }

void TImage::Invalidate(const TRect &area) {
    if (area.Right <= area.Left || area.Bottom <= area.Top) return;
    if (zoom_ == 1.0) {
        widget_->update(QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top));
        return;
    }
    // The screen pixels that show any of those picture pixels, one more on
    // each side for the rounding.
    const int left = int(std::floor(area.Left * zoom_)) - 1, top = int(std::floor(area.Top * zoom_)) - 1;
    const int right = int(std::ceil(area.Right * zoom_)) + 1, bottom = int(std::ceil(area.Bottom * zoom_)) + 1;
    widget_->update(QRect(left, top, right - left, bottom - top));
}

// The display image shares its pixels with the copy kept, so keeping it
// costs nothing until the first mark is drawn, and that write copies the
// pixels once, as it would without the copy (the display image then usually
// shares them with the slot's picture).
void TImage::DrawMarks(const std::function<void(TCanvas &)> &draw) {
    DrawMarks(draw, {});
    Invalidate();
}

void TImage::DrawMarks(const std::function<void(TCanvas &)> &draw, std::initializer_list<TRect> changed) {
    if (framed_) {
        framed_ = false;
        Invalidate();  // where the frame was painted
    }
    TBitmap &shown = DisplayImage();
    if (!marked_ || shown.Version() != markedVersion_) {
        unmarked_.Assign(shown);
        marked_ = true;
    }
    draw(*shown.Canvas());
    markedVersion_ = shown.Version();
    for (const TRect &area : changed) Invalidate(area);
}

void TImage::FrameMarks(const TRect &frame) {
    if (!marked_) return;
    frame_ = frame;
    framed_ = true;
    Invalidate();
}

bool TImage::Framed() const {
    return framed_ && marked_ && picture_.bitmap_ && picture_.bitmap_->Version() == markedVersion_;
}

const TBitmap *TImage::Unmarked() {
    if (picture_.Empty()) return nullptr;
    const TBitmap *shown = picture_.bitmap_.get();
    if (marked_ && shown->Version() == markedVersion_) return &unmarked_;
    // Drawn on since: the marks are gone, and so is the need for the copy.
    unmarked_.SetSize(0, 0);
    marked_ = false;
    return shown;
}
