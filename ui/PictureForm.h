// What the two picture windows share: a sizeable window whose image control
// sits on a scrolled client area, so a picture larger than the window scrolls
// and mouse coordinates stay picture coordinates, and the zoom: Ctrl+wheel
// and Ctrl++ / Ctrl+- step through ZoomLevels about the pointer, Ctrl+0
// shows the picture at 100 %, Ctrl+9 fits it in the window.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"

class QScrollArea;

// The zoom steps, from 1/16 to 16 screen pixels a picture pixel.
const std::vector<double> &ZoomLevels();
// The next step up (direction > 0) or down from zoom, which need not be a
// step itself (a fitted zoom); the end steps stay where they are.
double SteppedZoom(double zoom, int direction);
// The largest zoom at which a picture of width x height shows whole in an
// area of areaWidth x areaHeight screen pixels, at most the largest step.
double FittingZoom(int width, int height, int areaWidth, int areaHeight);
// "Масштаб 200 %", "Масштаб 6,25 %": how the window names its zoom.
std::string ZoomText(double zoom);

class TPictureForm : public TForm {
public:
    TPictureForm();
    QWidget *Client() override;
    // Makes the scrolled area follow the image control's bounds.
    void AttachImage(TImage *image);

    // Zooms the image control, keeping the picture point under `anchor` (in
    // the scrolled area's visible pixels) where it is.
    void ZoomAbout(double zoom, QPoint anchor);
    // A step up or down about the pointer when it is over the window, else
    // about the middle of the visible area.
    void StepZoom(int direction);
    void StepZoomAbout(int direction, QPoint anchor);
    void ZoomToFit();

    // The narrowest client area: enough for the window manager's frame to
    // keep the close button in the title bar next to the window's icon, as
    // openbox lays it out (the smaller sizes of the designed rule, for a
    // picture a few pixels wide, leave only the icon).
    static constexpr int MinimumClientWidth = 48;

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
    void BindZoomKeys();
    QPoint PointerOrMiddle() const;
    void ShowZoom();

    QScrollArea *scroll_;
    QWidget *content_;
    TImage *image_ = nullptr;
};
