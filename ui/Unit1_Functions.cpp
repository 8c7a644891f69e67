// The Apply buttons and undo: a function of the list run on one picture
// window, and the last run or mix taken back.
#include "core/AppState.h"
#include "plugins/Apply.h"
#include "plugins/UseDll.h"
#include "record/Recorder.h"
#include "ui/RunAhead.h"
#include "ui/Unit1.h"

void TForm1::Button1Click(TObject *) { ApplyToWindow(1); }

void TForm1::Button2Click(TObject *) { ApplyToWindow(2); }

// The list's text and the panel's colour are read again after the pump,
// which may have changed either.
void TForm1::ApplyToWindow(int number) {
    const PictureWindow window = PictureWindowOf(number);
    if (!CanApply(window, ComboBox1->Text())) return;
    RecordApply(number, ComboBox1->Text());
    {
        RunAheadHold hold;
        PrepareFunctionRun(window, laterUse_);
        ApplyFunction(window, ComboBox1->Text(), Panel1->Color());
    }
    PrepareRunAhead(number);
}

void TForm1::SpeedButton7Click(TObject *) {
    const int number = UndoFromWindow1 ? 1 : 2;
    PictureWindowOf(number).RestoreUndo();
    SpeedButton7->SetEnabled(false);
    RecordUndo();
    PrepareRunAhead(number);
}

void TForm1::FillFunctionList(const std::vector<std::string> &names) {
    const std::string typed = ComboBox1->Text();
    ComboBox1->Items().Clear();
    for (const std::string &name : names) ComboBox1->Items().Add(name);
    ComboBox1->SetText(typed);
}

void TForm1::ReloadModules() {
    FillFunctionList(ReloadDlls());
    RecordReload();
}
