// Speed buttons: raised tool buttons with a 16 x 16 picture and no caption,
// never focused by Tab.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/Controls.h"

class QToolButton;

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(QWidget *parent);
    // rows of 16 characters; see Glyphs.h for the palette letters
    void SetGlyph(const std::vector<std::string> &pixelArt);
    void Click();  // as if the user pressed it (does nothing while disabled)
    TNotifyEvent OnClick;

private:
    QToolButton *button_;
};
