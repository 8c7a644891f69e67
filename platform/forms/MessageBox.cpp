/*
 * Asks the user a question in a modal box and gives the answer as a modal result. ShowModalBox
 * first looks for a responder, which answers in place of a window; without one it builds a
 * QMessageBox, blocks until it closes, and maps the clicked button back to its result. The
 * responder is one pointer shared by the whole program, so setting it affects every later box.
 */
#include "platform/forms/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// Not owned: whoever sets it must keep it alive until it is replaced or set to null. Null means
// real boxes.
ModalResponder *gResponder = nullptr;

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case TMsgDlgType::mtCustom: break;
    }
    // Reached by mtCustom, which shows no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

// The interface is Russian: so are the buttons (Alt+Д, Alt+Н).
std::string ButtonCaption(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return "&Да";
        case TMsgDlgBtn::mbNo: return "&Нет";
        case TMsgDlgBtn::mbOK: return "OK";
        case TMsgDlgBtn::mbCancel: return "Отмена";
    }
    return "OK";
}

namespace {

// The window manager shortens a title that does not fit the box's title bar
// ("Ka…na"); a box is made wide enough for its title, its icon and the
// frame's buttons beside it.
void RoomForTheTitle(QMessageBox &dialog, const std::string &caption) {
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid) return;
    QFont titleFont = dialog.font();
    titleFont.setBold(true);
    constexpr int FrameButtonsAndIcon = 120;
    const int width = QFontMetrics(titleFont).horizontalAdvance(QString::fromStdString(caption)) + FrameButtonsAndIcon;
    // QMessageBox takes its size from its layout, so the width is asked for by a spacer of no
    // height in a new last row across all columns. A title 200 pixels wide asks for 320. The
    // layout owns the spacer.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

TModalResult ResultOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return mrYes;
        case TMsgDlgBtn::mbNo: return mrNo;
        case TMsgDlgBtn::mbOK: return mrOk;
        case TMsgDlgBtn::mbCancel: return mrCancel;
    }
    return mrOk;
}

}  // namespace

TModalResult ShowModalBox(const ModalBox &box, QWidget *owner) {
    if (gResponder) return gResponder->Box(box);
    QMessageBox dialog(IconOf(box.type), QString::fromStdString(box.caption), QString::fromStdString(box.text),
                       QMessageBox::NoButton, owner);
    std::vector<std::pair<QPushButton *, TMsgDlgBtn>> buttons;
    for (TMsgDlgBtn b : box.buttons) {
        // When just one button has the reject role, Qt lets Escape and the window's close button
        // stand for it, so a Yes and No box closed that way answers No.
        auto role =
            (b == TMsgDlgBtn::mbNo || b == TMsgDlgBtn::mbCancel) ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.emplace_back(dialog.addButton(QString::fromStdString(ButtonCaption(b)), role), b);
    }
    // The first button in the box's list is the one Enter presses, so the order of the list
    // matters.
    if (!buttons.empty()) dialog.setDefaultButton(buttons.front().first);
    RoomForTheTitle(dialog, box.caption);
    dialog.exec();
    for (auto &[button, kind] : buttons)
        if (dialog.clickedButton() == button) return ResultOf(kind);
    // Closed with Escape or the window's close button.
    for (TMsgDlgBtn b : box.buttons)
        if (b == TMsgDlgBtn::mbCancel || b == TMsgDlgBtn::mbNo) return ResultOf(b);
    // No listed button was clicked and none is No or Cancel. An empty list ends here too, as Qt
    // then adds an OK button of its own.
    return mrOk;
}

void SetModalResponder(ModalResponder *responder) { gResponder = responder; }
// Lets a caller remember the present responder and put it back later.
ModalResponder *CurrentModalResponder() { return gResponder; }
