/*
 * Keeps the windows alive while a caller waits for one of several descriptors to become readable.
 * A call that does not answer at once gets a Waiting object, which runs a nested event loop and
 * meanwhile filters the events of the whole application. A readable descriptor, Escape and the
 * answer to the question all lead to Finish, where the first outcome is kept and the loop quits. A
 * single-shot timer raises the question, and choosing to wait starts it again.
 */
#include "platform/forms/ModuleWaitBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <poll.h>

#include <memory>

#include "platform/forms/Forms.h"
#include "platform/forms/MessageBox.h"

namespace {

const char *const kAskText = "Функция выполняется долго. Завершить её?";
const char *const kEndButton = "Завершить";
const char *const kWaitButton = "Ждать";

// The input held back during a wait. Painting, timers and descriptor events are not listed, so
// they still get through; a type added here stops reaching everything but the box.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Close:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return true;
        default: return false;
    }
}

// One wait: the loop, what ends it, and the box while it is up.
class Waiting : public QObject {
public:
    explicit Waiting(const std::vector<int> &fds) {
        for (int fd : fds) {
            auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            QObject::connect(notifier, &QSocketNotifier::activated, this,
                             [this] { Finish(ModuleWait::Outcome::Ready); });
        }
        ask_.setSingleShot(true);
        QObject::connect(&ask_, &QTimer::timeout, this, [this] { Ask(); });
        ask_.start(InteractiveModuleWait::FirstAskMs);
        qApp->installEventFilter(this);
    }
    ~Waiting() override {
        qApp->removeEventFilter(this);
        CloseBox();
    }

    ModuleWait::Outcome Run() {
        // quit() does nothing to a loop that is not running yet, so an outcome recorded before
        // exec() has to skip it, or the wait could hang.
        if (!done_) loop_.exec();
        return outcome_;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!IsUserInput(event->type())) return false;
        // The box takes its own input, which comes to its window first and
        // then to its widgets.
        if (box_ &&
            (watched == box_->windowHandle() ||
             (watched->isWidgetType() && (watched == box_ || box_->isAncestorOf(static_cast<QWidget *>(watched))))))
            return false;
        // Only Escape pressed outside the box gets here; inside it, Escape means its wait button
        // and the call goes on.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            Finish(ModuleWait::Outcome::Cancelled);
            return true;
        }
        // A close event starts out accepted, so swallowing it alone would still let the window
        // close.
        if (event->type() == QEvent::Close) event->ignore();
        return true;
    }

private:
    void Finish(ModuleWait::Outcome outcome) {
        // The first outcome wins: a second readable descriptor, or an answer to the box arriving
        // late, changes nothing.
        if (done_) return;
        done_ = true;
        outcome_ = outcome;
        ask_.stop();
        CloseBox();
        loop_.quit();
    }

    void CloseBox() {
        if (!box_) return;
        // box_ is cleared before the box is hidden, so a signal set off by hiding fails the asked
        // == box_ test in the handlers. Deletion is deferred because this can run inside a signal
        // of the box itself.
        QMessageBox *box = box_;
        box_ = nullptr;
        box->hide();
        box->deleteLater();
    }

    void Answer(bool end) {
        CloseBox();
        if (end)
            Finish(ModuleWait::Outcome::Cancelled);
        else
            ask_.start(InteractiveModuleWait::AskAgainMs);
    }

    void Ask() {
        if (done_) return;
        if (ModalResponder *responder = CurrentModalResponder()) {
            ModalBox box;
            box.kind = ModalBox::Kind::Dialog;
            box.type = TMsgDlgType::mtConfirmation;
            box.caption = Application.Title();
            box.text = kAskText;
            box.buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
            // Only mrNo waits on; any other answer, mrCancel and mrNone included, ends the call.
            Answer(responder->Box(box) != mrNo);
            return;
        }
        // Shown without a loop of its own: the call's answer closes it.
        box_ = new QMessageBox(QMessageBox::Question, QString::fromStdString(Application.Title()),
                               QString::fromUtf8(kAskText), QMessageBox::NoButton, Application.MainForm());
        QPushButton *end = box_->addButton(QString::fromUtf8(kEndButton), QMessageBox::AcceptRole);
        QPushButton *wait = box_->addButton(QString::fromUtf8(kWaitButton), QMessageBox::RejectRole);
        box_->setDefaultButton(wait);
        box_->setEscapeButton(wait);
        box_->setWindowModality(Qt::ApplicationModal);
        QPointer<QMessageBox> asked = box_;
        QObject::connect(box_, &QMessageBox::buttonClicked, this, [this, asked, end](QAbstractButton *clicked) {
            if (asked == box_) Answer(clicked == end);
        });
        // Covers a box dismissed without a click on the wait button, which counts as waiting on;
        // the click itself is answered above.
        QObject::connect(box_, &QDialog::rejected, this, [this, asked, wait] {
            if (asked == box_ && box_->clickedButton() != wait) Answer(false);
        });
        box_->show();
    }

    QEventLoop loop_;
    QTimer ask_;
    QMessageBox *box_ = nullptr;
    bool done_ = false;
    ModuleWait::Outcome outcome_ = ModuleWait::Outcome::Ready;
};

}  // namespace

ModuleWait::Outcome InteractiveModuleWait::WaitForAnswer(const std::vector<int> &fds, const std::string &) {
    // Most calls answer within a few milliseconds: too soon for anyone to
    // see the windows wait, and cheaper than setting up a live wait.
    if (AnswersSoon(fds, QuickAnswerMs)) return Outcome::Ready;
    Waiting waiting(fds);
    return waiting.Run();
}

// Built on the first call and shared by later ones; what belongs to a single wait lives in the
// Waiting on the stack.
InteractiveModuleWait &TheInteractiveModuleWait() {
    static InteractiveModuleWait wait;
    return wait;
}
