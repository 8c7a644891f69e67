/*
 * Runs the whole program inside a test and answers its boxes and dialogs in place of a user.
 * TestProgram resets the shared state, installs its RecordingResponder and only then creates the
 * windows, so boxes shown during start-up are recorded too; its destructor undoes this. The
 * responder notes each request and answers from queues that the test fills beforehand. The
 * remaining helpers copy module files into a folder and put drawn pictures into a window. The
 * application object, the form pointers and the responder are global, so only one TestProgram may
 * live at a time.
 */
#include "tests/support/TestProgram.h"

#include <unistd.h>

#include <stdexcept>

#include "core/AppState.h"
#include "platform/forms/Forms.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "plugins/UseDll.h"

namespace fs = std::filesystem;

TModalResult RecordingResponder::Box(const ModalBox &box) {
    boxes.push_back(box);
    // The callback runs before the queue is looked at, so it can still queue the answer to this
    // very box.
    if (onBox) onBox(box);
    if (!boxAnswers.empty()) {
        TModalResult r = boxAnswers.front();
        boxAnswers.pop_front();
        return r;
    }
    // With no answer queued, the box's first button is pressed: one listing No before Yes gives
    // mrNo. A box without buttons gives mrOk.
    if (box.buttons.empty()) return mrOk;
    switch (box.buttons.front()) {
        case TMsgDlgBtn::mbYes: return mrYes;
        case TMsgDlgBtn::mbNo: return mrNo;
        case TMsgDlgBtn::mbCancel: return mrCancel;
        case TMsgDlgBtn::mbOK: break;
    }
    return mrOk;
}

std::optional<FileDialogAnswer> RecordingResponder::FileDialog(const FileDialogRequest &request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<TColor> RecordingResponder::ColorDialog(TColor initial) {
    colorRequests.push_back(initial);
    if (colorAnswers.empty()) return std::nullopt;
    auto answer = colorAnswers.front();
    colorAnswers.pop_front();
    return answer;
}

std::vector<std::string> RecordingResponder::Texts() const {
    std::vector<std::string> texts;
    for (const auto &box : boxes) texts.push_back(box.text);
    return texts;
}

// With an empty third argument the copy keeps the module's own file name. The folder must exist
// already, since copy_file creates none.
void CopyTestModule(const std::string &module, const fs::path &folder, const std::string &as) {
    fs::copy_file(fs::path(KARTINA_TEST_MODULE_DIR) / (module + ".dll"), folder / (as.empty() ? module + ".dll" : as),
                  fs::copy_options::overwrite_existing);
}

void CopyShippedModules(const fs::path &folder) {
    for (const auto &entry : fs::directory_iterator(KARTINA_BIN_DIR))
        if (entry.path().extension() == ".dll")
            fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
}


TestProgram::TestProgram(const fs::path &moduleFolder, std::function<void(const ModalBox &)> onStartupBox) {
    ResetProgramWindowsState();
    // Modules stay loaded for the life of the process, as in the program;
    // each test starts with an empty table all the same.
    InitializeUseDll();
    responder.onBox = std::move(onStartupBox);
    SetModalResponder(&responder);
    SetModuleProbeFolder(KARTINA_BIN_DIR "/");
    Application.SetExeName((moduleFolder / "kartina").string());
    CreateProgramWindows();
    // The start-up boxes are set aside and the callback is dropped, so a test finds in boxes only
    // what it caused itself.
    startupBoxes = responder.Texts();
    responder.boxes.clear();
    responder.onBox = nullptr;
}

TestProgram::~TestProgram() {
    Application.DestroyForms();
    // DestroyForms comes first; the pointers are then cleared so that none is left to a destroyed
    // window.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    ResetProgramWindowsState();
    // The responder is a member of this object, so it must be unregistered before it goes.
    SetModalResponder(nullptr);
    Application.SetExeName({});
}

TBitmap *MakePicture(int width, int height, const std::function<TColor(int, int)> &f) {
    auto *b = new TBitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b->SetPixel(x, y, f(x, y));
    return b;
}

void PutPicture(int window, TBitmap *picture, const std::string &fileName) {
    PictureWindow target = PictureWindowOf(window);
    LoadingPicture &slot = target.Slot;
    TImage *image = &target.Image;
    // Clearing has to come before the new bitmap is stored, or it would clear that one. The
    // picture must not be null, as its size is read below.
    ClearPicture(slot);
    slot.Bitmap = picture;
    slot.FileName = fileName;
    slot.X2 = picture->Width();
    slot.Y2 = picture->Height();
    image->SetPictureNil();
    image->SetWidth(slot.X2);
    image->SetHeight(slot.Y2);
    image->Canvas()->Draw(0, 0, picture);
}
