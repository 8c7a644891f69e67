/*
 * Shows an image control in a scrolling window and zooms it by keys, by Ctrl+wheel or to fit. Keys
 * and wheel pick a level through SteppedZoom and end in ZoomAbout, which changes the image's zoom
 * and then moves the scroll bars so that a chosen point stays in place. The image reports the new
 * zoom back through OnZoomChange, which updates the tooltips, and FollowImage resizes the scrolled
 * content whenever the image control moves or changes size. AttachImage has to be called first;
 * until then the zoom commands do nothing.
 */
#include "ui/PictureForm.h"

#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

const std::vector<double> &ZoomLevels() {
    // Must stay in ascending order: SteppedZoom takes the first match from either end, and the
    // first and last entries are the limits of stepping.
    static const std::vector<double> levels{1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3,
                                            1.0,      2.0,     4.0,     8.0,     16.0};
    return levels;
}

double SteppedZoom(double zoom, int direction) {
    const std::vector<double> &levels = ZoomLevels();
    // A zoom within a hair of a step counts as that step.
    constexpr double hair = 1e-9;
    // The zoom need not be a level itself: from 0.4 a step up gives 1/2 and a step down 1/3. At 16
    // a step up stays at 16.
    if (direction > 0) {
        for (double level : levels)
            if (level > zoom + hair) return level;
        return levels.back();
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (*it < zoom - hair) return *it;
    return levels.front();
}

double FittingZoom(int width, int height, int areaWidth, int areaHeight) {
    // An empty picture or area gives 100 % and avoids a division by zero.
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return 1.0;
    // The tighter side decides: 800 x 600 in an area of 400 x 400 gives the smaller of 0.5 and
    // 0.67. The result may lie between two levels or below the lowest; only the top is capped.
    const double zoom = std::min(double(areaWidth) / width, double(areaHeight) / height);
    return std::min(zoom, ZoomLevels().back());
}

std::string ZoomText(double zoom) {
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", zoom * 100);
    std::string text = number;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    std::replace(text.begin(), text.end(), '.', ',');
    return "Масштаб " + text + " %";
}

namespace {
// Keeps the scrolled content as large as the image control on it.
class FollowImage : public QObject {
public:
    FollowImage(QObject *parent, QWidget *content) : QObject(parent), content_(content) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Moves count as well, because the content has to reach the image's right and bottom
        // edges, which are position plus size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            auto *image = static_cast<QWidget *>(watched);
            content_->resize(std::max(1, image->x() + image->width()), std::max(1, image->y() + image->height()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *content_;
};

// Ctrl+wheel over the window zooms about the pointer, a step for each notch
// (a touchpad's small turns add up to notches); the wheel alone scrolls.
class WheelZoom : public QObject {
public:
    WheelZoom(TPictureForm *form, QWidget *viewport) : QObject(viewport), form_(form), viewport_(viewport) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Returning false passes the event on, so a wheel without Ctrl still scrolls.
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        // Qt reports 120 for a usual wheel notch. Three turns of 50 add up to 150: one step is
        // made and 30 is kept for the next event.
        turned_ += wheel->angleDelta().y();
        const QPoint anchor = viewport_->mapFromGlobal(wheel->globalPosition().toPoint());
        for (; turned_ >= Notch; turned_ -= Notch) Step(+1, anchor);
        for (; turned_ <= -Notch; turned_ += Notch) Step(-1, anchor);
        wheel->accept();
        // Stops the event here, or the same turn would also scroll the picture.
        return true;
    }

private:
    static constexpr int Notch = 120;
    void Step(int direction, QPoint anchor);
    TPictureForm *form_;
    QWidget *viewport_;
    int turned_ = 0;
};
}  // namespace

TPictureForm::TPictureForm() {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content's size follows the image and is set in this file; a resizable widget would be
    // sized by the scroll area instead.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    content_->setBackgroundRole(QPalette::Button);
    scroll_->setWidget(content_);
    scroll_->setBackgroundRole(QPalette::Button);
    scroll_->setGeometry(rect());
    // Qt calls the filter installed last first, so this one sees the wheel before the scroll
    // area's own handling. The viewport is its parent and deletes it.
    scroll_->viewport()->installEventFilter(new WheelZoom(this, scroll_->viewport()));
    setMinimumWidth(MinimumClientWidth);
    BindZoomKeys();
}

void TPictureForm::resizeEvent(QResizeEvent *event) {
    TForm::resizeEvent(event);
    // The scroll area is in no layout, so it has to be fitted to the window by hand at each
    // resize.
    scroll_->setGeometry(rect());
}

QWidget *TPictureForm::Client() { return content_; }

void TPictureForm::AttachImage(TImage *image) {
    image_ = image;
    image->Widget()->installEventFilter(new FollowImage(image->Widget(), content_));
    // The filter only hears of later changes, so the first size is set here.
    content_->resize(std::max(1, image->Left() + image->Width()), std::max(1, image->Top() + image->Height()));
    image->OnZoomChange = [this](TObject *) { ShowZoom(); };
}

void WheelZoom::Step(int direction, QPoint anchor) { form_->StepZoomAbout(direction, anchor); }

// The picture point under the anchor before the change is under it after.
void TPictureForm::ZoomAbout(double zoom, QPoint anchor) {
    if (!image_ || zoom == image_->Zoom()) return;
    QScrollBar *across = scroll_->horizontalScrollBar(), *down = scroll_->verticalScrollBar();
    const double before = image_->Zoom();
    // Scroll position plus anchor, divided by the zoom, is the picture point under the anchor.
    // With a scroll position of 100, an anchor at 50 and a zoom from 1 to 2, the point is 150 and
    // the new position 150 * 2 - 50 = 250.
    const double pictureX = (across->value() + anchor.x()) / before;
    const double pictureY = (down->value() + anchor.y()) / before;
    image_->SetZoom(zoom);
    // Set only after the zoom, because the bar's range depends on the content's size. A value
    // outside the range is cut to it, so near an edge the point can shift.
    across->setValue(int(std::lround(pictureX * zoom - anchor.x())));
    down->setValue(int(std::lround(pictureY * zoom - anchor.y())));
}

void TPictureForm::StepZoomAbout(int direction, QPoint anchor) {
    if (image_) ZoomAbout(SteppedZoom(image_->Zoom(), direction), anchor);
}

QPoint TPictureForm::PointerOrMiddle() const {
    QWidget *viewport = scroll_->viewport();
    QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
    // A key may be pressed while the pointer is elsewhere; the middle of the visible part then
    // stays in place.
    return viewport->rect().contains(pointer) ? pointer : viewport->rect().center();
}

void TPictureForm::StepZoom(int direction) { StepZoomAbout(direction, PointerOrMiddle()); }

// The whole picture in the area the window has for it without scroll bars.
void TPictureForm::ZoomToFit() {
    if (!image_) return;
    // The viewport's size as if no scroll bars were shown; the current size would give too small a
    // zoom while they are visible.
    const QSize area = scroll_->maximumViewportSize();
    const double zoom =
        FittingZoom(image_->Left() + image_->Width(), image_->Top() + image_->Height(), area.width(), area.height());
    ZoomAbout(zoom, QPoint(0, 0));
}

namespace {
QKeySequence Keypad(Qt::Key key) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, key));
}
}  // namespace

void TPictureForm::BindZoomKeys() {
    auto bind = [this](std::initializer_list<QKeySequence> keys, auto action) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, this);
            // The keys act only while this window is the active one, so each picture window zooms
            // its own picture.
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, this, action);
        }
    };
    // "+" is a shifted "=" on many layouts, and the keypad has its own.
    bind({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal), Keypad(Qt::Key_Plus)},
         [this] { StepZoom(+1); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_Minus), Keypad(Qt::Key_Minus)}, [this] { StepZoom(-1); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_0), Keypad(Qt::Key_0)}, [this] { ZoomAbout(1.0, PointerOrMiddle()); });
    bind({QKeySequence(Qt::CTRL | Qt::Key_9), Keypad(Qt::Key_9)}, [this] { ZoomToFit(); });
}

// At 100 % the window looks and says exactly what it always did; at any
// other zoom the picture's tooltip names it (the caption is the program's).
void TPictureForm::ShowZoom() {
    // The exact comparison works because SteppedZoom returns the table's own 1.0 and Ctrl+0 passes
    // the same value. An empty text removes the tooltip.
    const double zoom = image_->Zoom();
    const QString text = zoom == 1.0 ? QString() : QString::fromStdString(ZoomText(zoom));
    image_->Widget()->setToolTip(text);
    // The content gets the text too, so the tooltip also appears beside the image.
    content_->setToolTip(text);
    image_->Widget()->setAccessibleDescription(text);
}
