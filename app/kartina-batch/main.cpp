// kartina-batch: Kartina's own three windows, created on Qt's minimal
// platform, where nothing is shown, and driven by a list of steps from the
// command line.
// Every handler that runs is the program's; only the driving is this tool's.
#include <QApplication>
#include <QWidget>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "batch/BatchResponder.h"
#include "batch/BatchRun.h"
#include "batch/CommandLine.h"
#include "batch/RunLog.h"
#include "core/ProgramOptions.h"
#include "platform/forms/Forms.h"
#include "platform/system/Files.h"
#include "platform/system/ModuleCall.h"
#include "platform/system/ModuleWait.h"
#include "platform/system/SysUtils.h"
#include "plugins/UseDll.h"
#include "ui/Unit1.h"

namespace {

// Qt's own notes about the minimal platform ("does not support raise()")
// would mix with the box lines on standard error; its critical and fatal
// messages still come through.
void QtMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    std::fprintf(stderr, "kartina-batch: Qt: %s\n", message.toLocal8Bit().constData());
}

// What the program's windows take from the run: where the modules are, and
// how a function's call is waited for (unseen: without windows or boxes).
ProgramOptions WindowOptions(const Invocation &invocation, ModuleWait &moduleWait) {
    ProgramOptions options;
    options.modulesDir = invocation.modulesDir;
    options.moduleFolders = ModuleFoldersFor(invocation.modulesDir);
    options.moduleWait = &moduleWait;
    return options;
}

}  // namespace

int main(int argc, char **argv) {
    NoteProgramStartedAs(argv[0]);
    ReserveClosedStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = ParseCommandLine(args);
    if (auto *error = std::get_if<CommandLineError>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 2;
    }
    const Invocation &invocation = std::get<Invocation>(parsed);
    if (invocation.help) {
        std::fputs(UsageText, stdout);
        return StatusAfterPrinting("kartina-batch");
    }
    if (invocation.version) {
        std::puts("kartina-batch " KARTINA_VERSION);
        return StatusAfterPrinting("kartina-batch");
    }
    if (!invocation.modulesDir.empty() && !std::filesystem::is_directory(invocation.modulesDir)) {
        std::fprintf(stderr, "kartina-batch: --modules %s: no such folder\n", invocation.modulesDir.c_str());
        return 2;
    }

    // Nothing is shown. Qt's minimal platform, unlike the offscreen one,
    // reads no font configuration (a third of the start-up), since no text
    // is ever drawn; no step's outcome depends on the screen or on text. A
    // Qt built without it falls back to the offscreen platform.
    setenv("QT_QPA_PLATFORM", "minimal;offscreen", 1);
    qInstallMessageHandler(QtMessages);

    RunLog log(invocation.quiet, invocation.progress);
    if (std::string reason; !invocation.reportFile.empty() && !log.OpenReport(invocation.reportFile, reason)) {
        std::fprintf(stderr, "kartina-batch: --report %s: %s\n", invocation.reportFile.c_str(), reason.c_str());
        return 2;
    }
    BatchResponder responder(log);
    SetModalResponder(&responder);
    InitializeUseDll();
    PlainModuleWait moduleWait(invocation.timeLimitSeconds);
    CreateProgramWindows(WindowOptions(invocation, moduleWait));
    // Painting a window nobody sees is a fifth of the start-up and a part of
    // every message pump (an overlay pass pumps after each column).
    for (QWidget *window : QApplication::topLevelWidgets()) window->setUpdatesEnabled(false);
    Application.MainForm()->Show();
    Application.ProcessMessages();
    responder.EndStartUp();
    if (invocation.strictModules && responder.StartUpBoxes() > 0) {
        std::fputs("kartina-batch: --strict-modules: a module failed to load; no step was run\n", stderr);
        return 1;
    }
    // After the modules' own exit handler, so it runs before that one.
    std::atexit(RunLog::TellStepCutShort);

    return BatchRun(responder, log, invocation.keepGoing).Run(invocation.steps);
}
