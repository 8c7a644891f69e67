// The batch guide's runs through GNU parallel: over a folder that every
// machine shares, and with the photos copied to each machine and the results
// brought back. Other machines are stood in for by folders of this one,
// reached through a stand-in for ssh; rsync and parallel are the real ones.
// BatchSshTest.cpp runs the same over real OpenSSH servers; these keep the
// quoting of names through parallel and rsync tried where sshd is not at hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

bool Installed(const char *program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Names with a blank, a quote and Cyrillic letters, as photo folders have.
const char *const Names[] = {"a.bmp", "it's b.bmp", "фото 1.bmp"};

TColor Colour(int i, int x, int y) { return Rgb(40 * i, 10 * x, 10 * y); }

class MachinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Installed("parallel") || !Installed("rsync")) GTEST_SKIP() << "GNU parallel or rsync is not installed";
        fs::create_directory(dir.Path() / "photos");
        fs::create_directory(dir.Path() / "out");
        fs::create_directory(dir.Path() / "remotes");
        for (int i = 0; i < 3; ++i)
            WritePicture(dir.File(std::string("photos/") + Names[i]), 6, 4,
                         [i](int x, int y) { return Colour(i, x, y); });
    }
    // The tool on the PATH, parallel's own files in the scratch folder.
    BatchResult Parallel(const std::string &command) {
        return RunShell(dir.Path(),
                        "export PATH=$(dirname \"$BATCH\"):$PATH HOME=$PWD REMOTES=$PWD/remotes "
                        "SSH_STANDIN=" KARTINA_SOURCE_DIR "/tests/batch/ssh-standin; " +
                            command);
    }
    void ExpectInverted(const std::string &prefix, const std::string &suffix) {
        for (int i = 0; i < 3; ++i) {
            std::string name = Names[i];
            name = prefix + name.substr(0, name.size() - 4) + suffix;
            ExpectPixels(dir.File(name), 6, 4, [i](int x, int y) { return Inverted(Colour(i, x, y)); });
        }
    }
    ScratchFolder dir;
};

// The guide's kartina-chain, on the PATH.
const char *const ChainScript =
    "#!/bin/sh\n"
    "out=$1; shift\n"
    "for f; do set -- \"$@\" open1 \"$f\" apply1 save1 \"$out/$f\"; shift; done\n"
    "exec kartina-batch function Инверсия \"$@\"\n";

TEST_F(MachinesTest, ChainsOverASharedFolder) {
    fs::create_directory(dir.Path() / "bin");
    std::ofstream(dir.File("bin/kartina-chain")) << ChainScript;
    fs::permissions(dir.Path() / "bin/kartina-chain", fs::perms::owner_all);
    BatchResult r = Parallel(
        "export PATH=$PWD/bin:$PATH; cd photos && ls | parallel --will-cite --sshlogin 2/: --workdir \"$PWD\" "
        "-n 2 kartina-chain ../out");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInverted("out/", ".bmp");
}

TEST_F(MachinesTest, CopiesThePhotosOverAndTheResultsBack) {
    BatchResult r = Parallel(
        "RSYNC_OLD_ARGS=1 parallel --will-cite --ssh \"$SSH_STANDIN\" --sshlogin 2/alpha,2/beta "
        "--trc {.}-inverted.bmp kartina-batch open1 {} function Инверсия apply1 save1 {.}-inverted.bmp "
        "::: photos/*.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInverted("photos/", "-inverted.bmp");
    // Each machine's copies are cleaned up after their results came back;
    // what stays is the tool's own cache of module names in the user's
    // cache folder.
    for (const auto &entry : fs::recursive_directory_iterator(dir.Path() / "remotes")) {
        const bool cache = entry.path().filename() == "module-names" &&
                           entry.path().parent_path().string().ends_with("/.cache/kartina");
        EXPECT_TRUE(!entry.is_regular_file() || cache) << entry.path();
    }
}

}  // namespace
