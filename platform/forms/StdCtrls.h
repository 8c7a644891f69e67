// Standard controls: push button, check box, combo box, edit, label, static text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

class QPushButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;

class TButton : public TControl {
public:
    explicit TButton(QWidget *parent);
    void SetCaption(const std::string &caption);
    std::string Caption() const;
    void Click();  // as if the user pressed it (does nothing while disabled)
    TNotifyEvent OnClick;

private:
    QPushButton *button_;
};

// Runs OnClick whenever its tick changes, also when code changes it, unless
// the code asks otherwise.
class TCheckBox : public TControl {
public:
    explicit TCheckBox(QWidget *parent);
    void SetCaption(const std::string &caption);
    std::string Caption() const;
    bool Checked() const;
    void SetChecked(bool checked, bool runClickHandler = true);
    TNotifyEvent OnClick;

private:
    QCheckBox *box_;
    bool quiet_ = false;
};

// An item list held in order (unsorted).
class TStrings {
public:
    explicit TStrings(QComboBox *owner) : owner_(owner) {}
    void Add(const std::string &item);
    int Count() const;
    std::string operator[](int index) const;
    void Clear();

private:
    QComboBox *owner_;
};

// An editable text field with a drop-down list.
class TComboBox : public TControl {
public:
    explicit TComboBox(QWidget *parent);
    TStrings &Items() { return items_; }
    std::string Text() const;
    void SetText(const std::string &text);
    void SetDropDownCount(int rows);  // rows shown when the list drops down
    void SetItemHeight(int height);   // pixels of one row of the list
    QComboBox *Combo() const { return combo_; }

private:
    QComboBox *combo_;
    TStrings items_;
};

class TEdit : public TControl {
public:
    explicit TEdit(QWidget *parent);
    std::string Text() const;
    void SetText(const std::string &text);
    void SetReadOnly(bool readOnly);
    QLineEdit *LineEdit() const { return edit_; }
    void SetBounds(int left, int top, int width, int height) override;
    // Runs after the edit has been given new bounds; a control attached to
    // it (the up-down arrows) follows it from here, also while hidden.
    std::function<void()> OnBoundsChanged;

private:
    QLineEdit *edit_;
};

class TLabel : public TControl {
public:
    explicit TLabel(QWidget *parent);
    void SetCaption(const std::string &caption);
    std::string Caption() const;

protected:
    QLabel *label_;
};

// A static text without a frame; used for bold headings.
class TStaticText : public TLabel {
public:
    explicit TStaticText(QWidget *parent);
    void SetFont(int pixelHeight, bool bold);
};
