// The Apply buttons: run the function named in the function list on one
// picture, with the picture's selection and the colour panel's colour.
#include "core/AppState.h"
#include "platform/system/Cp1251.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "plugins/UseDll.h"

namespace {

struct ApplyTarget {
    LoadingPicture &slot;
    TForm &window;
    TImage &image;
    void (*saveUndo)();
    const char *caption;
};

void Apply(TForm1 &form, const ApplyTarget &t) {
    if (t.slot.FileName.empty()) return;
    if (form.ComboBox1->Text().empty()) return;
    t.saveUndo();
    t.window.SetCaption("Выполняется функция...");
    Application.ProcessMessages();
    // The arguments are read only now: the pump may have changed any of them.
    // Module names are Windows-1251; a text with a character that has no
    // place in Windows-1251 names no function.
    auto name = Utf8ToCp1251(form.ComboBox1->Text());
    bool ok = name && RunFunction(*name, t.slot.X1, t.slot.Y1, t.slot.X2, t.slot.Y2, form.Panel1->Color(), t.slot.Bitmap);
    if (!ok) {
        ShowMessage("Ошибка функции");
        t.window.SetCaption(t.caption);
        return;
    }
    t.image.SetWidth(t.slot.Bitmap->Width());
    t.image.SetHeight(t.slot.Bitmap->Height());
    t.image.Canvas()->Draw(0, 0, t.slot.Bitmap);
    t.window.SetCaption(t.caption);
}

}  // namespace

void TForm1::Button1Click(TObject *) { Apply(*this, {Picture1, *Form2, *Form2->Image1, Unit2::SaveUndo, "Окно 1"}); }

void TForm1::Button2Click(TObject *) { Apply(*this, {Picture2, *Form3, *Form3->Image2, Unit3::SaveUndo, "Окно 2"}); }
