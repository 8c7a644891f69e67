#include "platform/forms/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace {


ModalResponder *gResponder = nullptr;

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

const char *ButtonText(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return "&Yes";
        case TMsgDlgBtn::mbNo: return "&No";
        case TMsgDlgBtn::mbOK: return "OK";
        case TMsgDlgBtn::mbCancel: return "Cancel";
    }
    return "OK";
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
        auto role = (b == TMsgDlgBtn::mbNo || b == TMsgDlgBtn::mbCancel) ? QMessageBox::RejectRole
                                                                          : QMessageBox::AcceptRole;
        buttons.emplace_back(dialog.addButton(QString::fromUtf8(ButtonText(b)), role), b);
    }
    if (!buttons.empty()) dialog.setDefaultButton(buttons.front().first);
    dialog.exec();
    for (auto &[button, kind] : buttons)
        if (dialog.clickedButton() == button) return ResultOf(kind);
    // Closed with Escape or the window's close button.
    for (TMsgDlgBtn b : box.buttons)
        if (b == TMsgDlgBtn::mbCancel || b == TMsgDlgBtn::mbNo) return ResultOf(b);
    return mrOk;
}

void SetModalResponder(ModalResponder *responder) { gResponder = responder; }
ModalResponder *CurrentModalResponder() { return gResponder; }
