#include "ui/RunAhead.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

#include "core/AppState.h"
#include "core/RunCopy.h"
#include "plugins/Apply.h"
#include "ui/Unit1.h"

namespace {
bool Enabled() { return Form1 && Form1->Options().copyAhead; }
int Window = 0;
int Held = 0;
bool Scheduled = false;

// The first step waits a moment: the window shows what the action did
// first (a picture just opened is painted without steps between).
constexpr int kFirstStepAfterMs = 200;

void Schedule(int afterMs = 0);

void Step() {
    Scheduled = false;
    if (!Enabled() || Held > 0 || Window == 0 || !Form1) return;
    const LoadingPicture &slot = Window == 1 ? Picture1 : Picture2;
    // Work done ahead is never worth an error: a step that fails leaves the
    // run to make its own copy, as it would have without one.
    try {
        if (PrepareRunCopyStep(slot.Bitmap))
            Schedule();
        else
            MapRunCopyAhead(PictureWindowOf(Window), Form1->ComboBox1->Text());
    } catch (const std::exception &) {
        DropPreparedRunCopy();
    }
}

void Schedule(int afterMs) {
    if (!Enabled() || Scheduled || !QCoreApplication::instance()) return;
    Scheduled = true;
    QTimer::singleShot(afterMs, QCoreApplication::instance(), Step);
}
}  // namespace

void PrepareRunAhead(int window) {
    Window = window;
    Schedule(kFirstStepAfterMs);
}

RunAheadHold::RunAheadHold() { ++Held; }

RunAheadHold::~RunAheadHold() {
    --Held;
    Schedule(kFirstStepAfterMs);
}
