#include "ui/RunAhead.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/AppState.h"
#include "core/RunCopy.h"
#include "plugins/Apply.h"
#include "ui/Unit1.h"

namespace {
int Window = 0;
int Held = 0;
bool Scheduled = false;

void Schedule();

void Step() {
    Scheduled = false;
    if (Held > 0 || Window == 0) return;
    const LoadingPicture &slot = Window == 1 ? Picture1 : Picture2;
    if (PrepareRunCopyStep(slot.Bitmap))
        Schedule();
    else
        MapRunCopyAhead(PictureWindowOf(Window), Form1->ComboBox1->Text());
}

void Schedule() {
    if (Scheduled || !QCoreApplication::instance()) return;
    Scheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), Step);
}
}  // namespace

void PrepareRunAhead(int window) {
    Window = window;
    Schedule();
}

RunAheadHold::RunAheadHold() { ++Held; }

RunAheadHold::~RunAheadHold() {
    --Held;
    Schedule();
}
