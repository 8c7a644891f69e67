/*
 * Paints a coloured panel with a centred caption and passes double clicks on to its owner. The
 * setters store a value in TPanel and request a repaint, and PanelWidget reads the values back
 * when it paints.
 */
#include "platform/forms/Panel.h"

#include <QFrame>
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
        // Any bit in the top byte means no plain colour: 0x000000FF fills with red 255, while
        // 0x010000FF gives the button face.
        QColor fill = (c >> 24) ? palette().color(QPalette::Button) : QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        painter.fillRect(rect(), fill);
        TColor f = panel_->fontColor_;
        painter.setPen(panel_->fontColorSet_ ? QColor(GetRValue(f), GetGValue(f), GetBValue(f))
                                             : palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(panel_->caption_));
        // The base class opens its own painter on this widget, so ours must end first; the frame
        // then lands on top of the fill.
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
    // The flag tells a caption set to clBlack from one never set, as both hold the same value.
    fontColorSet_ = true;
    widget_->update();
}
