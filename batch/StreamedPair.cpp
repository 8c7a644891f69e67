#include "batch/StreamedPair.h"

#include "core/AppState.h"
#include "pictures/PictureFiles.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/StreamedConversion.h"
#include "ui/Unit1.h"

namespace {

bool NamesWindow(const Step &step, int window) {
    switch (step.kind) {
        case StepKind::Open:
        case StepKind::Save:
        case StepKind::Drag:
        case StepKind::Click:
        case StepKind::Move:
        case StepKind::Apply:
        case StepKind::Window: return step.window == window;
        default: return false;
    }
}

// Whether a later step could see what an open and a save of the window left
// there (its picture, caption, selection, shown window, save button, undo):
// a step on that window, one on the state of both, or one that takes
// picture memory, which the picture held the ordinary way would have left
// less of (an open, a function run).
bool SeesWindow(const Step &step, int window) {
    switch (step.kind) {
        case StepKind::State:
        case StepKind::Undo:
        case StepKind::Overlay:
        case StepKind::Open:
        case StepKind::Apply: return true;
        default: return NamesWindow(step, window);
    }
}

enum class Conversion { None, JpegToBmp, BmpToJpeg };

Conversion ConversionOf(const Step &open, const Step &save) {
    if (NamesStandardStream(open.text) || NamesStandardStream(save.text)) return Conversion::None;
    const SaveFormat to = SaveFormatOf(save.text);
    const bool fromJpeg = NamesJpegFile(open.text);
    if (fromJpeg && to == SaveFormat::Bmp) return Conversion::JpegToBmp;
    if (!fromJpeg && to == SaveFormat::Jpeg) return Conversion::BmpToJpeg;
    return Conversion::None;
}

// The pair's outcome may stand for the two steps only while the program is
// plain: no overlay, nothing unsaved in the window that a question at the
// end could be about.
Conversion QualifyingConversion(const std::vector<Step> &steps, int i) {
    if (i + 1 >= int(steps.size())) return Conversion::None;
    const Step &open = steps[std::size_t(i)];
    const Step &save = steps[std::size_t(i) + 1];
    if (open.kind != StepKind::Open || save.kind != StepKind::Save || open.window != save.window)
        return Conversion::None;
    for (std::size_t later = std::size_t(i) + 2; later < steps.size(); ++later)
        if (SeesWindow(steps[later], open.window)) return Conversion::None;
    if (OverlayMode || PictureWindowOf(open.window).Slot.Unsaved) return Conversion::None;
    return ConversionOf(open, save);
}

bool Convert(Conversion conversion, const Step &open, const Step &save) {
    return conversion == Conversion::JpegToBmp ? StreamJpegToBmp(open.text, save.text)
                                               : StreamBmpToJpeg(open.text, save.text);
}

}  // namespace

bool RunStreamedPair(const std::vector<Step> &steps, int i, RunLog &log) {
    const Conversion conversion = QualifyingConversion(steps, i);
    if (conversion == Conversion::None) return false;
    const int total = int(steps.size());
    log.StartStep(steps[std::size_t(i)], i + 1, total);
    if (!Convert(conversion, steps[std::size_t(i)], steps[std::size_t(i) + 1])) return false;
    log.EndStep();
    Application.ProcessMessages();
    log.StartStep(steps[std::size_t(i) + 1], i + 2, total);
    log.EndStep();
    Application.ProcessMessages();
    return true;
}
