// Kartina as a user installs it: `cmake --install` into a temporary prefix
// and `cpack -G DEB`, looked at from outside and run from bin/.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 means there is no exit code: the pipe could not be opened or the command did not
// exit normally. Checks against 0 then fail as for any other error.
struct Result {
    int status = -1;
    std::string output;  // standard output and error together
};

// Hands the text to the shell, so callers can use cd, && and pipes, and must quote their paths. In
// a pipeline the status is that of its last command.
Result RunCommand(const std::string &command) {
    Result result;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), pipe)) result.output += buf.data();
    int raw = pclose(pipe);
    // pclose gives a wait status, not the exit code: an exit with 1 arrives as 256 on Linux and
    // has to be unpacked.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// Keeps spaces and dollar signs in a path from being read by the shell. The path must hold no
// single quote, which would end the quoting early.
std::string Quote(const fs::path &path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

// The shell's own lookup decides, so a tool counts as present when it is on the PATH the tests run
// with. Callers use this to skip a check instead of failing it.
bool HasTool(const std::string &tool) { return RunCommand("command -v " + tool).status == 0; }

// Splits at white space, a run of it counting as one gap: "a  b" gives two words. Empty text gives
// none, so a loop over it checks nothing.
std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A file that cannot be opened gives an empty string without an error, so its absence shows only
// in the comparisons made with the result.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp overwrites the six X in place, which is why the pattern is a string of its own, and
// creates the folder. On failure the path returned is empty.
fs::path MakeTempDir(const char *name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

const fs::path kProgramDir = KARTINA_PROGRAM_DIR;  // relative to the prefix

// A picture with no black or white pixel, and where it went.
constexpr int W = 12, H = 9;
// Runs from RGB(20, 30, 100) at (0, 0) to RGB(119, 118, 195) at (11, 8). Red follows x and green
// follows y, so a shifted or mirrored picture does not compare equal.
TColor Pattern(int x, int y) { return RGB(20 + 9 * x, 30 + 11 * y, 100 + 5 * (x + y)); }

// ---- cmake --install ----

class Installed : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share this one installed tree and
    // must leave it as it is; those that write files make a work folder of their own.
    static void SetUpTestSuite() {
        prefix = new fs::path(MakeTempDir("kartina-install"));
        install = new Result(RunCommand(std::string("'") + KARTINA_CMAKE + "' --install '" + KARTINA_BUILD_DIR +
                                        "' --prefix " + Quote(*prefix)));
    }
    static void TearDownTestSuite() {
        // With an error code remove_all reports instead of throwing, so a folder that cannot be
        // removed does not disturb the results.
        std::error_code ignored;
        fs::remove_all(*prefix, ignored);
        delete prefix;
        delete install;
    }
    // Stops each test with the installer's output when the install failed, instead of a list of
    // files that are not there. The assertion sits here because a fatal failure in SetUp keeps the
    // test body from running.
    void SetUp() override { ASSERT_EQ(install->status, 0) << install->output; }

    // Pointers, so that nothing is installed while the program starts: SetUpTestSuite creates both
    // objects and TearDownTestSuite deletes them.
    static fs::path *prefix;
    static Result *install;
};
fs::path *Installed::prefix = nullptr;
Result *Installed::install = nullptr;

TEST_F(Installed, EveryFileIsInItsPlace) {
    std::vector<fs::path> files = {
        "share/applications/kartina.desktop",
        fs::path("share/metainfo") / (KARTINA_APPSTREAM_ID ".metainfo.xml"),
        "share/icons/hicolor/scalable/apps/kartina.svg",
        "share/doc/kartina/README.md",
        "share/doc/kartina/LICENSE",
        "share/doc/kartina/docs/modules.md",
        "share/doc/kartina/docs/python.md",
        "share/doc/kartina/docs/user-guide.md",
        "share/doc/kartina/docs/installing.md",
        kProgramDir / "kartina",
        kProgramDir / "kartina-worker",
    };
    // The list is one string of words, so a command added to it needs both its program and its
    // compressed manual page to pass.
    for (const std::string &command : Words(KARTINA_COMMANDS)) {
        files.push_back(kProgramDir / command);
        files.push_back("share/man/man1/" + command + ".1.gz");
    }
    for (const std::string &module : Words(KARTINA_MODULES)) files.push_back(kProgramDir / (module + ".dll"));
    // python.dll's example scripts lie beside it.
    for (const char *script : {"invert.py", "blur.py", "tint.py", "scale.py"}) files.push_back(kProgramDir / script);
    for (const std::string &size : Words(KARTINA_ICON_SIZES))
        files.push_back("share/icons/hicolor/" + size + "x" + size + "/apps/kartina.png");
    // EXPECT goes on after a failure, so one run names all the files that are missing.
    for (const fs::path &file : files) EXPECT_TRUE(fs::is_regular_file(*prefix / file)) << file;
    // The installed README is the user's guide; the developers' texts stay
    // in the source tree.
    EXPECT_EQ(ReadFile(*prefix / "share/doc/kartina/README.md"),
              ReadFile(fs::path(KARTINA_SOURCE_DIR) / "docs/user-guide.md"));
    for (const char *developers : {"share/doc/kartina/docs/architecture.md", "share/doc/kartina/docs/fuzzing.md",
                                   "share/doc/kartina/docs/testing.md", "share/doc/kartina/docs/performance.md",
                                   "share/doc/kartina/docs/contributing.md"})
        EXPECT_FALSE(fs::exists(*prefix / developers)) << developers;
}

// The program finds its modules beside its own file, so bin/ holds links
// into the program folder, not copies; relative ones, so the tree can move.
TEST_F(Installed, CommandsAreRelativeLinksIntoTheProgramFolder) {
    for (const std::string &command : Words(KARTINA_COMMANDS)) {
        SCOPED_TRACE(command);
        fs::path link = *prefix / "bin" / command;
        // Must stop here if it is no link, because read_symlink below throws on anything else.
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
        // Both sides are resolved, so a temporary folder that is itself reached through a link
        // makes no difference.
        EXPECT_EQ(fs::canonical(link), fs::canonical(*prefix / kProgramDir / command));
        // access follows the link, so this asks whether the program behind it may be executed, and
        // fails for a dangling link.
        EXPECT_EQ(access(link.c_str(), X_OK), 0);
    }
}

TEST_F(Installed, ThemeIconsHaveTheirSizes) {
    for (const std::string &size : Words(KARTINA_ICON_SIZES)) {
        SCOPED_TRACE(size);
        QImage icon(QString::fromStdString(
            (*prefix / ("share/icons/hicolor/" + size + "x" + size + "/apps/kartina.png")).string()));
        // QImage gives a null image for a file that is missing or cannot be decoded, and the pixel
        // reads below need a real one.
        ASSERT_FALSE(icon.isNull());
        int side = std::stoi(size);
        EXPECT_EQ(icon.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(icon.pixel(side / 2, side / 2)), 255) << "the middle of the picture is drawn";
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corner stays transparent";
    }
}

// What a file manager and a software centre read.
TEST_F(Installed, DesktopEntryAndAppStreamDataAreValid) {
    const fs::path desktop = *prefix / "share/applications/kartina.desktop";
    std::string entry = ReadFile(desktop);
    // The newlines on both sides make each of these a match of a whole line, so an added type or a
    // changed argument fails.
    EXPECT_NE(entry.find("\nExec=kartina %F\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=image/bmp;image/jpeg;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=kartina\n"), std::string::npos);
    // The three lines above are checked on any machine; what follows needs both validators.
    if (!HasTool("desktop-file-validate") || !HasTool("appstreamcli"))
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed";
    Result entryCheck = RunCommand("desktop-file-validate " + Quote(desktop));
    EXPECT_EQ(entryCheck.status, 0) << entryCheck.output;
    // Looked for besides the status, so a reported error fails the test whatever the exit code is.
    EXPECT_EQ(entryCheck.output.find("error"), std::string::npos) << entryCheck.output;
    // Without --no-net the validator would try the addresses in the data, and the result would
    // depend on the connection.
    Result data = RunCommand("appstreamcli validate --no-net --pedantic " +
                             Quote(*prefix / "share/metainfo" / (KARTINA_APPSTREAM_ID ".metainfo.xml")));
    EXPECT_EQ(data.status, 0) << data.output;
    // the AppStream data, the desktop entry it names and the icon together
    Result tree = RunCommand("appstreamcli validate-tree --no-net " + Quote(*prefix));
    EXPECT_EQ(tree.status, 0) << tree.output;
}

// Software centres show the homepage and the screenshots; every screenshot
// named is one kept in the source tree (made by the desktop suite), of the
// size the data states, so the published copies match what is described.
TEST_F(Installed, AppStreamDataHasAHomepageAndScreenshotsThatExist) {
    std::string data = ReadFile(*prefix / "share/metainfo" / (KARTINA_APPSTREAM_ID ".metainfo.xml"));
    EXPECT_TRUE(std::regex_search(data, std::regex("<url type=\"homepage\">https://[^<]+</url>")));
    // The groups are the width, the height and the file name after the last slash. The name leads
    // to the copy in the screenshot folder, so nothing is downloaded.
    const std::regex image(
        "<image type=\"source\" width=\"([0-9]+)\" height=\"([0-9]+)\">https://[^<]*/([^/<]+)</image>");
    int screenshots = 0;
    // The matches point into data and the iterator refers to image, so both must outlive the loop
    // and stay unchanged.
    for (auto it = std::sregex_iterator(data.begin(), data.end(), image); it != std::sregex_iterator();
         ++it, ++screenshots) {
        const std::smatch &m = *it;
        SCOPED_TRACE(m[3].str());
        QImage shot(QString::fromStdString((fs::path(KARTINA_SCREENSHOT_DIR) / m[3].str()).string()));
        ASSERT_FALSE(shot.isNull()) << "not under packaging/screenshots/";
        EXPECT_EQ(shot.width(), std::stoi(m[1].str()));
        EXPECT_EQ(shot.height(), std::stoi(m[2].str()));
    }
    // Also catches a pattern that no longer fits the data, where the loop would have run zero
    // times without a complaint.
    EXPECT_GE(screenshots, 2);
    EXPECT_NE(data.find("<screenshot type=\"default\">"), std::string::npos);
}

TEST_F(Installed, ManualPagesRenderWithoutWarnings) {
    if (!HasTool("man")) GTEST_SKIP() << "man is not installed";
    for (const std::string &command : Words(KARTINA_COMMANDS)) {
        SCOPED_TRACE(command);
        fs::path page = *prefix / "share/man/man1" / (command + ".1.gz");
        Result shown = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quote(page) + " 2>&1 >/dev/null");
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.output, "");
        // The 200 columns leave fewer line breaks inside what is searched for, and col -b removes
        // the backspaces used for bold type, which would split a word.
        Result text = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " + Quote(page) + " | col -b");
        EXPECT_NE(text.output.find(command), std::string::npos);
        // every option the command's own help names is in its page
        Result help = RunCommand(Quote(*prefix / "bin" / command) + " --help");
        // Taken by value, since the loop cuts closing punctuation off the word: "--version," is
        // looked up as "--version".
        for (std::string word : Words(help.output)) {
            while (!word.empty() && std::string(",.;:)]").find(word.back()) != std::string::npos) word.pop_back();
            // Leaves out whatever is not a long option, and a bare "--" as well.
            if (word.rfind("--", 0) != 0 || word.size() <= 2) continue;
            EXPECT_NE(text.output.find(word), std::string::npos) << word << " is not in the manual page";
        }
    }
}

// The files a manual page sends its reader to are installed where it says.
TEST_F(Installed, ManualPagesNameInstalledPaths) {
    // The last character may not be a full stop, so a path ending a sentence is taken without it:
    // "/usr/share/doc/kartina/README.md." matches up to "md".
    const std::regex installedPath("/usr/[A-Za-z0-9_.+/-]*[A-Za-z0-9_/]");
    for (const std::string &command : Words(KARTINA_COMMANDS)) {
        SCOPED_TRACE(command);
        const fs::path page = *prefix / "share/man/man1" / (command + ".1.gz");
        // roff writes a hyphen as \-
        const std::string source =
            std::regex_replace(RunCommand("gzip -dc " + Quote(page)).output, std::regex(R"(\\-)"), "-");
        for (std::sregex_iterator it(source.begin(), source.end(), installedPath), end; it != end; ++it) {
            const std::string path = it->str();
            // The pages speak of the prefix /usr while this tree lies elsewhere, so /usr/share/doc
            // is looked for as share/doc under the temporary prefix.
            EXPECT_TRUE(fs::exists(*prefix / path.substr(std::string("/usr/").size()))) << path;
        }
    }
}

// Started from bin/ through its link, in another folder, the batch tool
// finds the modules of the program folder: the same lookup the program makes.
TEST_F(Installed, BatchToolFromBinFindsTheModulesAndRunsThem) {
    fs::path work = MakeTempDir("kartina-install-work");
    TBitmap input(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) input.SetPixel(x, y, Pattern(x, y));
    input.SaveToFile((work / "in.bmp").string());
    const std::string batch = Quote(*prefix / "bin/kartina-batch");

    // The cd makes in.bmp and out.bmp below relative to the work folder, and it ensures that
    // modules are not found merely because the current folder holds them.
    Result functions = RunCommand("cd " + Quote(work) + " && " + batch + " functions");
    EXPECT_EQ(functions.status, 0) << functions.output;
    // The newline asks for the name at the end of a line, not as the start of a longer name.
    EXPECT_NE(functions.output.find("Инверсия\n"), std::string::npos) << functions.output;

    Result run =
        RunCommand("cd " + Quote(work) + " && " + batch + " open1 in.bmp function 'Инверсия' apply1 save1 out.bmp");
    // Stops here when the tool failed, as there may be no out.bmp to load.
    ASSERT_EQ(run.status, 0) << run.output;
    TBitmap output;
    output.LoadFromFile((work / "out.bmp").string());
    ASSERT_EQ(output.Width(), W);
    ASSERT_EQ(output.Height(), H);
    // The mask clears the top byte that ~ sets: RGB(20, 30, 100) at (0, 0) must come back as
    // RGB(235, 225, 155).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(output.Pixel(x, y), ~Pattern(x, y) & 0x00FFFFFFu) << x << " " << y;
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

TEST_F(Installed, ProgramFromBinAnswersItsVersion) {
    Result version = RunCommand(Quote(*prefix / "bin/kartina") + " --version");
    EXPECT_EQ(version.status, 0);
    // An exact match: the output holds standard error too, so a warning printed at the start fails
    // this as well.
    EXPECT_EQ(version.output, "kartina 1.0\n");
}

// The installed program on a real X server, started from bin/ with a
// picture on its command line as a file manager starts it: the picture
// opens, a shipped module's function runs on it, Ctrl+S saves it. With
// --modules it loads the modules of that folder instead.
TEST_F(Installed, ProgramFromBinOpensItsFileRunsAModuleAndSavesByKey) {
    fs::path work = MakeTempDir("kartina-installed-x");
    TBitmap input(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) input.SetPixel(x, y, Pattern(x, y));
    input.SaveToFile((work / "in.bmp").string());
    // The script receives the prefix, the picture to open, the work folder and the kartina-layout
    // program, in that order. It leaves facts.txt and saved.bmp in the work folder.
    Result drive = RunCommand(std::string("sh '") + KARTINA_INSTALLED_DRIVER + "' " + Quote(*prefix) + " " +
                              Quote(work / "in.bmp") + " " + Quote(work) + " " +
                              Quote(fs::path(KARTINA_BIN_DIR) / "kartina-layout"));
    // Both results are read before the folder is removed, and that happens before the skip and the
    // assertions below, which would leave the test early.
    std::string facts = ReadFile(work / "facts.txt");
    TBitmap saved;
    if (drive.status == 0) saved.LoadFromFile((work / "saved.bmp").string());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    // A status of 77 from the script means that it could not run here; its output becomes the
    // reason for the skip.
    if (drive.status == 77) GTEST_SKIP() << drive.output;
    ASSERT_EQ(drive.status, 0) << drive.output;

    // Compared as one text, so the order of the facts counts and an additional line fails too.
    EXPECT_EQ(facts,
              "icon-strip yes\nicon-window1 yes\ncaption Окно 1\nended\n"
              "modules-box first\nstrip-width 1280\n");
    ASSERT_EQ(saved.Width(), W);
    ASSERT_EQ(saved.Height(), H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(saved.Pixel(x, y), ~Pattern(x, y) & 0x00FFFFFFu) << x << " " << y;
}

// ---- cpack -G DEB ----

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made before the tools are looked for, because TearDownTestSuite dereferences folder even
        // when nothing was built.
        folder = new fs::path(MakeTempDir("kartina-deb"));
        // Leaves build null, which SetUp takes as the sign to skip.
        if (!HasTool("dpkg-deb") || !HasTool("dpkg-shlibdeps")) return;
        build = new Result(RunCommand(std::string("cd ") + Quote(*folder) + " && '" + KARTINA_CPACK + "' --config '" +
                                      KARTINA_BUILD_DIR + "/CPackConfig.cmake' -G DEB -B " + Quote(*folder)));
        for (const auto &entry : fs::directory_iterator(*folder)) {
            const std::string name = entry.path().filename().string();
            // The underscore ends the package name, so "kartina_" does not match a file starting
            // with "kartina-dev_". Package files are named by package, version and architecture,
            // which is why just the start and the extension are compared.
            if (name.rfind("kartina_", 0) == 0 && entry.path().extension() == ".deb") deb = new fs::path(entry.path());
            if (name.rfind("kartina-dev_", 0) == 0 && entry.path().extension() == ".deb")
                dev = new fs::path(entry.path());
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        delete folder;
        delete build;
        delete deb;
        delete dev;
        // Nulled because the suite can run again in one process, as with --gtest_repeat: SetUp
        // judges by these pointers and must not find deleted ones.
        build = nullptr;
        deb = nullptr;
        dev = nullptr;
    }
    void SetUp() override {
        if (!build) GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed";
        // The status comes first, so a failed build is reported as such before either package is
        // found absent. Past these checks the tests may dereference deb and dev freely.
        ASSERT_EQ(build->status, 0) << build->output;
        ASSERT_NE(deb, nullptr) << build->output;
        ASSERT_NE(dev, nullptr) << build->output;
    }
    // The default argument is evaluated at each call, so it is the package found by
    // SetUpTestSuite, not the null that deb starts with. Trailing newlines are cut so the value
    // can be compared exactly or put into a longer text.
    static std::string Field(const std::string &name, const fs::path *package = deb) {
        std::string value = RunCommand("dpkg-deb -f " + Quote(*package) + " " + name).output;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    static fs::path *folder;
    static Result *build;
    static fs::path *deb;
    static fs::path *dev;  // kartina-dev
};
fs::path *DebianPackage::folder = nullptr;
Result *DebianPackage::build = nullptr;
fs::path *DebianPackage::deb = nullptr;
fs::path *DebianPackage::dev = nullptr;

TEST_F(DebianPackage, HoldsTheInstallUnderUsrWithItsDependencies) {
    // The listing shows a link as "path -> target", which lets the loop over the commands check
    // where each link leads as well as its name.
    std::string contents = RunCommand("dpkg-deb -c " + Quote(*deb)).output;
    const fs::path program = fs::path("./usr") / kProgramDir;
    std::vector<std::string> expected = {
        "./usr/share/applications/kartina.desktop",
        "./usr/share/metainfo/" KARTINA_APPSTREAM_ID ".metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/kartina.svg",
        "./usr/share/icons/hicolor/256x256/apps/kartina.png",
        "./usr/share/doc/kartina/copyright",
        "./usr/share/doc/kartina/changelog.gz",
        (program / "kartina-worker").string(),
    };
    for (const std::string &command : Words(KARTINA_COMMANDS)) {
        // bin/ lies one level below usr/, so the target climbs once and then follows the program
        // folder's path relative to the prefix.
        expected.push_back("./usr/bin/" + command + " -> ../" + (kProgramDir / command).string());
        expected.push_back("./usr/share/man/man1/" + command + ".1.gz");
    }
    for (const std::string &module : Words(KARTINA_MODULES)) expected.push_back((program / (module + ".dll")).string());
    for (const std::string &path : expected)
        EXPECT_NE(contents.find(path), std::string::npos) << path << "\n" << contents;

    EXPECT_EQ(Field("Package"), "kartina");
    // Searched by name, because each entry may carry a version condition that differs between
    // systems; Recommends below is compared whole, order included.
    std::string depends = Field("Depends");
    for (const char *library : {"libqt6widgets6", "libjpeg62-turbo", "liblcms2-2", "libexif12", "libc6"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    EXPECT_EQ(Field("Recommends"), "qt6-translations-l10n, fonts-dejavu-extra, python3-numpy");
}

// What the package unpacks to runs: stripped, its modules beside it.
TEST_F(DebianPackage, UnpacksToAWorkingBatchTool) {
    // Lies inside the suite's folder, so TearDownTestSuite removes it along with the packages.
    fs::path root = *folder / "unpacked";
    Result unpack = RunCommand("dpkg-deb -x " + Quote(*deb) + " " + Quote(root));
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    Result functions = RunCommand(Quote(root / "usr/bin/kartina-batch") + " functions");
    EXPECT_EQ(functions.status, 0) << functions.output;
    EXPECT_NE(functions.output.find("Инверсия\n"), std::string::npos) << functions.output;
    // Returns instead of skipping, so the checks already made still count as a passed test.
    if (!HasTool("file")) return;
    Result file = RunCommand("file -L " + Quote(root / "usr/bin/kartina"));
    // The comma matters: for other programs the tool writes ", not stripped", which does not
    // contain ", stripped".
    EXPECT_NE(file.output.find(", stripped"), std::string::npos) << file.output;
}

// A module author's kit in a package of its own, for exactly this program.
TEST_F(DebianPackage, KeepsTheAuthorsKitInKartinaDev) {
    const std::vector<std::string> kit = {
        "./usr/include/kartina/kartina_module.h",
        "./usr/include/kartina/kartina_module_util.h",
        "./usr/share/pkgconfig/kartina-module.pc",
        "./usr/share/cmake/KartinaModule/KartinaModuleConfig.cmake",
        "./usr/share/cmake/KartinaModule/KartinaModuleConfigVersion.cmake",
        "./usr/share/doc/kartina-dev/copyright",
        "./usr/share/doc/kartina/examples/modules/colour.c",
        "./usr/share/doc/kartina/examples/template/CMakeLists.txt",
        "./usr/share/doc/kartina/examples/template/Makefile",
        "./usr/share/doc/kartina/examples/template/no_blue.c",
        "./usr/share/doc/kartina/examples/template/no_red.cpp",
    };
    const std::string devContents = RunCommand("dpkg-deb -c " + Quote(*dev)).output;
    const std::string contents = RunCommand("dpkg-deb -c " + Quote(*deb)).output;
    // Each file must be in the one package and absent from the other: dpkg refuses to install two
    // packages that both own a path, and some of these lie in the documentation folder of kartina
    // itself.
    for (const std::string &path : kit) {
        EXPECT_NE(devContents.find(path), std::string::npos) << path << "\n" << devContents;
        EXPECT_EQ(contents.find(path), std::string::npos) << path << " is in kartina too";
    }
    EXPECT_EQ(Field("Package", dev), "kartina-dev");
    EXPECT_EQ(Field("Architecture", dev), "all");
    // The version is read from the main package, so the kit must ask for exactly the version built
    // along with it.
    EXPECT_NE(Field("Depends", dev).find("kartina (= " + Field("Version") + ")"), std::string::npos)
        << Field("Depends", dev);
}

TEST_F(DebianPackage, PassesLintianPedantic) {
    if (!HasTool("lintian")) GTEST_SKIP() << "lintian is not installed";
    for (const fs::path *package : {deb, dev}) {
        SCOPED_TRACE(package->string());
        // --fail-on turns findings of these three levels into a nonzero status; the lines are
        // searched for the same levels below.
        Result check = RunCommand("lintian --pedantic --fail-on error,warning,pedantic " + Quote(*package));
        EXPECT_EQ(check.status, 0) << check.output;
        // The output gets a newline in front so that a finding on its first line matches too, and
        // the newline in the pattern keeps "E: " inside a line from counting.
        for (const char *severity : {"\nE: ", "\nW: ", "\nP: "})
            EXPECT_EQ(("\n" + check.output).find(severity), std::string::npos) << check.output;
    }
}

}  // namespace
