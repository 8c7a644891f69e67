// Benchmark entry for code that needs the program's windows: one application
// object on Qt's offscreen platform before any benchmark runs.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "platform/forms/Forms.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Application.Initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
