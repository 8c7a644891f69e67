#include "batch/StreamedPair.h"

#include <variant>

#include "core/AppState.h"
#include "pictures/PictureFiles.h"
#include "pictures/Save.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/StreamedConversion.h"
#include "ui/Unit1.h"

namespace {

// The window a step names, or 0 for a step on neither.
int WindowOf(const StepAction &action) {
    return std::visit(
        [](const auto &step) {
            if constexpr (requires { step.window; })
                return step.window;
            else
                return 0;
        },
        action);
}

// Whether a later step could see what an open and a save of the window left
// there (its picture, caption, selection, shown window, save button, undo):
// a step on that window, one on the state of both, or one that takes
// picture memory, which the picture held the ordinary way would have left
// less of (an open, a function run).
bool SeesWindow(const StepAction &action, int window) {
    if (std::holds_alternative<StateStep>(action) || std::holds_alternative<UndoStep>(action) ||
        std::holds_alternative<OverlayStep>(action) || std::holds_alternative<OpenStep>(action) ||
        std::holds_alternative<ApplyStep>(action))
        return true;
    return WindowOf(action) == window;
}

enum class Conversion { None, JpegToBmp, BmpToJpeg };

Conversion ConversionOf(const OpenStep &open, const SaveStep &save) {
    if (NamesStandardStream(open.file) || NamesStandardStream(save.file)) return Conversion::None;
    const SaveFormat to = SaveFormatOf(save.file);
    const bool fromJpeg = NamesJpegFile(open.file);
    if (fromJpeg && to == SaveFormat::Bmp) return Conversion::JpegToBmp;
    if (!fromJpeg && to == SaveFormat::Jpeg) return Conversion::BmpToJpeg;
    return Conversion::None;
}

// The pair's outcome may stand for the two steps only while the program is
// plain: no overlay, nothing unsaved in the window that a question at the
// end could be about.
Conversion QualifyingConversion(const std::vector<Step> &steps, int i) {
    if (i + 1 >= int(steps.size())) return Conversion::None;
    const auto *open = std::get_if<OpenStep>(&steps[std::size_t(i)].action);
    const auto *save = std::get_if<SaveStep>(&steps[std::size_t(i) + 1].action);
    if (!open || !save || open->window != save->window) return Conversion::None;
    for (std::size_t later = std::size_t(i) + 2; later < steps.size(); ++later)
        if (SeesWindow(steps[later].action, open->window)) return Conversion::None;
    if (OverlayMode || PictureWindowOf(open->window).Slot.Unsaved) return Conversion::None;
    return ConversionOf(*open, *save);
}

bool Convert(Conversion conversion, const Step &open, const Step &save) {
    const std::string &from = std::get<OpenStep>(open.action).file;
    const std::string &to = std::get<SaveStep>(save.action).file;
    return conversion == Conversion::JpegToBmp ? StreamJpegToBmp(from, to, Screen.Depth()) : StreamBmpToJpeg(from, to);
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
