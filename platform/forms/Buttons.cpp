#include "platform/forms/Buttons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include "platform/forms/Glyphs.h"

TSpeedButton::TSpeedButton(QWidget *parent) : TControl(new QToolButton(parent)) {
    button_ = static_cast<QToolButton *>(widget_);
    button_->setAutoRaise(false);  // a raised button face, not a flat one
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setIconSize(QSize(16, 16));
    QObject::connect(button_, &QToolButton::clicked, [this] { Fire(OnClick, this); });
}

void TSpeedButton::SetGlyph(const std::vector<std::string> &pixelArt) {
    button_->setIcon(QIcon(QPixmap::fromImage(GlyphImage(pixelArt))));
}

void TSpeedButton::Click() {
    if (button_->isEnabled()) button_->click();
}
