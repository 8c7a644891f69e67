// The host's own cost of one function call: the name scan over a full table
// (64 modules of 64 names), the export lookup and the fault guard, around a
// function that does nothing.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "AppState.h"
#include "TestProgram.h"
#include "Unit1.h"
#include "UseDll.h"

namespace {

// "m<i>.dll" (built with append: gcc 12 warns falsely on "literal" + string).
std::string ModuleFileName(int i) { return std::string("m").append(std::to_string(i)).append(".dll"); }

struct FullTable {
    TempDir dir;
    std::unique_ptr<TestProgram> program;
    FullTable() {
        // 63 modules of 64 names that never match, then the module that does.
        for (int i = 0; i < 63; ++i) CopyTestModule("reg_count70", dir.Path(), ModuleFileName(i));
        CopyTestModule("run_module", dir.Path(), "zz_run.dll");
        program = std::make_unique<TestProgram>(dir.Path());
    }
};

void BM_RunFunctionHostCost(benchmark::State &state) {
    static FullTable table;
    TBitmap *picture = new TBitmap(4, 4);
    // The name that matches is in the last loaded entry: the scan is complete.
    int last = 0;
    for (int i = 1; i <= MaxDlls; ++i)
        if (Dll(i).Used && Dll(i).FileName == "zz_run.dll") last = i;
    if (last == 0) {
        state.SkipWithError("run module not loaded");
        return;
    }
    // The folder's order decides where it landed; move it to the last entry
    // so every call scans the whole table.
    std::swap(Dll(last), Dll(MaxDlls));
    last = MaxDlls;
    IndexFunctionNames();
    for (auto _ : state) {
        bool ok = RunFunction("tenth", 0, 0, 4, 4, clNone, picture);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["entry"] = last;
    delete picture;
}
BENCHMARK(BM_RunFunctionHostCost);

}  // namespace
