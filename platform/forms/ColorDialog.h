// The colour dialog.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

// The colour dialog. It opens on Color, which keeps the last accepted colour.
class TColorDialog : public TObject {
public:
    TColor Color = clBlack;
    bool Execute();
};
