// The host's own cost of one function call with a full table (64 modules of
// 64 names): the name lookup, the request to the module's worker process and
// its answer, the picture's shared memory mapped there and back, around a
// function that does nothing; at 4x4 and at 24 megapixels. Then every
// shipped function on a 24-megapixel picture through its worker against the
// same function called in this process, and the first call of a module (its
// worker started and loaded).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/AppState.h"
#include "fixtures/TestProgram.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"
#include "platform/system/Cp1251.h"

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
    const int w = int(state.range(0)), h = int(state.range(1));
    TBitmap *picture = new TBitmap(w, h);
    (void)picture->Data();
    for (auto _ : state) {
        bool ok = RunFunction("nothing", 0, 0, w, h, clNone, picture);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["entry"] = entry;
    delete picture;
}
BENCHMARK(BM_RunFunctionHostCost)->Args({4, 4})->Args({6000, 4000})->Unit(benchmark::kMicrosecond);

// A photo-like 24-megapixel picture.
TBitmap *Photo() {
    auto *b = new TBitmap(6000, 4000);
    TColor *p = b->Data();
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 6000; ++x) *p++ = RGB(x * 7 + y, y * 3 + x / 5, (x ^ y) & 0xFF);
    return b;
}

// The functions of the modules written in C, in table order, and where
// each is (entry, n).
struct Shipped {
    TempDir dir;
    std::unique_ptr<TestProgram> program;
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> places;
    Shipped() {
        CopyShippedModules(dir.Path());
        for (const char *script : {"invert.py"})
            std::filesystem::copy_file(std::string(KARTINA_BIN_DIR "/") + script, dir.Path() / script);
        program = std::make_unique<TestProgram>(dir.Path());
        for (int i = 1; i <= MaxDlls; ++i) {
            if (!Dll(i).Used || Dll(i).FileName == "python.dll") continue;
            for (int n = 1; n <= Dll(i).Count; ++n) {
                names.push_back(Cp1251ToUtf8(Dll(i).Name(n).Text()));
                places.emplace_back(i, n);
            }
        }
    }
};
Shipped &ShippedTable() {
    static Shipped shipped;
    return shipped;
}

// One shipped function on a 24-megapixel picture, through its worker as the
// program runs it, and loaded into this process and called directly on a
// picture of ours, as calls were made before modules had workers. The two
// take turns within one run, so the ratio holds on a busy machine: the
// benchmark's time is the worker's, the counters give both and their ratio.
void BM_ShippedFunction(benchmark::State &state) {
    Shipped &shipped = ShippedTable();
    const std::size_t index = std::size_t(state.range(0));
    if (index >= shipped.names.size()) {
        state.SkipWithError("no such function");
        return;
    }
    const std::string name = *Utf8ToCp1251(shipped.names[index]);
    const auto [entry, n] = shipped.places[index];
    void *module = dlopen(Dll(entry).Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto proc = reinterpret_cast<KartinaProcedure>(dlsym(module, ("Procedure_" + std::to_string(n)).c_str()));
    std::unique_ptr<TBitmap> photo(Photo());
    using Clock = std::chrono::steady_clock;
    auto throughWorker = [&] {
        TBitmap *picture = new TBitmap();
        picture->Assign(*photo);  // shared, as with the undo snapshot: the run copies it first
        const auto start = Clock::now();
        RunFunction(name, 1000, 800, 5000, 3200, RGB(10, 20, 30), picture);
        const auto took = Clock::now() - start;
        delete picture;
        return std::chrono::duration<double>(took).count();
    };
    auto inProcess = [&] {
        TBitmap *picture = new TBitmap();
        picture->Assign(*photo);
        const auto start = Clock::now();
        picture->PrepareForModule();
        KartinaPicture *reference = picture;
        proc(1000, 800, 5000, 3200, RGB(10, 20, 30), &reference);
        const auto took = Clock::now() - start;
        delete TBitmap::FromPicture(reference);
        if (reference != picture && TBitmap::IsLive(picture)) delete picture;
        return std::chrono::duration<double>(took).count();
    };
    throughWorker();  // the shared memory files made once, as in a session
    inProcess();
    double worker = 0, local = 0;
    for (auto _ : state) {
        const double w = throughWorker();
        local += inProcess();
        worker += w;
        state.SetIterationTime(w);
    }
    const double iterations = double(state.iterations());
    state.counters["worker_ms"] = worker / iterations * 1000;
    state.counters["in_process_ms"] = local / iterations * 1000;
    state.counters["ratio"] = worker / local;
    state.SetLabel(shipped.names[index]);
}

void ShippedArgs(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < 19; ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
}
BENCHMARK(BM_ShippedFunction)->Apply(ShippedArgs);

// An inversion written in NumPy (the shipped invert.py), through python.dll,
// and the C one, taking turns: the time is Python's, the counters give both
// and their ratio.
void BM_PythonInversion(benchmark::State &state) {
    ShippedTable();
    const std::string python = *Utf8ToCp1251("Инверсия (Python)"), c = *Utf8ToCp1251("Инверсия");
    std::unique_ptr<TBitmap> photo(Photo());
    auto run = [&](const std::string &name) {
        TBitmap *picture = new TBitmap();
        picture->Assign(*photo);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = RunFunction(name, 1000, 800, 5000, 3200, RGB(10, 20, 30), picture);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delete picture;
        return ok ? took : -1.0;
    };
    if (run(python) < 0 || run(c) < 0) {
        state.SkipWithError("the run failed");
        return;
    }
    double inPython = 0, inC = 0;
    for (auto _ : state) {
        const double p = run(python);
        inC += run(c);
        inPython += p;
        state.SetIterationTime(p);
    }
    state.counters["python_ms"] = inPython / double(state.iterations()) * 1000;
    state.counters["c_ms"] = inC / double(state.iterations()) * 1000;
    state.counters["ratio"] = inPython / inC;
}
BENCHMARK(BM_PythonInversion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// python.dll's own cost of a call: a script function that does nothing, on a
// 4x4 picture (the interpreter started by the first call).
void BM_PythonCallCost(benchmark::State &state) {
    static TempDir dir;
    static bool made = false;
    if (!made) {
        std::filesystem::copy_file(std::string(KARTINA_BIN_DIR "/python.dll"), dir.Path() / "python.dll");
        std::ofstream(dir.Path() / "nothing.py") << "import kartina\n\n@kartina.function(\"nothing\")\n"
                                                    "def nothing(picture, selection, colour):\n    pass\n";
        made = true;
    }
    TestProgram program(dir.Path());
    TBitmap *picture = new TBitmap(4, 4);
    RunFunction("nothing", 0, 0, 4, 4, clNone, picture);
    for (auto _ : state) {
        bool ok = RunFunction("nothing", 0, 0, 4, 4, clNone, picture);
        benchmark::DoNotOptimize(ok);
    }
    delete picture;
}
BENCHMARK(BM_PythonCallCost)->Unit(benchmark::kMicrosecond);

// The first call of a module: its worker started, the module loaded and its
// names read (the fresh worker that follows a crash costs the same).
void BM_FirstCallOfAModule(benchmark::State &state) {
    TempDir dir;
    CopyTestModule("bench_nothing", dir.Path(), "first.dll");
    TestProgram program(dir.Path());
    TBitmap *picture = new TBitmap(4, 4);
    for (auto _ : state) {
        Dll(1).Handle->End();
        bool ok = RunFunction("nothing", 0, 0, 4, 4, clNone, picture);
        benchmark::DoNotOptimize(ok);
    }
    delete picture;
}
BENCHMARK(BM_FirstCallOfAModule)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
