#include "ui/Recording.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QPointer>

#include "platform/forms/Dialogs.h"
#include "platform/forms/FileDialogs.h"
#include "record/Recorder.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// A red line round the strip, over its controls but not taking their mouse.
class RecordingFrame : public QFrame {
public:
    explicit RecordingFrame(QWidget *strip) : QFrame(strip) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("border: 2px solid #d00000; background: transparent;"));
        strip->installEventFilter(this);
        hide();
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
};

// A picture window closed with its frame's close button, which hides it.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget *window, int number) : QObject(window), number_(number) { window->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Close && static_cast<QWidget *>(watched)->isVisible())
            RecordWindow(number_, false);
        return false;
    }

private:
    int number_;
};

// The window switches as the user clicks them; a tick the program sets (a
// picture opened shows its window) is no action of the user's.
void WatchWindowSwitches() {
    int number = 1;
    for (TCheckBox *box : {Form1->CheckBox1, Form1->CheckBox2}) {
        QObject::connect(static_cast<QCheckBox *>(box->Widget()), &QCheckBox::clicked, box->Widget(),
                         [number](bool on) { RecordWindow(number, on); });
        ++number;
    }
    new CloseWatch(Form2, 1);
    new CloseWatch(Form3, 2);
}

QPointer<RecordingFrame> Frame;  // goes with the strip

void UpdateSign() {
    if (!Form1) return;
    if (!Frame) Frame = new RecordingFrame(Form1);
    const bool on = IsRecording();
    Form1->setToolTip(
        on ? QString::fromStdString("Идёт запись действий в " + RecordingFile() + " (Ctrl+Shift+R — остановить)")
           : QString());
    Frame->setGeometry(Form1->rect());
    Frame->setVisible(on);
    if (on) Frame->raise();
}

}  // namespace

void ToggleRecording() {
    if (IsRecording()) {
        StopRecording();
        return;
    }
    TSavePictureDialog dialog;
    dialog.Title = "Записать действия в файл";
    dialog.Filter = "Шаги kartina-batch|*.steps|Все файлы|*.*";
    if (!dialog.Execute()) return;
    if (std::string reason; !StartRecording(dialog.FileName, Form1->Options(), reason))
        ShowMessage("Не удалось начать запись в " + dialog.FileName + ": " + reason);
}

void ShowRecordingSign() {
    WatchWindowSwitches();
    SetRecordingChanged(UpdateSign);
    UpdateSign();
}
