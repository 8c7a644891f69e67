// The base of every window and control: TObject, TControl, mouse types and
// the wrapper through which every event handler runs.
#pragma once

#include <exception>
#include <functional>
#include <string>

class QWidget;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
struct TShiftState {};

using TMouseEvent = std::function<void(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject *Sender, TShiftState Shift, int X, int Y)>;

// Runs an event handler: an error that escapes it goes to the uncaught-error
// report (the application's default error report) and the program runs on.
void InvokeHandler(const std::function<void()> &handler);
// Where InvokeHandler sends an error; the application object sets it.
using UncaughtErrorReport = void (*)(const std::exception &error);
void SetUncaughtErrorReport(UncaughtErrorReport report);

inline void Fire(const TNotifyEvent &event, TObject *sender) {
    if (event) InvokeHandler([&] { event(sender); });
}

// A control placed on a form at designed pixel bounds.
class TControl : public TObject {
public:
    explicit TControl(QWidget *widget) : widget_(widget) {}
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    virtual int Left() const;
    virtual int Top() const;
    virtual int Width() const;
    virtual int Height() const;
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);

    // The designed tab order; -1 for controls that take no focus by Tab.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }

    // The tooltip, and the name that screen readers say for the control.
    void SetHint(const std::string &hint);
    void SetAccessibleName(const std::string &name);

    QWidget *Widget() const { return widget_; }

protected:
    QWidget *widget_;
    int tabOrder_ = -1;
};
