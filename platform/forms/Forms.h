// The application object, the screen and forms (top-level windows).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/Controls.h"

class TForm;

// A top-level window. Left, Top, Width and Height are the outer bounds, frame
// and caption included. OnShow and OnHide fire only when the window really
// turns visible or hidden (not when it is minimised or restored). Closing a
// form that is not the main form only hides it; closing the main form ends
// the message loop.
class TForm : public QWidget, public TObject {
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string &caption);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

    void Show();  // makes it visible and brings it to the front
    void Hide();
    void Close();  // the close command: ends the program for the main form
    bool Visible() const { return isVisible(); }

    // Frameless windows draw no caption or border (the toolbar strip).
    void SetBorderless(bool borderless);
    // Asks the window manager to keep the top `height` pixels of the screen
    // for this window (a strut): maximised and newly placed windows stay
    // below them, so this window is never covered by a maximised one. Only
    // an X window manager that follows the desktop conventions honours it.
    void SetReservedTop(int height);

    // The client area: controls are placed on it (for scrolling forms it is
    // the scrolled content's parent).
    virtual QWidget *Client() { return this; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    // Asked before the main form's close ends the program, however it is
    // closed: false keeps the program running.
    std::function<bool()> OnCloseQuery;

    // A file dropped onto the window (from a file manager): the handler gets
    // its path after the drop has ended, so a box it shows does not hold up
    // the program the file came from. Without a handler the window takes no
    // drops.
    void SetOnDropFile(std::function<void(const std::string &path)> handler);

    // Makes a component that belongs to the form and goes with it.
    template <class T, class... Args>
    T *Own(Args &&...args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void ApplyBounds();
    void ApplyReservedTop();
    void ReserveTopOncePlaced(int attempt);
    void FollowWindow();
    QMargins FrameMargins() const;

    std::vector<std::unique_ptr<TObject>> components_;
    std::function<void(const std::string &)> onDropFile_;
    std::string caption_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    QMargins appliedMargins_;     // the frame that the last ApplyBounds allowed for
    bool awaitingFrame_ = false;  // applied before the window manager's frame was known
    bool borderless_ = false;
    bool applying_ = false;
    int reservedTop_ = 0;
};

class TApplication {
public:
    TApplication();

    // Creates the toolkit's application object unless one exists already.
    void Initialize();

    // Creates a form of class T and stores it into ref before the form's
    // creation handler runs; the first form created is the main form. args
    // go to T's constructor.
    template <class T, class... Args>
    void CreateForm(T *&ref, Args &&...args) {
        T *form = new T(std::forward<Args>(args)...);
        ref = form;
        Register(form);
        Fire(form->OnCreate, form);
    }

    // Shows the main form and runs the message loop until it is closed.
    void Run();
    void ProcessMessages();
    // Minimises the main form and every shown form together.
    void Minimize();
    void Terminate();
    // The desktop session is ending: whether the program may end with it.
    // The main form's OnCloseQuery is asked when the session lets the
    // program ask the user (mayInteract), else the session has its way.
    bool SessionMayEnd(bool mayInteract);

    // The full path of the program's own file, which names the program
    // (Title). A test that stands in for the program may name another. It
    // does not say where modules are loaded from.
    std::string ExeName() const;
    void SetExeName(const std::string &exeName) { exeName_ = exeName; }
    // The program file's name up to its first dot, first letter capital and
    // the rest lower-cased: "kartina" gives "Kartina".
    std::string Title() const;

    TForm *MainForm() const { return mainForm_; }
    const std::vector<TForm *> &Forms() const { return forms_; }
    // Destroys every form (tests start each case afresh).
    void DestroyForms();

    // The default error report for an error no handler caught.
    void ShowException(const std::exception &error);

    // The form a box or dialog shown now belongs to: the active window when
    // it is (or lies on) one of the program's forms, else the main form when
    // shown, else the last shown form, else none (the boxes of start-up come
    // before any window is visible).
    QWidget *DialogOwner() const;

    // A shown form was minimised by Minimize, or restored: restoring any
    // form that Minimize minimised restores every one of them.
    void FormRestored(TForm *form);

private:
    void Register(TForm *form);

    TForm *mainForm_ = nullptr;
    std::vector<TForm *> forms_;
    std::vector<TForm *> minimisedTogether_;
    std::string exeName_;
};

extern TApplication Application;

class TScreen {
public:
    // The primary screen's size in pixels and colour depth in bits per pixel.
    int Width() const;
    int Height() const;
    int Depth() const;
};

extern TScreen Screen;
