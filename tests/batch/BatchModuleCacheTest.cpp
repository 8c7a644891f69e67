// The names of modules kept from one run for the next (ModuleNameCache): a
// run that finds them starts a module's worker only at its first call, and
// what it finds there must be what the module offers. A damaged or hostile
// cache file costs nothing but the time to read the modules afresh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/ModuleNameCache.h"
#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

const char *const LoadBox = "Ошибка при загрузке модуля colour.dll";

class ModuleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CACHE_HOME");
        if (old) savedCache_ = old;
        hadCache_ = old != nullptr;
        setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
        fs::create_directory(dir.Path() / "modules");
        fs::copy_file(KARTINA_BIN_DIR "/colour.dll", dir.Path() / "modules/colour.dll");
        WritePicture(dir.File("a.bmp"), 8, 6, Pattern);
    }
    void TearDown() override {
        if (hadCache_)
            setenv("XDG_CACHE_HOME", savedCache_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    BatchResult Run(const std::vector<std::string> &steps) {
        std::vector<std::string> args = {"--modules", "modules"};
        args.insert(args.end(), steps.begin(), steps.end());
        return RunBatch(dir.Path(), args);
    }
    std::string CacheFile() const { return dir.File("cache/kartina/module-names"); }
    // The one entry, colour.dll's, rewritten so "Инверсия" names Procedure_2.
    void SwapFirstTwoNames() {
        ModuleNameCache cache = ModuleNameCache::Load();
        ASSERT_EQ(cache.Entries().size(), 1u);
        ModuleNameCache::Entry entry = cache.Entries()[0];
        std::swap(entry.Names.Names[0], entry.Names.Names[1]);
        cache.Store(entry.Path, entry.Stamp, entry.Context, entry.Names);
        cache.Save();
    }

    ScratchFolder dir;
    std::string savedCache_;
    bool hadCache_ = false;
};

std::vector<std::string> FunctionsOf(const BatchResult &r) { return r.OutLines(); }

TEST_F(ModuleCacheTest, ASecondRunListsTheSameNamesAndRunsThem) {
    const BatchResult first = Run({"functions"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(CacheFile()));
    EXPECT_EQ(fs::status(CacheFile()).permissions() & fs::perms::group_all, fs::perms::none);
    const BatchResult second = Run({"functions", "open1", "a.bmp", "function", "Инверсия", "apply1", "save1", "b.bmp"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(FunctionsOf(second), FunctionsOf(first));
    ExpectPixels(dir.File("b.bmp"), 8, 6, [](int x, int y) { return Inverted(Pattern(x, y)); });
}

// A module rewritten in place with its size and times kept (the cache cannot
// tell) that no longer loads: its first call says why, and the next start-up
// reports it in its box, as every start-up reports a module that fails.
TEST_F(ModuleCacheTest, AModuleThatNoLongerLoadsFailsItsFirstCallAndIsReportedNextTime) {
    ASSERT_EQ(Run({"functions"}).status, 0);
    const fs::path module = dir.Path() / "modules/colour.dll";
    ASSERT_EQ(RunShell(dir.Path(), "cp -p modules/colour.dll times").status, 0);
    {
        std::fstream file(module, std::ios::in | std::ios::out | std::ios::binary);
        file.write("not a module", 12);
    }
    ASSERT_EQ(RunShell(dir.Path(), "touch -r times modules/colour.dll").status, 0);
    const BatchResult call = Run({"open1", "a.bmp", "function", "Инверсия", "apply1"});
    EXPECT_EQ(call.status, 1);
    EXPECT_NE(call.err.find("Ошибка функции"), std::string::npos) << call.err;
    EXPECT_NE(call.err.find("its worker could not load it: "), std::string::npos) << call.err;
    EXPECT_EQ(call.err.find(LoadBox), std::string::npos) << call.err;
    const BatchResult next = Run({"functions"});
    EXPECT_NE(next.err.find(LoadBox), std::string::npos) << next.err;
}

// An entry that lists another module's names, or its own in another order,
// for the file as it is: a call runs no procedure by a position the module
// does not give that name, and the next start-up lists the module's own.
TEST_F(ModuleCacheTest, NamesTheModuleDoesNotOfferRunNothing) {
    const BatchResult first = Run({"functions"});
    ASSERT_EQ(first.status, 0) << first.err;
    SwapFirstTwoNames();
    const BatchResult hostile = Run({"open1", "a.bmp", "function", "Инверсия", "apply1", "save1", "b.bmp"});
    EXPECT_NE(hostile.err.find("offers other functions than those listed"), std::string::npos) << hostile.err;
    EXPECT_FALSE(fs::exists(dir.File("b.bmp")));
    const BatchResult next = Run({"functions"});
    EXPECT_EQ(FunctionsOf(next), FunctionsOf(first));
}

// A reload starts every module and reads its names afresh, whatever the
// cache holds.
TEST_F(ModuleCacheTest, AReloadReadsTheNamesAfresh) {
    const BatchResult first = Run({"functions"});
    ASSERT_EQ(first.status, 0) << first.err;
    SwapFirstTwoNames();
    const BatchResult reloaded = Run({"reload", "functions"});
    EXPECT_EQ(FunctionsOf(reloaded), FunctionsOf(first));
}

// Whatever lies where the cache file belongs, the modules load as without it.
struct DamageCase {
    const char *name;
    std::function<void(const std::string &file)> damage;
};

class DamagedCache : public ModuleCacheTest, public ::testing::WithParamInterface<DamageCase> {};

void Truncate(const std::string &file, std::uintmax_t keep) { fs::resize_file(file, keep); }

void Overwrite(const std::string &file, std::streamoff at, const std::string &bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST_P(DamagedCache, IsReadAsEmpty) {
    const BatchResult first = Run({"functions"});
    ASSERT_EQ(first.status, 0) << first.err;
    GetParam().damage(CacheFile());
    const BatchResult damaged =
        Run({"functions", "open1", "a.bmp", "function", "Инверсия", "apply1", "save1", "b.bmp"});
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_EQ(damaged.err, "");
    EXPECT_EQ(FunctionsOf(damaged), FunctionsOf(first));
    ExpectPixels(dir.File("b.bmp"), 8, 6, [](int x, int y) { return Inverted(Pattern(x, y)); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCache,
    ::testing::Values(DamageCase{"Empty", [](const std::string &f) { Truncate(f, 0); }},
                      DamageCase{"CutInTheHeader", [](const std::string &f) { Truncate(f, 10); }},
                      DamageCase{"CutInAName", [](const std::string &f) { Truncate(f, fs::file_size(f) - 20); }},
                      DamageCase{
                          "ANameChanged",
                          [](const std::string &f) { Overwrite(f, std::streamoff(fs::file_size(f)) - 30, "X"); }},
                      DamageCase{"HugeCount", [](const std::string &f) { Overwrite(f, 23, "\xff\xff\xff\x7f"); }},
                      DamageCase{"Garbage",
                                 [](const std::string &f) {
                                     std::ofstream out(f, std::ios::binary | std::ios::trunc);
                                     for (int i = 0; i < 100000; ++i) out.put(char(i * 131 + 7));
                                 }},
                      DamageCase{"AFolder",
                                 [](const std::string &f) {
                                     fs::remove(f);
                                     fs::create_directory(f);
                                 }},
                      DamageCase{"ALinkToAnEndlessDevice",
                                 [](const std::string &f) {
                                     fs::remove(f);
                                     fs::create_symlink("/dev/zero", f);
                                 }},
                      DamageCase{"AFifo",
                                 [](const std::string &f) {
                                     fs::remove(f);
                                     mkfifo(f.c_str(), 0600);
                                 }},
                      DamageCase{"AnUnwritableFolder",
                                 [](const std::string &f) {
                                     fs::remove(f);
                                     fs::permissions(fs::path(f).parent_path(),
                                                     fs::perms::owner_read | fs::perms::owner_exec);
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
