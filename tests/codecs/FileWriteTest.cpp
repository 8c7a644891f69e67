/*
 * Checks how WriteFileSafely creates, replaces and refuses files, and that ReadWholeFile returns
 * what was stored. Each test works in a TempFolder of its own. Comparing the folder's names after
 * a write shows whether a temporary file was left behind. One suite uses the write seam to fail a
 * save just before the rename.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"
#include "tests/codecs/FileWriteSeam.h"
#include "tests/codecs/TempFolder.h"

namespace {

// The two differ in length as well as content, so a partly overwritten file matches neither.
const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// Gives permission bits without the file type. A failed stat also gives 0, the same as a file with
// no permissions, so tests look at the content or the names too.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The message must carry the path exactly as the caller gave it. An exception of another type is
// not caught and fails the test.
void ExpectCreateError(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    try {
        WriteFileSafely(path, bytes);
        ADD_FAILURE() << "wrote " << path;
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
}

// The umask belongs to the whole process, so it is put back when the test ends, even after a
// failed assertion.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(saved_); }

private:
    mode_t saved_;
};

// 0666 less the umask 022 leaves 0644.
TEST(WriteFileSafely, NewFileGetsDefaultModeLessUmask) {
    UmaskGuard umask(022);
    TempFolder folder;
    const std::string path = folder.File("new.bmp");
    WriteFileSafely(path, kNew);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(ModeOf(path), mode_t(0644));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.bmp"});
}

class ReplacedFileMode : public testing::TestWithParam<mode_t> {};

TEST_P(ReplacedFileMode, ReplacedFileKeepsItsPermissionBits) {
    // A umask this strict would turn 0640 into 0600, so the old bits survive only if they are set
    // explicitly.
    UmaskGuard umask(077);
    TempFolder folder;
    const std::string path = folder.File("old.jpg");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);
    WriteFileSafely(path, kNew);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(ModeOf(path), GetParam());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"old.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFileMode,
                         testing::Values(mode_t(0600), mode_t(0640), mode_t(0666), mode_t(0755)));

// The owner's write bit is clear in every mode used. 0077 lets group and others write, which must
// not be enough.
class ReadOnlyTarget : public testing::TestWithParam<mode_t> {};

// Refused even when the process runs as root, which could otherwise write it.
TEST_P(ReadOnlyTarget, IsRefusedAndLeftUntouched) {
    TempFolder folder;
    const std::string path = folder.File("locked.bmp");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);
    ExpectCreateError(path, kNew);
    EXPECT_EQ(ModeOf(path), GetParam());
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);  // so that a non-root run can read it back
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"locked.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyTarget, testing::Values(mode_t(0444), mode_t(0400), mode_t(0077), mode_t(0)));

// The missing folder must not be created along the way either.
TEST(WriteFileSafely, MissingFolderIsRefused) {
    TempFolder folder;
    const std::string path = folder.File("no-such-folder/picture.bmp");
    ExpectCreateError(path, kNew);
    EXPECT_TRUE(folder.Names().empty());
}

TEST(WriteFileSafely, FolderAsTargetIsRefused) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    ExpectCreateError(folder.File("sub"), kNew);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("sub")));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"sub"});
}

// The hook sees the finished temporary file, then fails the write.
std::vector<std::uint8_t> g_seenInTemporary;
// Kept in globals because the hook is a plain function pointer and cannot carry state of its own.
std::string g_temporaryPath;
bool FailAfterWriting(const std::string &temporaryPath) {
    g_temporaryPath = temporaryPath;
    g_seenInTemporary = ReadBytes(temporaryPath);
    return true;
}

// TearDown runs even when the test fails, so the hook cannot leak into the next test.
class InjectedFailure : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetFileWriteFaultForTesting(FailAfterWriting); }
    void TearDown() override { SetFileWriteFaultForTesting(nullptr); }
};

TEST_P(InjectedFailure, LeavesOldFileIntactAndNoTemporaryFile) {
    const bool targetExists = GetParam();
    TempFolder folder;
    const std::string path = folder.File("picture.jpg");
    if (targetExists) WriteBytes(path, kOld);
    ExpectCreateError(path, kNew);
    EXPECT_EQ(g_seenInTemporary, kNew) << "the temporary file was complete before the rename";
    // The temporary file has to be in the target's folder, since a rename works only within one
    // file system.
    EXPECT_EQ(std::filesystem::path(g_temporaryPath).parent_path(), folder.Path());
    EXPECT_FALSE(std::filesystem::exists(g_temporaryPath));
    if (targetExists) {
        EXPECT_EQ(ReadBytes(path), kOld);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.jpg"});
    } else {
        EXPECT_TRUE(folder.Names().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, InjectedFailure, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Existing" : "New"; });

// A rename onto the link's own path would replace the link and leave the real file old, so the
// link has to be followed first.
TEST(WriteFileSafely, SymbolicLinkStaysAndItsFileIsReplaced) {
    TempFolder folder;
    const std::string real = folder.File("real.bmp"), link = folder.File("link.bmp");
    WriteBytes(real, kOld);
    std::filesystem::create_symlink(real, link);
    WriteFileSafely(link, kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), kNew);
}

// The path has no folder part, so its folder must be taken as the current one. The working folder
// is process-wide and is put back before the checks.
TEST(WriteFileSafely, RelativePathWritesIntoTheWorkingFolder) {
    TempFolder folder;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    WriteFileSafely("here.bmp", kNew);
    std::filesystem::current_path(saved);
    EXPECT_EQ(ReadBytes(folder.File("here.bmp")), kNew);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"here.bmp"});
}

TEST(ReadWholeFile, ReadsEveryByte) {
    TempFolder folder;
    std::vector<std::uint8_t> bytes(100000);
    // 31 is odd, so every 256 bytes run through all byte values, zeros and line ends included.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31);
    WriteBytes(folder.File("f"), bytes);
    EXPECT_EQ(ReadWholeFile(folder.File("f")), bytes);
}

}  // namespace
