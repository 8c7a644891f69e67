// The colour panel control.
#pragma once

#include <string>

#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

class PanelWidget;

// A panel with a single-line border and a centred caption. Its colour is a
// full 32-bit value; one that is not a plain colour (clNone) paints as the
// button face. Until a caption colour is set the caption is written in the
// system's window-text colour.
class TPanel : public TControl {
public:
    explicit TPanel(QWidget *parent);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string &caption);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color);
    TNotifyEvent OnDblClick;

private:
    friend class PanelWidget;
    TColor color_ = clNone;
    TColor fontColor_ = clBlack;
    bool fontColorSet_ = false;
    std::string caption_;
};
