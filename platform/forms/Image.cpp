#include "platform/forms/Image.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/forms/BitmapImage.h"

QImage ToQImage(const TBitmap &picture, const QRect &area) {
    QImage image(area.width(), area.height(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        const TColor *in = picture.ScanLine(area.top() + y) + area.left();
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            TColor c = in[x];
            out[x] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    return image;
}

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
        QRect area = event->rect().intersected(QRect(0, 0, shown->Width(), shown->Height()));
        if (area.isEmpty()) return;
        // Only the exposed part is converted.
        QPainter painter(this);
        painter.drawImage(area.topLeft(), ToQImage(*shown, area));
    }
    void mousePressEvent(QMouseEvent *event) override { Send(image_->OnMouseDown, event); }
    void mouseReleaseEvent(QMouseEvent *event) override { Send(image_->OnMouseUp, event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { Send(image_->OnMouseDown, event); }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!image_->OnMouseMove) return;
        QPoint p = event->position().toPoint();
        InvokeHandler([&] { image_->OnMouseMove(image_, TShiftState{}, p.x(), p.y()); });
    }

private:
    void Send(const TMouseEvent &handler, QMouseEvent *event) {
        TMouseButton button;
        switch (event->button()) {
            case Qt::LeftButton: button = TMouseButton::mbLeft; break;
            case Qt::RightButton: button = TMouseButton::mbRight; break;
            case Qt::MiddleButton: button = TMouseButton::mbMiddle; break;
            default: return;
        }
        if (!handler) return;
        QPoint p = event->position().toPoint();
        InvokeHandler([&] { handler(image_, button, TShiftState{}, p.x(), p.y()); });
    }

    TImage *image_;
};

TImage::TImage(QWidget *parent) : TControl(nullptr) { widget_ = new ImageWidget(parent, this); }

void TImage::SetPictureNil() {
    picture_.Clear();
    Invalidate();
}

// The display image is built only when there is none; one built at 0 x 0
// (an empty picture opened into a 0 x 0 control) stays 0 x 0.
TCanvas *TImage::Canvas() {
    bool build = picture_.Empty();
    TBitmap *shown = picture_.Bitmap();
    if (build) shown->SetSize(Width(), Height());
    Invalidate();
    return shown->Canvas();
}

void TImage::Invalidate() { widget_->update(); }
