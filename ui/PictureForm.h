// What the two picture windows share: a sizeable window whose image control
// sits on a scrolled client area, so a picture larger than the window scrolls
// and mouse coordinates stay picture coordinates.
#pragma once

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"

class QScrollArea;

class TPictureForm : public TForm {
public:
    TPictureForm();
    QWidget *Client() override;
    // Makes the scrolled area follow the image control's bounds.
    void AttachImage(TImage *image);

protected:
    void resizeEvent(QResizeEvent *event) override;

    // The window's image control at its designed bounds, with its mouse
    // events and the window's show and hide bound to the window's handlers.
    template <class Form>
    TImage *CreateImage(int left, int top, int width, int height,
                        void (Form::*down)(TObject *, TMouseButton, TShiftState, int, int),
                        void (Form::*move)(TObject *, TShiftState, int, int),
                        void (Form::*up)(TObject *, TMouseButton, TShiftState, int, int)) {
        Form *form = static_cast<Form *>(this);
        TImage *image = Own<TImage>(Client());
        image->SetBounds(left, top, width, height);
        AttachImage(image);
        OnShow = [form](TObject *s) { form->FormShow(s); };
        OnHide = [form](TObject *s) { form->FormHide(s); };
        image->OnMouseDown = [form, down](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
            (form->*down)(s, b, sh, x, y);
        };
        image->OnMouseMove = [form, move](TObject *s, TShiftState sh, int x, int y) { (form->*move)(s, sh, x, y); };
        image->OnMouseUp = [form, up](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
            (form->*up)(s, b, sh, x, y);
        };
        return image;
    }

private:
    QScrollArea *scroll_;
    QWidget *content_;
};
