#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/forms/Forms.h"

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

// The captions the platform gives its message dialogs.
std::string CaptionOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return "Warning";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Information";
        case TMsgDlgType::mtConfirmation: return "Confirm";
        case TMsgDlgType::mtCustom: break;
    }
    return Application.Title();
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

TModalResult Present(const ModalBox &box) {
    if (gResponder) return gResponder->Box(box);
    QMessageBox dialog(IconOf(box.type), QString::fromStdString(box.caption), QString::fromStdString(box.text),
                       QMessageBox::NoButton, Application.DialogOwner());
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

}  // namespace

void SetModalResponder(ModalResponder *responder) { gResponder = responder; }
ModalResponder *CurrentModalResponder() { return gResponder; }

void ShowMessage(const std::string &text) {
    ModalBox box;
    box.kind = ModalBox::Kind::Message;
    box.type = TMsgDlgType::mtCustom;
    box.caption = Application.Title();
    box.text = text;
    box.buttons = {TMsgDlgBtn::mbOK};
    Present(box);
}

TModalResult MessageDlg(const std::string &text, TMsgDlgType type, const std::vector<TMsgDlgBtn> &buttons) {
    ModalBox box;
    box.kind = ModalBox::Kind::Dialog;
    box.type = type;
    box.caption = CaptionOf(type);
    box.text = text;
    box.buttons = buttons.empty() ? std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK} : buttons;
    return Present(box);
}

void ShowErrorReport(const std::string &text) {
    ModalBox box;
    box.kind = ModalBox::Kind::ErrorReport;
    box.type = TMsgDlgType::mtError;
    box.caption = Application.Title();
    box.text = text;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') box.text += '.';
    box.buttons = {TMsgDlgBtn::mbOK};
    Present(box);
}
