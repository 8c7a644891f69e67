#include "platform/forms/Dialogs.h"

#include "platform/forms/Forms.h"

namespace {

// The captions the message dialogs get: in Russian, like the rest of the
// interface, but for the error box's "Error", which the program's one error
// message of its own has always been shown with.
std::string CaptionOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return "Предупреждение";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Сведения";
        case TMsgDlgType::mtConfirmation: return "Подтверждение";
        case TMsgDlgType::mtCustom: break;
    }
    return Application.Title();
}

}  // namespace

void ShowMessage(const std::string &text) {
    ModalBox box;
    box.kind = ModalBox::Kind::Message;
    box.type = TMsgDlgType::mtCustom;
    box.caption = Application.Title();
    box.text = text;
    box.buttons = {TMsgDlgBtn::mbOK};
    ShowModalBox(box, Application.DialogOwner());
}

TModalResult MessageDlg(const std::string &text, TMsgDlgType type, const std::vector<TMsgDlgBtn> &buttons) {
    ModalBox box;
    box.kind = ModalBox::Kind::Dialog;
    box.type = type;
    box.caption = CaptionOf(type);
    box.text = text;
    box.buttons = buttons.empty() ? std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK} : buttons;
    return ShowModalBox(box, Application.DialogOwner());
}
