// Kartina: a picture tool whose image operations come from plug-in modules.
// Without arguments it starts as it always has; see ProgramUsage for the
// command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/CommandLine.h"
#include "platform/forms/Forms.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"
#include "plugins/UseDll.h"
#include "record/Recorder.h"
#include "ui/Conveniences.h"
#include "ui/Unit1.h"

namespace {

bool StartRecordingFromStart(const ProgramOptions &options) {
    std::string reason;
    if (StartRecording(options.recordFile, options, reason)) return true;
    std::fprintf(stderr, "kartina: --record %s: %s\n", options.recordFile.c_str(), reason.c_str());
    return false;
}
}  // namespace

int main(int argc, char **argv) {
    NoteProgramStartedAs(argv[0]);
    ReserveClosedStandardStreams();
    auto read = ParseProgramCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (auto *fault = std::get_if<CommandLineFault>(&read)) {
        std::fprintf(stderr, "%s\n", fault->message.c_str());
        return 2;
    }
    const ProgramCommandLine &line = std::get<ProgramCommandLine>(read);
    if (line.help) {
        std::fputs(ProgramUsage, stdout);
        return StatusAfterPrinting("kartina");
    }
    if (line.version) {
        std::printf("kartina %s\n", KARTINA_VERSION);
        return StatusAfterPrinting("kartina");
    }
    ProgramOptions options = line.options;
    if (!options.modulesDir.empty() && !std::filesystem::is_directory(options.modulesDir)) {
        std::fprintf(stderr, "kartina: --modules %s: no such folder\n", options.modulesDir.c_str());
        return 2;
    }
    // Also on standard error, for a start from a terminal; the box follows
    // once the windows are up.
    for (const std::string &file : options.extra)
        std::fprintf(stderr, "kartina: two pictures open at once; %s is not opened\n", file.c_str());

    options.moduleFolders = ModuleFoldersFor(options.modulesDir);
    InitializeUseDll();
    // Before the windows, so a file that cannot be written ends the program
    // before any window is shown; the strip shows the recording once it is made.
    if (!options.recordFile.empty() && !StartRecordingFromStart(options)) return 2;
    options.copyAhead = true;
    CreateProgramWindows(options);
    AskBeforeEndingWithUnsavedChanges();
    OpenFilesOnceStarted(options.files, options.extra);
    // Modules whose names came from the cache load while the user looks at
    // the windows, so the first function run does not wait for its worker.
    StartModuleWorkersInBackground();
    Application.Run();
    return 0;
}
