// Modal message boxes and the common dialogs.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/ColorDialog.h"
#include "platform/forms/FileDialogs.h"
#include "platform/forms/MessageBox.h"

// A box with the text and one OK button, no icon, titled with the
// application's title.
void ShowMessage(const std::string &text);
// A box of the given kind with the given buttons; the answer is the button.
TModalResult MessageDlg(const std::string &text, TMsgDlgType type, const std::vector<TMsgDlgBtn> &buttons);
