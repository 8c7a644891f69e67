// Speed buttons: raised tool buttons with a 16 x 16 picture and no caption,
// never focused by Tab.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Glyphs.h"

class QToolButton;

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(QWidget *parent);
    // drawn afresh for the scale of the screen it is shown on
    void SetGlyph(const Glyph &glyph);
    void Click();  // as if the user pressed it (does nothing while disabled)
    TNotifyEvent OnClick;

private:
    QToolButton *button_;
};
