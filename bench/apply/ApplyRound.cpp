// One round of apply_bench, in a process of its own as a new session of the
// program: the shipped modules of MODULES loaded, PHOTO opened with the open
// button of picture window 1, then LOOK milliseconds while the user looks at
// it (the event loop runs), Apply of FUNCTION, and so on APPLIES times.
// Prints the milliseconds of each Apply on one line.
//   apply_round MODULES PHOTO FUNCTION LOOK APPLIES
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/AppState.h"
#include "fixtures/TestProgram.h"
#include "platform/forms/Forms.h"
#include "plugins/UseDll.h"
#include "ui/RunAhead.h"
#include "ui/Unit1.h"

namespace {
void LookAtThePicture(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: apply_round MODULES PHOTO FUNCTION LOOK APPLIES\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Application.Initialize();
    ProgramOptions options = OnlyFolder(argv[1]);
    options.copyAhead = true;  // as the desktop program does
    TestProgram program(options);
    StartModuleWorkersInBackground();  // as the desktop program does once its windows are up
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    program.responder.fileAnswers.push_back(FileDialogAnswer{argv[2], 1});
    Form1->SpeedButton1->Click();
    Form1->ComboBox1->SetText(argv[3]);
    const int look = std::atoi(argv[4]), applies = std::atoi(argv[5]);
    for (int i = 0; i < applies; ++i) {
        LookAtThePicture(look);
        const auto start = std::chrono::steady_clock::now();
        Form1->Button1->Click();
        std::printf("%s%.2f", i ? " " : "",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("\n");
    for (const ModalBox &box : program.responder.boxes) std::fprintf(stderr, "box: %s\n", box.text.c_str());
    return program.responder.boxes.empty() ? 0 : 1;
}
