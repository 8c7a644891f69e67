// Finding and loading a full folder of 64 modules as the start-up does: a
// worker process started for every module (side by side), each loading its
// module and sending its names, taken in folder order. Each round ends the
// workers of the round before.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Library.h"
#include "plugins/UseDll.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// 64 copies of the shipped modules, under names of their own.
struct FullFolder {
    TempDir dir;
    FullFolder() {
        std::vector<fs::path> shipped;
        for (const auto &entry : fs::directory_iterator(KARTINA_BIN_DIR))
            if (entry.path().extension() == ".dll") shipped.push_back(entry.path());
        for (int i = 0; i < MaxDlls && !shipped.empty(); ++i)
            fs::copy_file(shipped[std::size_t(i) % shipped.size()],
                          dir.Path() / std::string("m").append(std::to_string(i)).append(".dll"));
    }
};

void BM_LoadSixtyFourModules(benchmark::State &state) {
    static FullFolder folder;
    SetModuleWorkerFolder(KARTINA_BIN_DIR "/");
    std::size_t names = 0;
    for (auto _ : state) {
        InitializeUseDll();
        names = LoadDlls(folder.dir.Path().string() + "/").size();
        benchmark::DoNotOptimize(names);
    }
    state.counters["names"] = double(names);
}
BENCHMARK(BM_LoadSixtyFourModules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
