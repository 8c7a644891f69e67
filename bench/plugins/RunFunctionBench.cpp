// The host's own cost of one function call with a full table (64 modules of
// 64 names): the name lookup in the index built at start-up, the export
// (resolved on the first call and kept), the corner ordering and the fault
// guard, around a function that does nothing.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "core/AppState.h"
#include "fixtures/TestProgram.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"

namespace {

// "m<i>.dll" (built with append: gcc 12 warns falsely on "literal" + string).
std::string ModuleFileName(int i) { return std::string("m").append(std::to_string(i)).append(".dll"); }

struct FullTable {
    TempDir dir;
    std::unique_ptr<TestProgram> program;
    FullTable() {
        // 63 modules of 64 names that never match, and the module that does.
        for (int i = 0; i < 63; ++i) CopyTestModule("bench_names", dir.Path(), ModuleFileName(i));
        CopyTestModule("bench_nothing", dir.Path(), "zz_run.dll");
        program = std::make_unique<TestProgram>(dir.Path());
    }
};

void BM_RunFunctionHostCost(benchmark::State &state) {
    static FullTable table;
    int entry = 0;
    for (int i = 1; i <= MaxDlls; ++i)
        if (Dll(i).Used && Dll(i).FileName == "zz_run.dll") entry = i;
    if (entry == 0) {
        state.SkipWithError("run module not loaded");
        return;
    }
    TBitmap *picture = new TBitmap(4, 4);
    for (auto _ : state) {
        bool ok = RunFunction("nothing", 0, 0, 4, 4, clNone, picture);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["entry"] = entry;
    delete picture;
}
BENCHMARK(BM_RunFunctionHostCost);

}  // namespace
