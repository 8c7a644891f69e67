/*
 * Draws a text panel and a bitmap image, and turns the toolkit's mouse events into the controls'
 * handlers. Each control makes a private widget that holds a pointer back to it and keeps no copy
 * of its state. Setters change the control and ask for an update, and the widget reads the new
 * values when the event loop next paints it.
 */
#include "ExtCtrls.h"

#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

// ---- TPanel ----

class PanelWidget : public QFrame {
public:
    PanelWidget(QWidget *parent, TPanel *panel) : QFrame(parent), panel_(panel) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        TColor c = panel_->color_;
        // A non-zero top byte marks a colour that is not plain 0x00BBGGRR, and the palette's
        // button colour stands in for it: 0x00FF0000 fills blue, 0x80000005 takes the palette.
        QColor fill = (c >> 24) ? palette().color(QPalette::Button)
                                : QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        painter.fillRect(rect(), fill);
        TColor f = panel_->fontColor_;
        painter.setPen(QColor(GetRValue(f), GetGValue(f), GetBValue(f)));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(panel_->caption_));
        // The base class opens its own painter on this widget, so this one must end first. The
        // frame comes last because the fill covers the whole rectangle.
        painter.end();
        QFrame::paintEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *) override { Fire(panel_->OnDblClick, panel_); }

private:
    TPanel *panel_;
};

TPanel::TPanel(QWidget *parent) : TControl(nullptr) { widget_ = new PanelWidget(parent, this); }

void TPanel::SetColor(TColor color) {
    color_ = color;
    widget_->update();
}

void TPanel::SetCaption(const std::string &caption) {
    caption_ = caption;
    widget_->update();
}

void TPanel::SetFontColor(TColor color) {
    fontColor_ = color;
    widget_->update();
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
        // Reads the pointer itself, since Bitmap() would create a bitmap just by painting.
        const TBitmap *shown = image_->picture_.bitmap_.get();
        if (!shown || shown->Empty()) return;
        // The picture is drawn unscaled from the top left corner. With a 100 by 80 bitmap, an
        // exposed 50 by 50 area at (90, 70) shrinks to 10 by 10, which keeps the row reads below
        // inside the bitmap.
        QRect area = event->rect().intersected(QRect(0, 0, shown->Width(), shown->Height()));
        if (area.isEmpty()) return;
        // Only the exposed part is converted, 0x00BBGGRR to the screen's 0xAARRGGBB.
        QImage part(area.width(), area.height(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            const TColor *in = shown->ScanLine(area.top() + y) + area.left();
            auto *out = reinterpret_cast<QRgb *>(part.scanLine(y));
            for (int x = 0; x < area.width(); ++x) {
                TColor c = in[x];
                // Red and blue change places and alpha is set to opaque: 0x00112233 becomes
                // 0xFF332211.
                out[x] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        }
        QPainter painter(this);
        painter.drawImage(area.topLeft(), part);
    }
    void mousePressEvent(QMouseEvent *event) override { Send(image_->OnMouseDown, event); }
    void mouseReleaseEvent(QMouseEvent *event) override { Send(image_->OnMouseUp, event); }
    // Qt sends the second press of a double click as this event instead of a press, so passing it
    // on as a press gives each release its matching press.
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
        // Widget coordinates equal bitmap pixels here, but may lie outside the bitmap when the
        // control is larger or a drag leaves it.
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

TCanvas *TImage::Canvas() {
    TBitmap *shown = picture_.Bitmap();
    if (shown->Empty()) shown->SetSize(Width(), Height());
    // The update only queues a paint, so what the caller draws right after this returns is shown.
    // Drawing later through a kept canvas needs another Invalidate.
    Invalidate();
    return shown->Canvas();
}

void TImage::Invalidate() { widget_->update(); }
