// cmake --install into a folder of the test's own, then a module built out of
// the tree from the installed headers alone, once with the documented
// pkg-config line and once with the CMake package, loaded and run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/system/Cp1251.h"
#include "sdk/kartina_module.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The status is the command's exit code, or -1 when the shell did not start or did not exit
// normally; the output holds stdout and stderr together.
struct Shell {
    int status;
    std::string output;
};

Shell Sh(const std::string &command) {
    Shell result{-1, {}};
    // The parentheses make 2>&1 cover the whole command: for "cd x && cc y" the messages of both
    // parts are captured, not just those of the last.
    FILE *pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    // Reading to the end comes before pclose, as a command still writing to a closed pipe would be
    // ended by SIGPIPE.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.output.append(buf, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: an exit with 1 arrives as 256 and comes out
    // here as 1. An end by a signal becomes -1, so it can't pass for success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An ofstream does not create folders, so the missing parents are made first. The temporary stream
// closes at the end of its statement, which puts the text on disk before a later command reads it.
void Write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Single quotes keep spaces and dollar signs in a path literal for the shell. The path itself must
// hold no single quote.
std::string Quoted(const fs::path &p) {
    std::string quoted = "'";
    return quoted.append(p.string()).append("'");
}

// The module an author writes first: the SDK helpers, a Cyrillic name.
const char kModule[] = R"(#include "kartina_module_util.h"

static const char *const names[] = {"Без синего"};
KARTINA_NAME_TABLE(names)

static void no_blue(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    KartinaRegion reg;
    (void)color;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = (*picture)->ops->row(*picture, y);
        for (int32_t x = reg.x0; x <= reg.x1; ++x) row[x] = kartina_rgb(kartina_red(row[x]), kartina_green(row[x]), 0);
    }
}
KARTINA_PROCEDURE(1, no_blue)
)";

// The same with a call to a function that no library defines.
const std::string kUndefined =
    std::string(kModule) + "void nobody_defines_this(void);\nvoid call_it(void) { nobody_defines_this(); }\n";

// One installation serves all the tests of a suite. KitBuild inherits the set-up and the static
// members, so its suite installs again into a new folder; this works because gtest finishes one
// suite before it starts the next.
class InstalledKit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        root_ = folder_->Path();
        prefix_ = root_ / "prefix";
        // --prefix replaces the prefix the build was configured with, which keeps the installation
        // inside the test's folder.
        const Shell install = Sh("cmake --install " + Quoted(KARTINA_BUILD_DIR) + " --prefix " + Quoted(prefix_));
        ASSERT_EQ(install.status, 0) << install.output;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Gives the command's text and runs nothing. The variable stands in front of pkg-config, so it
    // holds for that one call and the text can also be put inside $( ).
    static std::string PkgConfig(const std::string &args) {
        return "PKG_CONFIG_PATH=" + Quoted(prefix_ / KARTINA_INSTALL_DATADIR / "pkgconfig") + " pkg-config " + args;
    }

    // The documented line: one compiler call with the flags pkg-config gives.
    static Shell BuildWithPkgConfig(const std::string &name, const std::string &source) {
        const fs::path folder = root_ / ("pc-" + name);
        Write(folder / (name + ".c"), source);
        // The command has no -shared of its own, so the flags from pkg-config must make the result
        // loadable. If pkg-config fails inside $( ), cc still runs without the flags, and both
        // messages land in the output.
        return Sh("cd " + Quoted(folder) + " && cc -std=c11 -O2 -Wall " + name + ".c $(" +
                  PkgConfig("--cflags --libs kartina-module") + ") -o " + name + ".dll");
    }

    // The documented three lines after the project line.
    static Shell BuildWithCMake(const std::string &name, const std::string &source) {
        // The prefixes "pc-" and "cmake-" let both ways build a module of the same name without
        // sharing a folder.
        const fs::path folder = root_ / ("cmake-" + name);
        Write(folder / (name + ".c"), source);
        Write(folder / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(" + name +
                                             " C)\nfind_package(KartinaModule REQUIRED)\nkartina_add_module(" + name +
                                             " " + name + ".c)\n");
        // CMAKE_PREFIX_PATH leads find_package to the test's installation. With && a failed
        // configure skips the build and its status is the one returned.
        return Sh("cmake -S " + Quoted(folder) + " -B " + Quoted(folder / "build") +
                  " -G Ninja -DCMAKE_PREFIX_PATH=" + Quoted(prefix_) + " && cmake --build " + Quoted(folder / "build"));
    }

    // Must agree with the folders the two build functions use: "cmake" and "no_blue" give
    // cmake-no_blue/build/no_blue.dll under root_, while "pc" has no build level.
    static fs::path Built(const std::string &how, const std::string &name) {
        return how == "pc" ? root_ / ("pc-" + name) / (name + ".dll")
                           : root_ / ("cmake-" + name) / "build" / (name + ".dll");
    }

    static TempDir *folder_;
    static fs::path root_, prefix_;
};

TempDir *InstalledKit::folder_ = nullptr;
fs::path InstalledKit::root_, InstalledKit::prefix_;

// Loads the module as the host does and runs its function on a 3 x 1 picture.
void ExpectLoadsAndRuns(const fs::path &module) {
    // RTLD_NOW resolves every function at load, so a missing one fails here and not in the middle
    // of a call. RTLD_LOCAL keeps Function_1 and the other shared entry names of one module from
    // being found by another.
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto count = reinterpret_cast<KartinaFunction1>(dlsym(handle, "Function_1"));
    auto name = reinterpret_cast<KartinaFunction2>(dlsym(handle, "Function_2"));
    auto proc = reinterpret_cast<KartinaProcedure>(dlsym(handle, "Procedure_1"));
    // A failed ASSERT leaves only this function; the calling test goes on to run the checker.
    ASSERT_TRUE(count && name && proc);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(std::string(name(1)), *Utf8ToCp1251("Без синего"));  // Windows-1251 in the binary
    auto *bitmap = new TBitmap(3, 1);
    for (int x = 0; x < 3; ++x) bitmap->SetPixel(x, 0, 0x00ABCDEF);
    KartinaPicture *picture = bitmap;
    // The rectangle runs from x = 1 up to but not including 3, so pixel 0 must keep its colour. In
    // pixels 1 and 2 the blue is the high one of the three colour bytes: 0x00ABCDEF becomes
    // 0x0000CDEF.
    proc(1, 0, 3, 1, KARTINA_NO_COLOR, &picture);
    // The procedure gets the address of the pointer and could put another picture there. This one
    // works in place, so the pointer must still be the bitmap deleted below.
    EXPECT_EQ(picture, bitmap);
    EXPECT_EQ(bitmap->Pixel(0, 0), 0x00ABCDEFu);
    EXPECT_EQ(bitmap->Pixel(1, 0), 0x0000CDEFu);
    EXPECT_EQ(bitmap->Pixel(2, 0), 0x0000CDEFu);
    delete bitmap;
    // Only the entry points are visible.
    EXPECT_EQ(dlsym(handle, "no_blue"), nullptr);
}

TEST_F(InstalledKit, PutsTheHeadersUnderIncludeKartina) {
    EXPECT_TRUE(fs::exists(prefix_ / "include/kartina/kartina_module.h"));
    EXPECT_TRUE(fs::exists(prefix_ / "include/kartina/kartina_module_util.h"));
}

TEST_F(InstalledKit, NamesTheProgramFolderAsWhereModulesGo) {
    const Shell dir = Sh(PkgConfig("--variable=moduledir kartina-module"));
    ASSERT_EQ(dir.status, 0) << dir.output;
    // pkg-config ends its answer with a newline, which would otherwise become part of the folder's
    // name.
    const fs::path folder = dir.output.substr(0, dir.output.find('\n'));
    // Compares the folders themselves and not their spelling, so a symbolic link or a ".." on the
    // way makes no difference.
    EXPECT_TRUE(fs::equivalent(folder, prefix_ / KARTINA_INSTALL_DIR));
    EXPECT_TRUE(fs::exists(folder / "kartina"));
    EXPECT_TRUE(fs::exists(folder / "kartina-check"));
}

class KitBuild : public InstalledKit, public ::testing::WithParamInterface<std::string> {
protected:
    Shell Build(const std::string &name, const std::string &source) {
        // Any parameter other than "pc" means CMake, here as in Built; a third way needs a branch
        // in both.
        return GetParam() == "pc" ? BuildWithPkgConfig(name, source) : BuildWithCMake(name, source);
    }
};

TEST_P(KitBuild, MakesAModuleThatLoadsRunsAndPassesTheChecker) {
    const Shell build = Build("no_blue", kModule);
    ASSERT_EQ(build.status, 0) << build.output;
    // A warning leaves the exit status at 0, so the text is searched for it. The search is
    // case-sensitive.
    EXPECT_EQ(build.output.find("warning"), std::string::npos) << build.output;
    const fs::path module = Built(GetParam(), "no_blue");
    ExpectLoadsAndRuns(module);
    const Shell check = Sh(Quoted(prefix_ / KARTINA_INSTALL_DIR / "kartina-check") + " " + Quoted(module));
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_P(KitBuild, RefusesAnUndefinedSymbolAtLinkTime) {
    // An ELF shared library normally links with undefined symbols left open, so the refusal has to
    // come from the kit's own flags.
    const Shell build = Build("undefined", kUndefined);
    EXPECT_NE(build.status, 0) << build.output;
    // The message must name the function, or a build that failed for another reason would pass
    // too.
    EXPECT_NE(build.output.find("nobody_defines_this"), std::string::npos) << build.output;
    EXPECT_FALSE(fs::exists(Built(GetParam(), "undefined")));
}

// With no build type, CMake alone compiles without optimisation; a module's
// per-pixel loops run several times slower so. Given one, it is the author's.
TEST_F(InstalledKit, CMakePackageOptimisesAModuleWhenNoBuildTypeIsSet) {
    struct {
        const char *buildType;
        // The spaces on both sides make the search match a whole option: " -g " is not found in
        // "-ggdb".
        const char *flag;
    } cases[] = {{"", " -O2 "}, {"Debug", " -g "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.buildType);
        // Gives typed_none and typed_Debug, each with its own folder, so no CMake cache carries a
        // build type from one case to the next.
        const std::string name = std::string("typed_") + (*c.buildType ? c.buildType : "none");
        const fs::path folder = root_ / ("cmake-" + name);
        Write(folder / (name + ".c"), kModule);
        Write(folder / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(" + name +
                                             " C)\nfind_package(KartinaModule REQUIRED)\nkartina_add_module(" + name +
                                             " " + name + ".c)\n");
        const Shell build =
            Sh("cmake -S " + Quoted(folder) + " -B " + Quoted(folder / "build") +
               " -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=" + c.buildType +
               " -DCMAKE_PREFIX_PATH=" + Quoted(prefix_) + " && cmake --build " + Quoted(folder / "build"));
        ASSERT_EQ(build.status, 0) << build.output;
        // Ninja does not print full compiler commands for a build that succeeds, so the flags are
        // read from the exported command list.
        std::ifstream commands(folder / "build/compile_commands.json");
        const std::string text(std::istreambuf_iterator<char>(commands), {});
        EXPECT_NE(text.find(c.flag), std::string::npos) << text;
        // A build type that was asked for must not get the kit's default optimisation on top.
        if (*c.buildType) {
            EXPECT_EQ(text.find(" -O2 "), std::string::npos) << text;
        }
    }
}

// The template in the installed examples, copied out as an author copies it:
// one command each builds both modules (C and C++), checks them with
// kartina-check --strict and installs them into the user's module folder.
TEST_F(InstalledKit, TemplateBuildsChecksAndInstallsIntoTheUserModuleFolder) {
    const fs::path examples = prefix_ / KARTINA_INSTALL_DATADIR / "doc/kartina/examples";
    for (const char *source : {"colour.c", "drawing.c", "filters.c", "geometry.c"})
        EXPECT_TRUE(fs::is_regular_file(examples / "modules" / source)) << source;
    // Unlike in PkgConfig, the variable is exported for a whole step, because the template's own
    // build calls pkg-config.
    const std::string pkgConfigPath = "PKG_CONFIG_PATH=" + Quoted(prefix_ / KARTINA_INSTALL_DATADIR / "pkgconfig");
    struct {
        const char *how;
        std::vector<std::string> steps;
    } cases[] = {
        {"make", {"make", "make check", "make install"}},
        {"cmake",
         {"cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH=" + Quoted(prefix_) + " && cmake --build build",
          "cmake --build build --target check", "cmake --install build"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Separate project and home folders for each way, so the second can't pass on files the
        // first one left.
        const fs::path project = root_ / (std::string("template-") + c.how);
        const fs::path home = root_ / (std::string("home-") + c.how);
        fs::copy(examples / "template", project, fs::copy_options::recursive);
        // Each step needs the result of the one before, and the ASSERT ends the test at the first
        // that fails.
        for (const std::string &step : c.steps) {
            // Every step runs in a new shell, so folder and environment are set each time. HOME
            // and PKG_CONFIG_PATH are arguments of the same export. A XDG_DATA_HOME from the
            // developer's session would lead the installation away from the .local/share checked
            // below.
            const Shell run = Sh("cd " + Quoted(project) + " && unset XDG_DATA_HOME && export HOME=" + Quoted(home) +
                                 " " + pkgConfigPath + " && " + step);
            ASSERT_EQ(run.status, 0) << step << "\n" << run.output;
        }
        for (const char *module : {"no_blue.dll", "no_red.dll"})
            EXPECT_TRUE(fs::is_regular_file(home / ".local/share/kartina/modules" / module)) << module;
    }
}

// The last argument names the runs, so a report says PkgConfig or CMakePackage in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Installed, KitBuild, ::testing::Values("pc", "cmake"),
                         [](const auto &info) { return info.param == "pc" ? "PkgConfig" : "CMakePackage"; });

}  // namespace
