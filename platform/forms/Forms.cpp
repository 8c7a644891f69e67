#include "platform/forms/Forms.h"

#include <QSessionManager>

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QTranslator>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>  // program_invocation_short_name
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "platform/forms/DisplayOpen.h"
#include "platform/forms/DisplayVisual.h"
#include "platform/forms/MessageBox.h"
#include "platform/system/SysUtils.h"

TApplication Application;
TScreen Screen;

// ---- TForm ----

TForm::TForm(QWidget *parent) : QWidget(parent, Qt::Window) { setAttribute(Qt::WA_QuitOnClose, false); }

TForm::~TForm() {
    // The widgets go first, while the components whose handlers they call
    // still exist; then the components, last made first (a component may
    // refer to one made before it, as the up-down to its edit).
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    while (!components_.empty()) components_.pop_back();
}

void TForm::SetCaption(const std::string &caption) {
    if (caption == caption_ && !windowTitle().isEmpty()) return;
    caption_ = caption;
    // An empty title would make the window system show the program's name.
    setWindowTitle(caption.empty() ? QStringLiteral(" ") : QString::fromStdString(caption));
}

int TForm::Left() const { return left_; }
int TForm::Top() const { return top_; }
int TForm::Width() const { return width_; }
int TForm::Height() const { return height_; }

void TForm::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
}

QMargins TForm::FrameMargins() const {
    if (borderless_) return {};
    QRect frame = frameGeometry(), inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// Outer bounds become the window's position and client size. The frame's
// thickness is known only once the window manager has framed the window,
// which happens some time after the first show; FollowWindow applies the
// bounds again when it learns of a new frame.
void TForm::ApplyBounds() {
    applying_ = true;
    QMargins m = FrameMargins();
    appliedMargins_ = m;
    awaitingFrame_ = !borderless_ && m.isNull();
    move(left_, top_);
    resize(std::max(1, width_ - m.left() - m.right()), std::max(1, height_ - m.top() - m.bottom()));
    applying_ = false;
}

// A move or resize that the program did not ask for: either the window
// manager has just framed the window, shown with bounds that allowed for no
// frame (the requested outer bounds are applied once more, with the frame),
// or the window manager or the user moved, resized, maximised or restored it
// (the bounds follow; a frame that changes then, as a maximised window's
// does, is the window manager's business).
void TForm::FollowWindow() {
    if (applying_ || !isVisible()) return;
    if (awaitingFrame_ && FrameMargins() != appliedMargins_ && !isMaximized() && !isFullScreen()) {
        ApplyBounds();
        return;
    }
    if (!FrameMargins().isNull()) awaitingFrame_ = false;
    QRect frame = frameGeometry();
    left_ = frame.left();
    top_ = frame.top();
    width_ = frame.width();
    height_ = frame.height();
}

void TForm::SetBorderless(bool borderless) {
    borderless_ = borderless;
    setWindowFlag(Qt::FramelessWindowHint, borderless);
}

// A window is shown restored, never minimised: a window hidden while
// minimised keeps that state, and would otherwise come back as an icon.
void TForm::Show() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible()) show();
    raise();
    activateWindow();
}

void TForm::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    auto *change = static_cast<QWindowStateChangeEvent *>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) Application.FormRestored(this);
}

void TForm::Hide() { hide(); }

void TForm::Close() { close(); }

void TForm::SetReservedTop(int height) {
    reservedTop_ = height;
    if (isVisible()) ApplyReservedTop();
}

namespace {
xcb_atom_t Atom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}
}  // namespace

namespace {
// Whether the window manager has taken the window on (it sets WM_STATE).
bool ManagedByTheWindowManager(xcb_connection_t *connection, xcb_window_t window) {
    const xcb_atom_t state = Atom(connection, "WM_STATE");
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, state, state, 0, 2), nullptr);
    const bool managed = reply && reply->type == state;
    std::free(reply);
    return managed;
}
}  // namespace

// The strut goes on once the window manager has placed the window: one
// placed with the strut already there is put below its own strut (openbox
// keeps every window of the normal type out of the reserved area, and moves
// into it are refused alike). Without a window manager it goes on after two
// seconds, when it is harmless.
void TForm::ReserveTopOncePlaced(int attempt) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !isVisible()) return;
    constexpr int Attempts = 40;
    if (attempt < Attempts && !ManagedByTheWindowManager(x11->connection(), xcb_window_t(winId()))) {
        QTimer::singleShot(50, this, [this, attempt] { ReserveTopOncePlaced(attempt + 1); });
        return;
    }
    ApplyReservedTop();
}

// _NET_WM_STRUT_PARTIAL (and the older _NET_WM_STRUT) on the window, in the
// screen's device pixels: the top strut over the window's own width.
void TForm::ApplyReservedTop() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t *connection = x11->connection();
    const auto window = xcb_window_t(winId());
    const double ratio = devicePixelRatioF();
    const auto top = uint32_t(std::lround(std::max(0, reservedTop_) * ratio));
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, width(), height());
    const auto last = uint32_t(std::max<long>(0, std::lround((screen.x() + screen.width()) * ratio) - 1));
    const auto first = uint32_t(std::max<long>(0, std::lround(screen.x() * ratio)));
    const uint32_t partial[12] = {0, 0, top, 0, 0, 0, 0, 0, first, top ? last : 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, partial);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, partial);
    xcb_flush(connection);
}

void TForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // restored from the taskbar
    if (reservedTop_ > 0) ReserveTopOncePlaced(0);
    ApplyBounds();
    Fire(OnShow, this);
}

void TForm::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;  // minimised
    Fire(OnHide, this);
}

void TForm::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    FollowWindow();
}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    FollowWindow();
}

namespace {
// The first local file a drag carries; empty for anything else (text,
// remote addresses).
std::string DroppedFile(const QMimeData *data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile().toStdString();
    return {};
}
}  // namespace

void TForm::SetOnDropFile(std::function<void(const std::string &path)> handler) {
    onDropFile_ = std::move(handler);
    setAcceptDrops(bool(onDropFile_));
}

void TForm::dragEnterEvent(QDragEnterEvent *event) {
    if (onDropFile_ && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm::dragMoveEvent(QDragMoveEvent *event) {
    if (onDropFile_ && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm::dropEvent(QDropEvent *event) {
    std::string path = DroppedFile(event->mimeData());
    if (!onDropFile_ || path.empty()) return;
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, path] {
        if (onDropFile_) InvokeHandler([&] { onDropFile_(path); });
    });
}

bool TApplication::SessionMayEnd(bool mayInteract) {
    if (!mayInteract || !mainForm_ || !mainForm_->OnCloseQuery) return true;
    bool mayEnd = true;
    InvokeHandler([&] { mayEnd = mainForm_->OnCloseQuery(); });
    return mayEnd;
}

void TForm::closeEvent(QCloseEvent *event) {
    if (Application.MainForm() == this && OnCloseQuery) {
        bool mayClose = true;
        InvokeHandler([&] { mayClose = OnCloseQuery(); });
        if (!mayClose) {
            event->ignore();
            return;
        }
    }
    event->accept();
    if (Application.MainForm() == this) {
        Application.Terminate();
        return;
    }
    // Any other form only hides (accepting the close hides it).
}

// ---- TApplication ----

namespace {
// The interface is Russian whatever the user's locale, so the toolkit's own
// texts (file and colour dialogs, context menus) are Russian too, and so is
// what it formats: the file dialogs' sizes, dates and file types.
void LoadRussianToolkitTexts() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    static QPointer<QTranslator> translator;  // goes with the application object that owns it
    if (translator) return;
    translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}
}  // namespace

namespace {
// The program keeps no state between runs. The toolkit would keep some of
// its own (the file dialogs' folder history and sizes, the colour dialog's
// custom colours) in QtProject.conf under the user's configuration folder;
// its settings files are put at a place where no folder can be made, so
// they are read as empty and never written.
void KeepNoToolkitSettings() {
    const QString nowhere = QStringLiteral("/dev/null/kartina-keeps-no-settings");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}
}  // namespace

void TApplication::Initialize() {
    if (!QApplication::instance()) {
        display_open::PreferXWaylandOnWayland();
        if (std::optional<std::string> reason = display_open::WhyDisplayCannotOpen())
            display_open::EndWithoutDisplay(*reason);
        static int argc = 1;
        static std::string exe = ExeName();
        static std::string visualOption = "-visual", visualId;
        static char *argv[] = {exe.data(), nullptr, nullptr, nullptr};
        const std::optional<display_visual::Visual> visual = display_visual::VisualForToolkit(Title());
        if (visual) {
            visualId = std::to_string(visual->id);
            argv[1] = visualOption.data();
            argv[2] = visualId.data();
            argc = 3;
        }
        {
            display_open::FatalStartGuard guard;
            new QApplication(argc, argv);
        }
        if (visual) display_visual::PrepareGreyColourMap(*visual);
    }
#ifndef QT_NO_SESSIONMANAGER
    // At the end of the desktop session the same question as a close.
    static bool sessionConnected = false;
    if (!sessionConnected) {
        sessionConnected = true;
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager &manager) {
            const bool mayInteract = manager.allowsInteraction();
            const bool mayEnd = Application.SessionMayEnd(mayInteract);
            if (mayInteract) manager.release();
            if (!mayEnd) manager.cancel();
        });
    }
#endif
    // Only the main form's close ends the program (Terminate). Left on, the
    // toolkit would quit when the last window that counts closes, and a box
    // shown while no form is active would be such a window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LoadRussianToolkitTexts();
    KeepNoToolkitSettings();
}

void TApplication::Register(TForm *form) {
    if (!mainForm_) mainForm_ = form;
    forms_.push_back(form);
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Minimize() {
    minimisedTogether_.clear();
    for (TForm *form : forms_)
        if (form->isVisible()) minimisedTogether_.push_back(form);
    for (TForm *form : minimisedTogether_) form->showMinimized();
}

void TApplication::FormRestored(TForm *form) {
    auto found = std::find(minimisedTogether_.begin(), minimisedTogether_.end(), form);
    if (found == minimisedTogether_.end()) return;
    std::vector<TForm *> others;
    others.swap(minimisedTogether_);
    for (TForm *other : others)
        if (other != form && other->isVisible() && other->isMinimized()) other->showNormal();
}

QWidget *TApplication::DialogOwner() const {
    // The active window counts when it lies on one of the forms, but a popup
    // (the function list's drop-down or completion list) owns nothing: a
    // dialog it owned would take its size and go with it. The nearest real
    // window on the way up owns the box: a dialog of ours, or the form.
    QWidget *owner = nullptr;
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (!owner && w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) owner = w;
        for (TForm *form : forms_)
            if (w == form) return owner ? owner : form;
    }
    if (mainForm_ && mainForm_->isVisible()) return mainForm_;
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

void TApplication::Terminate() {
    for (TForm *form : forms_)
        if (form != mainForm_ && form->isVisible()) form->hide();
    QCoreApplication::exit(0);
}

void TApplication::DestroyForms() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) delete *it;
    forms_.clear();
    minimisedTogether_.clear();
    mainForm_ = nullptr;
}

std::string TApplication::ExeName() const { return exeName_.empty() ? OwnExecutablePath() : exeName_; }

std::string TApplication::Title() const {
    // Where the system cannot tell the program's file, the name it was
    // started by still names it.
    std::string name = ExtractFileName(ExeName());
    if (name.empty()) name = program_invocation_short_name;
    auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    // "kartina" is shown as "Kartina": first letter capital, the rest small.
    name = LowerCaseAscii(name);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return name;
}

TApplication::TApplication() {
    SetUncaughtErrorReport([](const std::exception &error) { Application.ShowException(error); });
}

// The error's text with a full stop added when its last character sorts
// after '.', the error icon, OK, and the application's title.
void TApplication::ShowException(const std::exception &error) {
    ModalBox box;
    box.kind = ModalBox::Kind::ErrorReport;
    box.type = TMsgDlgType::mtError;
    box.caption = Title();
    box.text = error.what();
    if (!box.text.empty() && static_cast<unsigned char>(box.text.back()) > '.') box.text += '.';
    box.buttons = {TMsgDlgBtn::mbOK};
    ShowModalBox(box, DialogOwner());
}

// ---- TScreen ----

namespace {
QScreen *Primary() { return QGuiApplication::primaryScreen(); }
}  // namespace

int TScreen::Width() const { return Primary() ? Primary()->geometry().width() : 0; }
int TScreen::Height() const { return Primary() ? Primary()->geometry().height() : 0; }
// The screen's own depth, also where the windows are drawn with a deeper
// visual than the screen's default one: the screen shows no more colours.
int TScreen::Depth() const { return Primary() ? Primary()->depth() : 24; }
