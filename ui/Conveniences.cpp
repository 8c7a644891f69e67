#include "ui/Conveniences.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

#include "core/PictureWindow.h"
#include "platform/forms/Dialogs.h"
#include "ui/Recording.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

const QKeySequence kOpenKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);
const QKeySequence kUndoKey(Qt::CTRL | Qt::Key_Z);
const QKeySequence kReloadKey(Qt::CTRL | Qt::Key_R);
const QKeySequence kRecordKey(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
const QKeySequence kQuitKey(Qt::CTRL | Qt::Key_Q);

// A control's name for screen readers, and its tooltip: the name, with the
// keys that do the same when there are any.
void Describe(TControl *control, const std::string &name, const std::string &keys = {}) {
    control->SetAccessibleName(name);
    control->SetHint(keys.empty() ? name : name + " (" + keys + ")");
    if (!keys.empty()) control->Widget()->setAccessibleDescription(QString::fromStdString(keys));
}

void DescribeControls() {
    // The strip is rarely the active window (a picture window usually is),
    // and its buttons explain themselves all the same.
    Form1->setAttribute(Qt::WA_AlwaysShowToolTips);
    Describe(Form1->SpeedButton1, "Открыть рисунок в окно 1", "Ctrl+O");
    Describe(Form1->SpeedButton2, "Открыть рисунок в окно 2", "Ctrl+O в окне 2");
    Describe(Form1->SpeedButton3, "Сохранить окно 1", "Ctrl+S");
    Describe(Form1->SpeedButton4, "Сохранить окно 2", "Ctrl+S в окне 2");
    Describe(Form1->SpeedButton7, "Отменить последнее действие", "Ctrl+Z");
    Describe(Form1->SpeedButton5, "Закрыть программу", "Ctrl+Q");
    Describe(Form1->SpeedButton6, "Свернуть все окна");
    Describe(Form1->Panel1, "Цвет для функций и цветового ключа: двойной щелчок открывает выбор цвета");
    // the controls with a caption keep it as their name; these have none of their own
    Form1->ComboBox1->SetAccessibleName("Доступные функции");
    Form1->StaticText1->SetAccessibleName("Доступные функции:");
    Form1->Edit1->SetAccessibleName("Прозрачность, процентов");
    Form1->UpDown1->SetAccessibleName("Изменить прозрачность");
    Form1->Label1->SetAccessibleName("Прозрачность");
    for (TCheckBox *box : {Form1->CheckBox1, Form1->CheckBox2, Form1->CheckBox3, Form1->CheckBox4})
        box->SetAccessibleName(box->Caption());
    for (TButton *button : {Form1->Button1, Form1->Button2}) button->SetAccessibleName(button->Caption());
    Form2->Image1->SetAccessibleName("Рисунок окна 1");
    Form3->Image2->SetAccessibleName("Рисунок окна 2");
}

// The key presses a button, so it does nothing while the button is disabled.
void Bind(TForm *form, const QKeySequence &keys, TSpeedButton *button) {
    auto *shortcut = new QShortcut(keys, form);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, form, [button] { button->Click(); });
}

// The function list's text field would take Ctrl+Z for its own typing; on
// the strip the key undoes the last function or overlay mix, as everywhere.
class UndoKeyToWindow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (QKeySequence(key->keyCombination()) != kUndoKey) return false;
        event->ignore();
        return true;
    }
};

void BindKeys() {
    Bind(Form1, kOpenKey, Form1->SpeedButton1);
    Bind(Form1, kSaveKey, Form1->SpeedButton3);
    Bind(Form2, kOpenKey, Form1->SpeedButton1);
    Bind(Form2, kSaveKey, Form1->SpeedButton3);
    Bind(Form3, kOpenKey, Form1->SpeedButton2);
    Bind(Form3, kSaveKey, Form1->SpeedButton4);
    for (TForm *form : std::initializer_list<TForm *>{Form1, Form2, Form3}) {
        Bind(form, kUndoKey, Form1->SpeedButton7);
        Bind(form, kQuitKey, Form1->SpeedButton5);
    }
    for (TForm *form : std::initializer_list<TForm *>{Form1, Form2, Form3}) {
        auto *reload = new QShortcut(kReloadKey, form);
        reload->setContext(Qt::WindowShortcut);
        QObject::connect(reload, &QShortcut::activated, form, [] { Form1->ReloadModules(); });
        auto *record = new QShortcut(kRecordKey, form);
        record->setContext(Qt::WindowShortcut);
        QObject::connect(record, &QShortcut::activated, form, [] { ToggleRecording(); });
    }
    auto *combo = static_cast<QComboBox *>(Form1->ComboBox1->Widget());
    auto *filter = new UndoKeyToWindow(combo);
    combo->installEventFilter(filter);
    if (combo->lineEdit()) combo->lineEdit()->installEventFilter(filter);
}

void AcceptDrops() {
    Form2->SetOnDropFile([](const std::string &path) { OpenFileIntoWindow(1, path); });
    Form3->SetOnDropFile([](const std::string &path) { OpenFileIntoWindow(2, path); });
}

}  // namespace

void AddDesktopConveniences() {
    DescribeControls();
    BindKeys();
    AcceptDrops();
    ShowRecordingSign();
}

void OpenFileIntoWindow(int window, const std::string &path) {
    ScopedFileChoice choice(path);
    (window == 1 ? Form1->SpeedButton1 : Form1->SpeedButton2)->Click();
}

namespace {
std::string NotOpenedMessage(const std::vector<std::string> &notOpened) {
    std::string text = "Не открыты (окон для рисунков только два):";
    for (const std::string &file : notOpened) text += "\n" + file;
    return text;
}
}  // namespace

void OpenFilesOnceStarted(const std::vector<std::string> &files, const std::vector<std::string> &notOpened) {
    if (files.empty() && notOpened.empty()) return;
    QTimer::singleShot(0, qApp, [files, notOpened] {
        for (size_t i = 0; i < files.size() && i < 2; ++i) OpenFileIntoWindow(int(i) + 1, files[i]);
        // One box for them all, after the opens, so it names every file
        // the file manager handed over that has no window.
        if (!notOpened.empty()) ShowMessage(NotOpenedMessage(notOpened));
    });
}

void AskBeforeEndingWithUnsavedChanges() { Form1->OnCloseQuery = MayEndWithUnsavedChanges; }
