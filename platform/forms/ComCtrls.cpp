/*
 * Keeps a number within a range and steps it from two arrow buttons or from the Up and Down keys
 * of an attached edit. Both ways end in Step, which stores the new position, writes it into the
 * edit and then fires OnChanging. The edit's OnBoundsChanged callback and its key filter both
 * point back at this control, so they are removed when another edit is attached or the control is
 * destroyed.
 */
#include "platform/forms/ComCtrls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "platform/forms/StdCtrls.h"

namespace {
// Watches the attached edit: its Up and Down keys step the arrows.
class ArrowKeys : public QObject {
public:
    ArrowKeys(QObject *parent, TUpDown *upDown) : QObject(parent), upDown_(upDown) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up) {
                upDown_->StepUp();
                // True ends the handling here, so the edit itself does not get the key.
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                upDown_->StepDown();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TUpDown *upDown_;
};
}  // namespace

TUpDown::TUpDown(QWidget *parent) : TControl(new QWidget(parent)) {
    up_ = new QToolButton(widget_);
    down_ = new QToolButton(widget_);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        // A held arrow emits clicked repeatedly, so the position keeps stepping until the button
        // is released.
        b->setAutoRepeat(true);
    }
    QObject::connect(up_, &QToolButton::clicked, [this] { Step(+1); });
    QObject::connect(down_, &QToolButton::clicked, [this] { Step(-1); });
}

void TUpDown::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    PlaceArrows();
}

void TUpDown::PlaceArrows() {
    int h = widget_->height(), half = h / 2;
    up_->setGeometry(0, 0, widget_->width(), half);
    // The lower arrow takes the odd pixel: a height of 17 gives 8 and 9, leaving no gap.
    down_->setGeometry(0, half, widget_->width(), h - half);
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // Brings the old position into the new range; std::clamp needs min not to exceed max.
    SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
    // Setting the position from code updates the edit but does not fire OnChanging; only Step
    // does.
    position_ = std::clamp(position, min_, max_);
    ShowPosition();
}

void TUpDown::Step(int direction) {
    int next = position_ + direction * step_;
    // With range 0 to 100 and step 1, stepping up from 100 gives 101, which becomes 0 with wrap.
    // Without wrap it becomes 100 again, and the equality check below returns without an event.
    if (next > max_) next = wrap_ ? min_ : max_;
    if (next < min_) next = wrap_ ? max_ : min_;
    if (next == position_) return;
    position_ = next;
    ShowPosition();
    Fire(OnChanging, this);
}

void TUpDown::ShowPosition() {
    if (associate_) associate_->SetText(std::to_string(position_));
}

TUpDown::~TUpDown() {
    // The QPointer is null if the edit's widget has already deleted the filter, and deleting null
    // does nothing.
    delete watcher_;
    if (associate_) associate_->OnBoundsChanged = nullptr;
}

void TUpDown::SetAssociate(TEdit *edit) {
    delete watcher_;
    if (associate_) associate_->OnBoundsChanged = nullptr;
    associate_ = edit;
    if (!edit) return;
    edit->OnBoundsChanged = [this] { FollowAssociate(); };
    auto *watcher = new ArrowKeys(edit->LineEdit(), this);
    edit->LineEdit()->installEventFilter(watcher);
    watcher_ = watcher;
    FollowAssociate();
    ShowPosition();
}

void TUpDown::FollowAssociate() {
    if (associate_)
        SetBounds(associate_->Left() + associate_->Width(), associate_->Top(), Width() > 0 ? Width() : 15,
                  associate_->Height());
}
