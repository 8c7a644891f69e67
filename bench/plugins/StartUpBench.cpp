// Finding and loading a full folder of 64 modules as the start-up does, in
// two ways: with every module's names in the cache of an earlier run (its
// worker starts at its first call), and afresh as a reload does, a worker
// process started for every module (side by side), each loading its module
// and sending its names, taken in folder order. Each round ends the workers
// of the round before.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Library.h"
#include "plugins/UseDll.h"
#include "fixtures/TempDir.h"

// The benchmark is built outside bin/: it starts the program's worker from there.
std::string worker_seam::WorkerFolderInstead() { return KARTINA_BIN_DIR "/"; }

namespace {

namespace fs = std::filesystem;

// 64 copies of the shipped modules, under names of their own.
struct FullFolder {
    TempDir dir;
    FullFolder() {
        std::vector<fs::path> shipped;
        for (const auto &entry : fs::directory_iterator(KARTINA_BIN_DIR))
            if (entry.path().extension() == ".dll") shipped.push_back(entry.path());
        fs::create_directory(dir.Path() / "modules");
        for (int i = 0; i < MaxDlls && !shipped.empty(); ++i)
            fs::copy_file(shipped[std::size_t(i) % shipped.size()],
                          dir.Path() / "modules" / std::string("m").append(std::to_string(i)).append(".dll"));
        // A cache of the benchmark's own, not the user's.
        setenv("XDG_CACHE_HOME", (dir.Path() / "cache").c_str(), 1);
    }
    std::string Modules() const { return (dir.Path() / "modules/").string(); }
};

void BM_LoadSixtyFourModulesNamedInTheCache(benchmark::State &state) {
    static FullFolder folder;
    InitializeUseDll();
    std::size_t names = LoadDlls(folder.Modules()).size();  // fills the cache
    for (auto _ : state) {
        InitializeUseDll();
        names = LoadDlls(folder.Modules()).size();
        benchmark::DoNotOptimize(names);
    }
    InitializeUseDll();
    state.counters["names"] = double(names);
}
BENCHMARK(BM_LoadSixtyFourModulesNamedInTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadSixtyFourModules(benchmark::State &state) {
    static FullFolder folder;
    InitializeUseDll();
    std::size_t names = LoadDlls(folder.Modules()).size();
    for (auto _ : state) {
        names = ReloadDlls().size();
        benchmark::DoNotOptimize(names);
    }
    InitializeUseDll();
    state.counters["names"] = double(names);
}
BENCHMARK(BM_ReloadSixtyFourModules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
