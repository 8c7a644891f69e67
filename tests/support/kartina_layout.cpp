// kartina-layout: where the strip's controls lie when the program starts on
// this display. The scripts that drive the program on an X server click by
// name from this, so no script repeats a control's place.
//   kartina-layout        (run with the program's DISPLAY, QT_QPA_PLATFORM
//                          and QT_SCALE_FACTOR)
// Makes the program's windows through its own start-up, with no modules and
// every box answered, shows none of them, and prints one line a control of
// the strip: its accessible name, then left, top, width and height in the
// strip window's own pixels (the X server's, a scale factor applied), the
// fields separated by tabs.
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <string>

#include "fixtures/TempDir.h"
#include "fixtures/TestProgram.h"
#include "ui/Unit1.h"

namespace {

// The X server's pixels of a distance in the toolkit's.
int ServerPixels(int toolkitPixels, double ratio) { return int(std::lround(toolkitPixels * ratio)); }

void PrintControl(const QWidget &control, const QWidget &window) {
    const double ratio = window.devicePixelRatioF();
    const QPoint topLeft = control.mapTo(&window, QPoint(0, 0));
    const int left = ServerPixels(topLeft.x(), ratio), top = ServerPixels(topLeft.y(), ratio);
    const int right = ServerPixels(topLeft.x() + control.width(), ratio);
    const int bottom = ServerPixels(topLeft.y() + control.height(), ratio);
    std::printf("%s\t%d\t%d\t%d\t%d\n", control.accessibleName().toStdString().c_str(), left, top, right - left,
                bottom - top);
}

}  // namespace

int main() {
    TempDir noModules;
    TestProgram program(noModules.Path());
    for (const QWidget *control : Form1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!control->accessibleName().isEmpty()) PrintControl(*control, *Form1);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
