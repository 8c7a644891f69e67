#include "record/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "record/StepWords.h"

namespace {

struct Recording {
    int fd = -1;
    std::string file;
    std::optional<std::string> lastFunction;  // the function list's text as last recorded
};

Recording TheRecording;
std::function<void()> RecordingChanged;

void TellChanged() {
    if (RecordingChanged) RecordingChanged();
}

bool WriteAll(int fd, const std::string &text, std::string &reason) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            reason = wrote < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

// One line, written at once; a failed write ends the recording, as the
// steps after a lost one would not replay the session.
void WriteLine(const std::string &line) {
    if (TheRecording.fd < 0) return;
    std::string reason;
    if (WriteAll(TheRecording.fd, line + "\n", reason)) return;
    std::fprintf(stderr, "kartina: recording %s: %s; the recording stops here\n", TheRecording.file.c_str(),
                 reason.c_str());
    StopRecording();
}

std::string Number(int n) { return std::to_string(n); }

std::string Window(const char *step, int window) { return step + Number(window); }

// A step with a name; a name no line can hold (a line end in it) is left
// out with a comment in its place, so the file stays readable.
void WriteNamed(const std::string &step, const std::string &name) {
    if (auto word = StepsFileWord(name))
        WriteLine(step + " " + *word);
    else
        WriteLine("# " + step + ": a name with a line end cannot be written as a step");
}

// A file named on the command line comes as it was typed, relative to the
// program's folder of start; the replay may run elsewhere. A standard
// stream's name ("-", "-.jpg") stays as it is.
std::string FullPath(const std::string &file) {
    const bool stream = file == "-" || (file.rfind("-.", 0) == 0 && file.find('/') == std::string::npos);
    if (stream || file.empty()) return file;
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(file, ignored);
    return full.empty() ? file : full.lexically_normal().string();
}

const char *ButtonWord(TMouseButton button) {
    switch (button) {
        case TMouseButton::mbLeft: return "left";
        case TMouseButton::mbRight: return "right";
        case TMouseButton::mbMiddle: return "middle";
    }
    return "left";
}

// The replay loads the modules from where the program loads them.
std::string ReplayOptions(const ProgramOptions &run) {
    if (run.modulesDir.empty()) return "";
    const std::string folder = std::filesystem::absolute(run.modulesDir).string();
    return "--modules " + StepsFileWord(folder).value_or(run.modulesDir) + " ";
}

std::string ReplayLine(const std::string &file, const ProgramOptions &run) {
    const std::string options = ReplayOptions(run);
    const std::string name = StepsFileWord(file).value_or(file);
    return "# Kartina recording; replay it with: kartina-batch " + options + "--steps-from " + name;
}

}  // namespace

bool IsRecording() { return TheRecording.fd >= 0; }

const std::string &RecordingFile() { return TheRecording.file; }

bool StartRecording(const std::string &path, const ProgramOptions &options, std::string &reason) {
    StopRecording();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!WriteAll(fd, ReplayLine(path, options) + "\n", reason)) {
        ::close(fd);
        return false;
    }
    TheRecording = {fd, path, std::nullopt};
    TellChanged();
    return true;
}

void StopRecording() {
    if (TheRecording.fd < 0) return;
    ::close(TheRecording.fd);
    TheRecording = {};
    TellChanged();
}

void SetRecordingChanged(std::function<void()> changed) { RecordingChanged = std::move(changed); }

void RecordOpen(int window, const std::string &file) { WriteNamed(Window("open", window), FullPath(file)); }

void RecordSave(int window, const std::string &file) { WriteNamed(Window("save", window), FullPath(file)); }

void RecordSelection(int window, int startX, int startY, int x, int y) {
    if (startX == x && startY == y)
        WriteLine(Window("click", window) + " " + Number(x) + " " + Number(y));
    else
        WriteLine(Window("drag", window) + " " + Number(startX) + " " + Number(startY) + " " + Number(x) + " " +
                  Number(y));
}

void RecordPress(int window, TMouseButton button, int x, int y) {
    std::string line = Window("click", window) + " " + Number(x) + " " + Number(y);
    if (button != TMouseButton::mbLeft) line += std::string(" ") + ButtonWord(button);
    WriteLine(line);
}

void RecordColor(TColor color) {
    WriteLine("color " + Number(GetRValue(color)) + " " + Number(GetGValue(color)) + " " + Number(GetBValue(color)));
}

void RecordApply(int window, const std::string &function) {
    if (!IsRecording()) return;
    if (TheRecording.lastFunction != function) {
        WriteNamed("function", function);
        // a write that failed has ended the recording
        if (IsRecording()) TheRecording.lastFunction = function;
    }
    WriteLine(Window("apply", window));
}

void RecordUndo() { WriteLine("undo"); }

void RecordTransparency(int percent) { WriteLine("transparency " + Number(percent)); }

void RecordKey(bool on) { WriteLine(std::string("key ") + (on ? "on" : "off")); }

void RecordOverlay(bool on) { WriteLine(std::string("overlay ") + (on ? "on" : "off")); }

void RecordWindow(int window, bool shown) { WriteLine(Window("window", window) + (shown ? " on" : " off")); }

void RecordReload() { WriteLine("reload"); }
