// Saves that stream into the temporary file: the same bytes as the encoders
// in memory, and a save that fails part way (a full disk, a write refused,
// the process killed) leaves the old file and no temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/FileWriteSeam.h"
#include "tests/codecs/FileSizeLimit.h"
#include "tests/codecs/TempFolder.h"

namespace {

// Saves noisy pictures as BMP and JPEG, disturbs many of the saves, and then looks at the target's
// bytes and the names left in the folder. Undisturbed saves are compared with the in-memory
// encoders. Disturbances come from a small mounted disk, a file size limit, or hooks that the file
// writer calls while it works. Saves that end in a signal run in a forked child, whose hooks and
// settings leave the parent's alone; those changed in the test process itself have to be put back.
// Targets start out holding kOld, so a kept file can be told from a changed one.
const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

enum class Format { Bmp, Jpeg };

// Noise, so that the JPEG is large too.
std::unique_ptr<TBitmap> Noisy(int width, int height) {
    auto picture = std::make_unique<TBitmap>(width, height);
    // The seed is fixed, and tests rely on it: they call Noisy again with the same size to get the
    // picture they expect in the file.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture->ScanLine(y)[x] = state >> 8;
        }
    return picture;
}

void Save(Format format, const TBitmap &picture, const std::string &path) {
    if (format == Format::Bmp) {
        picture.SaveToFile(path);
    } else {
        // The JPEG is built from the picture in the same way as in InMemory, so both use the same
        // default settings and their bytes can be compared.
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        jpeg.SaveToFile(path);
    }
}

std::vector<std::uint8_t> InMemory(Format format, const TBitmap &picture) {
    if (format == Format::Bmp) return EncodeBmp(picture);
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    return jpeg.EncodeToMemory();
}

const char *NameOf(Format format) { return format == Format::Bmp ? "picture.bmp" : "picture.jpg"; }

// ---- the same bytes ----

struct SameBytesCase {
    const char *name;
    Format format;
    // Some widths need padding: 7 pixels give 21 bytes and a row of 24; 1001 give 3003 and a row
    // of 3004. A row of 400001 pixels takes 1200004 bytes, so three rows already make a file of
    // 3600066.
    int width, height;
};

class StreamedSave : public testing::TestWithParam<SameBytesCase> {};

TEST_P(StreamedSave, WritesWhatTheEncoderMakesInMemory) {
    const SameBytesCase &c = GetParam();
    const std::unique_ptr<TBitmap> picture = Noisy(c.width, c.height);
    TempFolder folder;
    const std::string path = folder.File(NameOf(c.format));
    Save(c.format, *picture, path);
    EXPECT_EQ(ReadBytes(path), InMemory(c.format, *picture));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{NameOf(c.format)});
}

// Sizes around the writer's buffer: less than one, several, and BMP rows
// longer than the whole buffer (written in pieces).
INSTANTIATE_TEST_SUITE_P(Sizes, StreamedSave,
                         testing::Values(SameBytesCase{"SmallBmp", Format::Bmp, 7, 5},
                                         SameBytesCase{"SeveralBuffersBmp", Format::Bmp, 1001, 999},
                                         SameBytesCase{"RowLongerThanTheBufferBmp", Format::Bmp, 400001, 3},
                                         SameBytesCase{"SmallJpeg", Format::Jpeg, 9, 9},
                                         SameBytesCase{"SeveralBuffersJpeg", Format::Jpeg, 1500, 1200}),
                         [](const testing::TestParamInfo<SameBytesCase> &info) { return info.param.name; });

// ---- failures part way ----

// A small memory file system mounted over a folder while it lives (root only).
class SmallDisk {
public:
    SmallDisk(const std::string &folder, const char *size) : folder_(folder) {
        const std::string options = std::string("size=") + size;
        // A mount that fails is remembered, not thrown, so a test without the rights can skip
        // itself. The mount hides what the folder held before; files for the test have to be
        // written after it.
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        // Unmounts just what this object mounted. MNT_DETACH takes the disk out of the folder tree
        // at once, even while something on it is open.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

enum class Fault { FileSizeLimit, FullDisk };

struct FailureCase {
    const char *name;
    Format format;
    Fault fault;
    // With false, the target is missing beforehand and the folder has to be empty after the
    // failure; with true, the old bytes have to be there.
    bool targetExists;
};

class FailedStreamedSave : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedStreamedSave, LeavesTheOldFileAndNoTemporaryFile) {
    const FailureCase &c = GetParam();
    const std::unique_ptr<TBitmap> picture = Noisy(1500, 1000);  // about 4.5 MB as BMP, 2 MB as JPEG
    TempFolder outer;
    const std::string folder = outer.File("disk");
    std::filesystem::create_directory(folder);
    // The disk goes on a folder inside the temporary one. It is declared later than outer, so it
    // is unmounted before outer is destroyed.
    std::unique_ptr<SmallDisk> disk;
    if (c.fault == Fault::FullDisk) {
        // 1 MiB is less than the picture needs in either format, and so is the limit of 1 << 20
        // bytes (1048576) used for the other fault: the save runs out part way.
        disk = std::make_unique<SmallDisk>(folder, "1m");
        if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a small memory file system here (needs root)";
    }
    const std::string path = folder + "/" + NameOf(c.format);
    if (c.targetExists) WriteBytes(path, kOld);
    try {
        // Declared inside the try block: when the save throws, unwinding destroys the limit before
        // the handler runs, and the checks below work without it.
        std::unique_ptr<FileSizeLimit> limit;
        if (c.fault == Fault::FileSizeLimit) limit = std::make_unique<FileSizeLimit>(1 << 20);
        Save(c.format, *picture, path);
        ADD_FAILURE() << "the save succeeded";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    if (c.targetExists) {
        EXPECT_EQ(ReadBytes(path), kOld);
        EXPECT_EQ(names, std::vector<std::string>{NameOf(c.format)});
    } else {
        EXPECT_TRUE(names.empty());
    }
    if (disk) {
        // Nothing of the failed save holds the small disk's space.
        const auto space = std::filesystem::space(folder);
        // A file that is deleted but still open has no name to find above, yet keeps its blocks.
        // Of the disk's 1024 KiB more than 900 must be free again, which leaves room for the small
        // old file.
        EXPECT_GT(space.available, std::uintmax_t(900) << 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedStreamedSave,
                         testing::Values(FailureCase{"BmpOverFileSizeLimit", Format::Bmp, Fault::FileSizeLimit, true},
                                         FailureCase{"JpegOverFileSizeLimit", Format::Jpeg, Fault::FileSizeLimit, true},
                                         FailureCase{"NewBmpOverFileSizeLimit", Format::Bmp, Fault::FileSizeLimit,
                                                     false},
                                         FailureCase{"BmpOnFullDisk", Format::Bmp, Fault::FullDisk, true},
                                         FailureCase{"JpegOnFullDisk", Format::Jpeg, Fault::FullDisk, true},
                                         FailureCase{"NewJpegOnFullDisk", Format::Jpeg, Fault::FullDisk, false}),
                         [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// ---- killed while saving ----

void KillSelf(std::uint64_t) { ::raise(SIGKILL); }

// Saves in a child process that kills itself with SIGKILL after the first
// piece reached the temporary file.
void SaveKilledPartWay(const std::string &path, bool unnamedAllowed) {
    // The kill has to hit a process of its own. Hooks set after the fork exist in the child's copy
    // of memory, so the parent goes on with its own settings.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must end inside this block, by signal or _exit: returning would run the rest of
    // the test a second time.
    if (pid == 0) {
        SetUnnamedTemporaryFilesForTesting(unnamedAllowed);
        SetFileWriteProgressForTesting(KillSelf);
        try {
            Noisy(1500, 1000)->SaveToFile(path);
        } catch (...) {}
        ::_exit(0);  // not reached when the kill came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A save that ran to its end, or failed with an exception, exits with 0 and is caught here;
    // otherwise the checks that follow would say nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed part way";
}

bool UnnamedTemporaryFilesWork(const std::string &folder) {
    // Whether unnamed files work depends on the file system, so it is tried with a real write in
    // the folder under test. The probe is removed again because the tests compare the names there.
    WriteFileSafely(folder + "/probe", kOld);
    std::filesystem::remove(folder + "/probe");
    return LastTemporaryFileWasUnnamed();
}

TEST(KilledSave, LeavesNoFileBehindWhereTheTemporaryFileHasNoName) {
    TempFolder folder;
    if (!UnnamedTemporaryFilesWork(folder.Path())) GTEST_SKIP() << "the file system keeps no unnamed files";
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, kOld);
    // The kernel frees an unnamed file when the process holding it ends, so even SIGKILL, which
    // gives no chance to clean up, leaves nothing in the folder.
    SaveKilledPartWay(path, true);
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.bmp"});
}

void SetAge(const std::string &path, int seconds) {
    const timeval now{std::time(nullptr) - seconds, 0};
    const timeval times[2] = {now, now};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Where the temporary file must have a name, a killed save leaves it; the
// next save into that folder removes it once it is some minutes old, and only
// files of that exact pattern.
TEST(KilledSave, NextSaveRemovesTheStaleNamedTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, kOld);
    SaveKilledPartWay(path, false);
    EXPECT_EQ(ReadBytes(path), kOld);
    std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 2u);
    const std::string left = names[0] == "picture.bmp" ? names[1] : names[0];
    EXPECT_TRUE(left.starts_with(".kartina-") && left.ends_with(".tmp")) << left;

    SetAge(folder.File(left), 10 * 60);
    // Four files that must survive. The first fits the pattern but is recent; the others are old
    // but differ: no hexadecimal digits, no leading dot, something after .tmp.
    const std::vector<std::string> kept = {".kartina-0123456789abcdef.tmp", ".kartina-notours.tmp",
                                           "kartina-0123456789abcdee.tmp", ".kartina-0123456789abcdef.tmp.bak"};
    for (const std::string &name : kept) {
        WriteBytes(folder.File(name), kOld);
        if (name != kept[0]) SetAge(folder.File(name), 10 * 60);  // the first one is recent
    }
    // The setting is process-wide, so it is put back right after the one save that needs it. That
    // save writes another name in the same folder, which shows that the clean-up does not depend
    // on the target.
    SetUnnamedTemporaryFilesForTesting(false);
    WriteFileSafely(folder.File("other.bmp"), kOld);
    SetUnnamedTemporaryFilesForTesting(true);
    EXPECT_FALSE(std::filesystem::exists(folder.File(left)));
    for (const std::string &name : kept) EXPECT_TRUE(std::filesystem::exists(folder.File(name))) << name;
}

// ---- signals during a save ----

int g_signalToRaise = 0;
// The hook receives just a number, which it ignores; the signal to raise comes through the global,
// which must be set before the save starts.
void RaiseSignal(std::uint64_t) { ::raise(g_signalToRaise); }

struct SignalCase {
    const char *name;
    int signal;
};

class SignalledSave : public testing::TestWithParam<SignalCase> {};

// A named temporary file (as on a file system without unnamed files) is
// removed by the signal that ends the save, before the process ends.
TEST_P(SignalledSave, EndsTheProcessWithoutLeavingTheTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, kOld);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The signal gets its default action first: an ignored signal stays ignored across fork, and
    // then it would not end the child. The temporary file is given a name, since an unnamed one
    // would vanish without any clean-up.
    if (pid == 0) {
        ::signal(GetParam().signal, SIG_DFL);
        SetUnnamedTemporaryFilesForTesting(false);
        g_signalToRaise = GetParam().signal;
        SetFileWriteProgressForTesting(RaiseSignal);
        try {
            Noisy(1500, 1000)->SaveToFile(path);
        } catch (...) {}
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << "status " << status;
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledSave,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Interrupt", SIGINT},
                                         SignalCase{"Hangup", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase> &info) { return info.param.name; });

bool KillAtRename(const std::string &) {
    ::raise(SIGKILL);
    // Not reached, as SIGKILL cannot be caught or ignored; the function's type asks for a value.
    return false;
}

// Killed after the unnamed file got its name and before the rename, a save
// leaves a named temporary file; a later save, unnamed files or not, removes
// it once it is old.
TEST(KilledSave, BetweenNamingAndRenameLeavesWhatTheNextSaveRemoves) {
    TempFolder folder;
    if (!UnnamedTemporaryFilesWork(folder.Path())) GTEST_SKIP() << "the file system keeps no unnamed files";
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, kOld);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SetFileWriteFaultForTesting(KillAtRename);
        try {
            Noisy(64, 64)->SaveToFile(path);
        } catch (...) {}
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 2u);
    const std::string left = names[0] == "picture.bmp" ? names[1] : names[0];
    SetAge(folder.File(left), 10 * 60);
    WriteFileSafely(folder.File("other.bmp"), kOld);
    // Confirms that this save itself used an unnamed file; the old leftover must go in that mode
    // too.
    ASSERT_TRUE(LastTemporaryFileWasUnnamed());
    EXPECT_FALSE(std::filesystem::exists(folder.File(left))) << left;
    EXPECT_EQ(ReadBytes(path), kOld);
}

// ---- rewriting in place ----

// A file with another hard link is rewritten in place: both names show the
// new picture, as one file.
TEST(InPlaceSave, HardLinkedFileKeepsItsOtherLink) {
    TempFolder folder;
    const std::string path = folder.File("picture.bmp"), other = folder.File("other-name.bmp");
    WriteBytes(path, kOld);
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    Noisy(300, 200)->SaveToFile(path);
    EXPECT_EQ(ReadBytes(path), EncodeBmp(*Noisy(300, 200)));
    // Had the save put a new file in place of the name, the other link would still show the old
    // bytes.
    EXPECT_EQ(ReadBytes(other), ReadBytes(path));
    std::vector<std::string> names = folder.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other-name.bmp", "picture.bmp"}));
}

// Shares FailureCase with the tests above; the target exists in each case here, since a second
// link needs a file to point at.
class FailedInPlaceSave : public testing::TestWithParam<FailureCase> {};

// Refused before the first byte changes: the limit and the disk's room are
// looked at once the new contents are whole in memory.
TEST_P(FailedInPlaceSave, LeavesTheFileAsItWas) {
    const FailureCase &c = GetParam();
    const std::unique_ptr<TBitmap> picture = Noisy(1500, 1000);
    TempFolder outer;
    const std::string folder = outer.File("disk");
    std::filesystem::create_directory(folder);
    std::unique_ptr<SmallDisk> disk;
    if (c.fault == Fault::FullDisk) {
        disk = std::make_unique<SmallDisk>(folder, "1m");
        if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a small memory file system here (needs root)";
    }
    const std::string path = folder + "/" + NameOf(c.format), other = folder + "/other-link";
    WriteBytes(path, kOld);
    // Hard links cannot cross file systems, so both names lie on the disk, and the link is made
    // after the mount.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    try {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.fault == Fault::FileSizeLimit) limit = std::make_unique<FileSizeLimit>(1 << 20);
        Save(c.format, *picture, path);
        ADD_FAILURE() << "the save succeeded";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(ReadBytes(other), kOld);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedInPlaceSave,
                         testing::Values(FailureCase{"BmpOverFileSizeLimit", Format::Bmp, Fault::FileSizeLimit, true},
                                         FailureCase{"JpegOverFileSizeLimit", Format::Jpeg, Fault::FileSizeLimit, true},
                                         FailureCase{"BmpOnFullDisk", Format::Bmp, Fault::FullDisk, true},
                                         FailureCase{"JpegOnFullDisk", Format::Jpeg, Fault::FullDisk, true}),
                         [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// SIGXFSZ, which the kernel sends with the failed write, does not end the
// process: the save fails with its own error.
TEST(FileSizeLimitSave, IsTheCreateErrorAndNoSignal) {
    TempFolder folder;
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, kOld);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit of 1 MiB against a bitmap of 4500054 bytes. It is set in the child
        // because a lowered hard limit cannot be raised again without privileges.
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Noisy(1500, 1000)->SaveToFile(path);
        } catch (const EFCreateError &) {
            ::_exit(42);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // 42 comes from the EFCreateError handler alone; 0 would mean that the save went through, and
    // an end by SIGXFSZ would not count as an exit at all.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "status " << status;
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.bmp"});
}

// ---- names planted during the save ----

std::string g_plantAt, g_plantTo;
void PlantLink(std::uint64_t) {
    // Clearing g_plantAt below makes the hook act once; later calls in the same save return here.
    if (g_plantAt.empty()) return;
    // create_symlink fails if the name is taken, and remove does nothing when it is not.
    std::filesystem::remove(g_plantAt);
    std::filesystem::create_symlink(g_plantTo, g_plantAt);
    g_plantAt.clear();
}

// A link put in the target's place while the picture streams out is
// replaced, never followed.
TEST(PlantedDuringSave, LinkIsReplacedAndItsFileKept) {
    TempFolder folder;
    const std::string path = folder.File("shot.bmp"), victim = folder.File("notes.txt");
    WriteBytes(victim, kOld);
    // Both globals are set before the hook is installed. It runs in this process, so it is taken
    // out again after the save, or later tests would call it too.
    g_plantAt = path;
    g_plantTo = victim;
    SetFileWriteProgressForTesting(PlantLink);
    Noisy(300, 200)->SaveToFile(path);
    SetFileWriteProgressForTesting(nullptr);
    EXPECT_EQ(ReadBytes(victim), kOld);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadBytes(path), EncodeBmp(*Noisy(300, 200)));
}

// ---- symbolic links ----

struct LinkCase {
    const char *name;
    std::function<void(const TempFolder &)> make;  // makes folder/link.bmp
};

class SaveOverLoop : public testing::TestWithParam<LinkCase> {};

TEST_P(SaveOverLoop, GivesTheCreateErrorAndKeepsTheLinks) {
    TempFolder folder;
    GetParam().make(folder);
    const std::vector<std::string> before = folder.Names();
    const std::string path = folder.File("link.bmp");
    try {
        Noisy(4, 4)->SaveToFile(path);
        ADD_FAILURE() << "saved over a loop";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(folder.Names().size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Loops, SaveOverLoop,
                         testing::Values(LinkCase{"ToItself",
                                                  [](const TempFolder &f) {
                                                      // A relative link target is resolved from the link's
                                                      // own folder, so this one leads straight back to
                                                      // itself.
                                                      std::filesystem::create_symlink("link.bmp", f.File("link.bmp"));
                                                  }},
                                         LinkCase{"TwoLinks",
                                                  [](const TempFolder &f) {
                                                      std::filesystem::create_symlink("other.bmp", f.File("link.bmp"));
                                                      std::filesystem::create_symlink("link.bmp", f.File("other.bmp"));
                                                  }}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

TEST(SaveOverLink, DanglingLinkIsReplacedByTheFile) {
    TempFolder folder;
    const std::string path = folder.File("link.bmp");
    std::filesystem::create_symlink("missing.bmp", path);
    Noisy(4, 4)->SaveToFile(path);
    // A missing target is no error here, unlike a loop: the name link.bmp itself becomes an
    // ordinary file with the picture.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadBytes(path), EncodeBmp(*Noisy(4, 4)));
}

}  // namespace
