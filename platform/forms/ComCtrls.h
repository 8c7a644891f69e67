// The up-down control: two arrows that step a position between bounds and
// show it in the edit they are attached to.
#pragma once

#include <QPointer>

#include "platform/forms/Controls.h"

class TEdit;
class QToolButton;

class TUpDown : public TControl {
public:
    explicit TUpDown(QWidget *parent);
    ~TUpDown() override;
    int Position() const { return position_; }
    void SetPosition(int position);  // clamped to Min..Max
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    void SetIncrement(int step) { step_ = step; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    // Sits against the edit's right edge with its height (also after the edit
    // moves), shows the position in it and takes the Up and Down keys pressed
    // in it.
    void SetAssociate(TEdit *edit);
    void FollowAssociate();
    void SetBounds(int left, int top, int width, int height) override;
    void StepUp() { Step(+1); }
    void StepDown() { Step(-1); }
    TNotifyEvent OnChanging;

private:
    void Step(int direction);
    void ShowPosition();
    void PlaceArrows();

    QToolButton *up_;
    QToolButton *down_;
    TEdit *associate_ = nullptr;
    QPointer<QObject> watcher_;  // owned by the edit's widget
    int position_ = 0, min_ = 0, max_ = 100, step_ = 1;
    bool wrap_ = false;
};
