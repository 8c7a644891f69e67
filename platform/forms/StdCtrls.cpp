/*
 * Wraps Qt's standard input and text widgets in controls that take std::string and report through
 * callbacks. Each constructor hands a new Qt widget to TControl and keeps a typed pointer to the
 * same object, on which the methods act directly. Captions, texts and ticks are not stored a
 * second time, so reading one gives what the widget holds now.
 */
#include "platform/forms/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {
// Both directions use UTF-8.
QString Q(const std::string &s) { return QString::fromStdString(s); }
std::string S(const QString &s) { return s.toStdString(); }

// Gives every row of a drop-down list the same fixed height.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(QObject *parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
    }

private:
    int height_;
};
}  // namespace

// ---- TButton ----

TButton::TButton(QWidget *parent) : TControl(new QPushButton(parent)) {
    button_ = static_cast<QPushButton *>(widget_);
    // Otherwise, in a dialog, Enter would press whichever button has the focus.
    button_->setAutoDefault(false);
    QObject::connect(button_, &QPushButton::clicked, [this] { Fire(OnClick, this); });
}

void TButton::SetCaption(const std::string &caption) { button_->setText(Q(caption)); }
std::string TButton::Caption() const { return S(button_->text()); }
void TButton::Click() {
    if (button_->isEnabled()) button_->click();
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(QWidget *parent) : TControl(new QCheckBox(parent)) {
    box_ = static_cast<QCheckBox *>(widget_);
    // toggled comes only with a real change, whether by user or code: setting a ticked box to true
    // again does not run OnClick.
    QObject::connect(box_, &QCheckBox::toggled, [this](bool) {
        if (!quiet_) Fire(OnClick, this);
    });
}

void TCheckBox::SetCaption(const std::string &caption) { box_->setText(Q(caption)); }
std::string TCheckBox::Caption() const { return S(box_->text()); }
bool TCheckBox::Checked() const { return box_->isChecked(); }

void TCheckBox::SetChecked(bool checked, bool runClickHandler) {
    // The old value is put back, not simply false, because OnClick may call SetChecked again from
    // inside setChecked. With a quiet call nested in a loud one, quiet_ goes false, true, false,
    // and the outer call carries on loud.
    bool wasQuiet = quiet_;
    quiet_ = !runClickHandler;
    box_->setChecked(checked);
    quiet_ = wasQuiet;
}

// ---- TStrings / TComboBox ----

// Adding to an empty list would make the new item the current one and put
// it into the text field; the text stays as it was.
void TStrings::Add(const std::string &item) {
    QString text = owner_->currentText();
    int current = owner_->currentIndex();
    owner_->addItem(Q(item));
    // Setting the index to -1 also empties the text field, so the text can only be restored after
    // it.
    if (current == -1) owner_->setCurrentIndex(-1);
    if (owner_->isEditable()) owner_->setEditText(text);
}
int TStrings::Count() const { return owner_->count(); }
// An index outside the list gives an empty string.
std::string TStrings::operator[](int index) const { return S(owner_->itemText(index)); }
void TStrings::Clear() {
    // clear() wipes the typed text along with the items, so it is saved first and put back.
    QString text = owner_->currentText();
    owner_->clear();
    owner_->setEditText(text);
}

// items_ is built from combo_, so combo_ must stay declared before it in the class.
TComboBox::TComboBox(QWidget *parent)
    : TControl(new QComboBox(parent)), combo_(static_cast<QComboBox *>(widget_)), items_(combo_) {
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
    combo_->setCompleter(nullptr);                 // nor completed: the text is taken as typed
    combo_->setDuplicatesEnabled(true);
    combo_->setEditText(QString());
}

std::string TComboBox::Text() const { return S(combo_->currentText()); }
void TComboBox::SetText(const std::string &text) { combo_->setEditText(Q(text)); }
void TComboBox::SetDropDownCount(int rows) { combo_->setMaxVisibleItems(rows); }
// The combo box takes ownership of the delegate, so nothing here deletes it.
void TComboBox::SetItemHeight(int height) { combo_->setItemDelegate(new FixedRowHeight(combo_, height)); }

// ---- TEdit ----

TEdit::TEdit(QWidget *parent) : TControl(new QLineEdit(parent)) { edit_ = static_cast<QLineEdit *>(widget_); }
std::string TEdit::Text() const { return S(edit_->text()); }
void TEdit::SetText(const std::string &text) { edit_->setText(Q(text)); }
void TEdit::SetReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }
void TEdit::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    // Runs on every call, even with unchanged bounds, and after the move, so a follower sees the
    // new position. A callback that sets this edit's bounds again would re-enter here.
    if (OnBoundsChanged) OnBoundsChanged();
}

// ---- TLabel / TStaticText ----

TLabel::TLabel(QWidget *parent) : TControl(new QLabel(parent)) {
    label_ = static_cast<QLabel *>(widget_);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // By default a label guesses the format, and a caption such as <b>x</b> would lose its tags
    // and turn bold.
    label_->setTextFormat(Qt::PlainText);
}
void TLabel::SetCaption(const std::string &caption) { label_->setText(Q(caption)); }
std::string TLabel::Caption() const { return S(label_->text()); }

TStaticText::TStaticText(QWidget *parent) : TLabel(parent) {}

void TStaticText::SetFont(int pixelHeight, bool bold) {
    // Starts from the label's current font, so the family and other attributes stay; the pixel
    // size replaces a point size.
    QFont font = label_->font();
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    label_->setFont(font);
}
