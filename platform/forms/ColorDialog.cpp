/*
 * Asks for a colour, either from the current modal responder or, when there is none, from the
 * toolkit's dialog, and changes Color only on acceptance.
 */
#include "platform/forms/ColorDialog.h"

#include <QColorDialog>

#include "platform/forms/MessageBox.h"
#include "platform/forms/Forms.h"

bool TColorDialog::Execute() {
    std::optional<TColor> chosen;
    if (ModalResponder *responder = CurrentModalResponder()) {
        chosen = responder->ColorDialog(Color);
    } else {
        QColor picked = QColorDialog::getColor(QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color)),
                                               Application.DialogOwner());
        // A cancelled dialog returns an invalid colour, which leaves chosen empty.
        if (picked.isValid()) chosen = RGB(picked.red(), picked.green(), picked.blue());
    }
    if (!chosen) return false;
    Color = *chosen;
    return true;
}
