#include "batch/BatchRun.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "batch/StreamedPair.h"
#include "core/AppState.h"
#include "pictures/PictureFiles.h"
#include "platform/forms/Forms.h"
#include "platform/system/Cp1251.h"
#include "platform/system/Files.h"
#include "plugins/UseDll.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// The full path a file dialog returns for a name typed relative to the
// current folder. A stream name goes to the dialog as it is, for the open
// and save handlers to tell it from a file.
std::string DialogAnswer(const std::string &name) {
    if (NamesStandardStream(name)) return name;
    return std::filesystem::absolute(name).lexically_normal().string();
}

TForm &PictureForm(int window) { return PictureWindowOf(window).Form; }

TImage &PictureImage(int window) { return PictureWindowOf(window).Image; }

Qt::MouseButton QtButton(PointerButton button) {
    switch (button) {
        case PointerButton::Left: return Qt::LeftButton;
        case PointerButton::Right: return Qt::RightButton;
        case PointerButton::Middle: return Qt::MiddleButton;
    }
    return Qt::LeftButton;
}

// One mouse event delivered to the widget as the window system would
// deliver it; the widget holds the mouse from a press to the release, so
// points outside it arrive as they are.
void SendMouse(QWidget *widget, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    QPointF local(x, y);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void Press(QWidget *w, int x, int y, Qt::MouseButton b) { SendMouse(w, QEvent::MouseButtonPress, x, y, b, b); }
void Release(QWidget *w, int x, int y, Qt::MouseButton b) {
    SendMouse(w, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
}
void MoveTo(QWidget *w, int x, int y, Qt::MouseButtons held) {
    SendMouse(w, QEvent::MouseMove, x, y, Qt::NoButton, held);
}

void PrintLine(const std::string &line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string PictureLine(int window, const LoadingPicture &slot) {
    std::string line = "picture" + std::to_string(window) + " ";
    if (!slot.Bitmap) return line + "none";
    return line + std::to_string(slot.Bitmap->Width()) + "x" + std::to_string(slot.Bitmap->Height()) + " " +
           std::to_string(slot.X1) + " " + std::to_string(slot.Y1) + " " + std::to_string(slot.X2) + " " +
           std::to_string(slot.Y2);
}

}  // namespace

// What the steps after each one use: the undo snapshot only when an undo
// step follows, the picture a window showed before a failed function run
// only when the run goes on after a failure, and module memory for an open
// that an apply to its window follows before the next open there.
std::vector<LaterUse> BatchRun::LaterUses(const std::vector<Step> &steps) const {
    std::vector<LaterUse> uses(steps.size());
    bool undoFollows = false;
    bool applyFollows[2] = {false, false};
    for (std::size_t i = steps.size(); i-- > 0;) {
        const StepAction &action = steps[i].action;
        const auto *open = std::get_if<OpenStep>(&action);
        uses[i] = {undoFollows, keepGoing_, open && applyFollows[open->window - 1]};
        undoFollows = undoFollows || std::holds_alternative<UndoStep>(action);
        if (const auto *apply = std::get_if<ApplyStep>(&action)) applyFollows[apply->window - 1] = true;
        if (open) applyFollows[open->window - 1] = false;
    }
    return uses;
}

namespace {
// The modules of the functions the steps name load while the first steps
// run, rather than when each is first called.
void StartWorkersOfNamedFunctions(const std::vector<Step> &steps) {
    for (const Step &step : steps)
        if (const auto *function = std::get_if<FunctionStep>(&step.action))
            if (auto name = Utf8ToCp1251(function->name)) StartModuleWorkerFor(*name);
}
}  // namespace

int BatchRun::Run(const std::vector<Step> &steps) {
    StartWorkersOfNamedFunctions(steps);
    bool failed = false;
    const int total = int(steps.size());
    const std::vector<LaterUse> later = LaterUses(steps);
    for (int i = 0; i < total; ++i) {
        if (RunStreamedPair(steps, i, log_)) {
            ++i;
            continue;
        }
        log_.StartStep(steps[i], i + 1, total);
        Form1->SetLaterUse(later[std::size_t(i)]);
        std::visit([this](const auto &action) { Perform(action); }, steps[i].action);
        // What the message loop would do between two actions of a user.
        Application.ProcessMessages();
        if (!log_.EndStep()) continue;
        failed = true;
        if (!keepGoing_) break;
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}

void BatchRun::Perform(const OpenStep &step) {
    responder_.AnswerNextFileDialog(DialogAnswer(step.file));
    const bool hadBox = log_.StepHasTexts();
    (step.window == 1 ? Form1->SpeedButton1 : Form1->SpeedButton2)->Click();
    if (!responder_.TakeBackFileAnswer()) log_.Failure("the open dialog did not appear");
    if (!hadBox && log_.StepHasTexts()) ForgetPicture(step.window);
}

void BatchRun::Perform(const FunctionStep &step) { Form1->ComboBox1->SetText(step.name); }
void BatchRun::Perform(const ApplyStep &step) { (step.window == 1 ? Form1->Button1 : Form1->Button2)->Click(); }
void BatchRun::Perform(const UndoStep &) { Form1->SpeedButton7->Click(); }
void BatchRun::Perform(const TransparencyStep &step) { Form1->UpDown1->SetPosition(step.percent); }
void BatchRun::Perform(const KeyStep &step) { Form1->CheckBox4->SetChecked(step.on); }
void BatchRun::Perform(const OverlayStep &step) { Form1->CheckBox3->SetChecked(step.on); }
void BatchRun::Perform(const WindowStep &step) {
    (step.window == 1 ? Form1->CheckBox1 : Form1->CheckBox2)->SetChecked(step.on);
}
void BatchRun::Perform(const StateStep &) { PrintState(); }
void BatchRun::Perform(const FunctionsStep &) { PrintFunctions(); }
void BatchRun::Perform(const ReloadStep &) { Form1->ReloadModules(); }

// A failed open keeps the window's earlier picture for a user, who sees which
// one it is. A run goes on unseen, so there the window is emptied instead:
// the steps that follow, a save under the new file's name above all, must not
// work on the previous file's picture.
void BatchRun::ForgetPicture(int window) {
    const PictureWindow &w = PictureWindowOf(window);
    ClearPicture(w.Slot);
    w.Slot.Bitmap = new TBitmap();
    w.Image.SetPictureNil();
}

void BatchRun::Perform(const SaveStep &step) {
    TSpeedButton *button = &PictureWindowOf(step.window).SaveButton;
    if (!button->Enabled()) {
        log_.Failure("the save button of window " + std::to_string(step.window) +
                     " is disabled until a picture has been opened there");
        return;
    }
    responder_.AnswerNextFileDialog(DialogAnswer(step.file));
    responder_.SetSaving(true);
    button->Click();
    responder_.SetSaving(false);
    // The save may refuse before its dialog (an empty picture), with a box
    // that already counts; the answer must not reach a later dialog.
    responder_.TakeBackFileAnswer();
}

bool BatchRun::PointerWindowShown(int window) {
    if (PictureForm(window).Visible()) return true;
    log_.Failure("window " + std::to_string(window) + " is not shown (no picture was opened there)");
    return false;
}

void BatchRun::Perform(const DragStep &step) {
    if (!PointerWindowShown(step.window)) return;
    QWidget *image = PictureImage(step.window).Widget();
    Press(image, step.x1, step.y1, Qt::LeftButton);
    MoveTo(image, step.x2, step.y2, Qt::LeftButton);
    Release(image, step.x2, step.y2, Qt::LeftButton);
}

void BatchRun::Perform(const ClickStep &step) {
    if (!PointerWindowShown(step.window)) return;
    QWidget *image = PictureImage(step.window).Widget();
    Press(image, step.x, step.y, QtButton(step.button));
    Release(image, step.x, step.y, QtButton(step.button));
}

void BatchRun::Perform(const MoveStep &step) {
    if (!PointerWindowShown(step.window)) return;
    MoveTo(PictureImage(step.window).Widget(), step.x, step.y, Qt::NoButton);
}

// A double click on the colour panel opens the colour dialog.
void BatchRun::Perform(const ColorStep &step) {
    responder_.AnswerNextColorDialog(TColor(step.red) | TColor(step.green) << 8 | TColor(step.blue) << 16);
    QWidget *panel = Form1->Panel1->Widget();
    const int x = panel->width() / 2, y = panel->height() / 2;
    Press(panel, x, y, Qt::LeftButton);
    Release(panel, x, y, Qt::LeftButton);
    SendMouse(panel, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, Qt::LeftButton);
    Release(panel, x, y, Qt::LeftButton);
    responder_.ForgetColorAnswer();
}

// Lines that could not be written (standard output closed, a full disk, a
// reader gone) fail the step that printed them.
void BatchRun::EndPrinting() {
    std::string reason;
    if (!FlushStandardOutput(reason)) log_.Failure("standard output: the lines could not be written (" + reason + ")");
}

void BatchRun::PrintState() {
    PrintLine("caption1 " + Form2->Caption());
    PrintLine("caption2 " + Form3->Caption());
    PrintLine(PictureLine(1, Picture1));
    PrintLine(PictureLine(2, Picture2));
    PrintLine(std::string("undo ") + (Form1->SpeedButton7->Enabled() ? "enabled" : "disabled"));
    PrintLine("panel " + Form1->Panel1->Caption());
    PrintLine(std::string("overlay ") + (OverlayMode ? "on" : "off"));
    EndPrinting();
}

void BatchRun::PrintFunctions() {
    TStrings &items = Form1->ComboBox1->Items();
    for (int i = 0; i < items.Count(); ++i) PrintLine(items[i]);
    EndPrinting();
}
