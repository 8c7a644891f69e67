// What the two picture windows share: a sizeable window whose image control
// sits on a scrolled client area, so a picture larger than the window scrolls
// and mouse coordinates stay picture coordinates.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"

class QScrollArea;

class TPictureForm : public TForm {
public:
    TPictureForm();
    QWidget *Client() override;
    // Makes the scrolled area follow the image control's bounds.
    void AttachImage(TImage *image);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea *scroll_;
    QWidget *content_;
};
