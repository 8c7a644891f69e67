/*
 * Wraps a toolkit tool button so that a user's press and a call of Click both reach OnClick by one
 * path: the button's clicked signal, then Fire.
 */
#include "platform/forms/Buttons.h"

#include <QToolButton>

TSpeedButton::TSpeedButton(QWidget *parent) : TControl(new QToolButton(parent)) {
    button_ = static_cast<QToolButton *>(widget_);
    button_->setAutoRaise(false);  // a raised button face, not a flat one
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setIconSize(QSize(16, 16));
    QObject::connect(button_, &QToolButton::clicked, [this] { Fire(OnClick, this); });
}

void TSpeedButton::SetGlyph(const Glyph &glyph) { button_->setIcon(GlyphIcon(glyph)); }

void TSpeedButton::Click() {
    if (button_->isEnabled()) button_->click();
}
