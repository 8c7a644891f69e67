// Opening a file whose declared size, with the display image and the undo
// snapshot the program makes of it, would not fit in the memory available:
// refused with "Out of memory" before anything is built. Pixels such a file
// does not supply cost nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"
#include "core/AppState.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "tests/pictures/PictureFixture.h"

namespace {
// The figure this binary's memory seam gives; empty: the system's.
std::optional<std::uint64_t> g_available;
void SetAvailableMemory(std::optional<std::uint64_t> bytes) { g_available = bytes; }
}  // namespace

bool memory_seam::AvailableMemoryInstead(std::uint64_t &bytes) {
    if (!g_available) return false;
    bytes = *g_available;
    return true;
}

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// A 24-bit BMP header declaring width x height, with no pixel data at all.
Bytes BmpHeaderOnly(std::uint32_t width, std::uint32_t height) {
    Bytes b(54, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;   // planes
    b[28] = 24;  // bits a pixel
    return b;
}

// A real JPEG with the size in its frame header replaced.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    std::unique_ptr<TBitmap> small(MakePicture(16, 16, Ramp));
    Bytes j = JpegBytes(*small);
    for (std::size_t at = 2; at + 9 < j.size(); ++at) {
        if (j[at] == 0xFF && (j[at + 1] == 0xC0 || j[at + 1] == 0xC2)) {
            j[at + 5] = std::uint8_t(height >> 8);
            j[at + 6] = std::uint8_t(height);
            j[at + 7] = std::uint8_t(width >> 8);
            j[at + 8] = std::uint8_t(width);
            break;
        }
    }
    return j;
}

class MemoryLimit : public PictureTest {
protected:
    void SetUp() override {
        ScreenWidth = 1024;
        ScreenHeight = 768;
    }
    void TearDown() override { SetAvailableMemory(std::nullopt); }
    void Available(std::uint64_t bytes) { SetAvailableMemory(bytes); }
};

struct LimitCase {
    const char *name;
    bool jpeg;
    int width, height;
    std::uint64_t available;
    bool refused;
};

class Limits : public MemoryLimit, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, RefuseWhatDoesNotFitAndOpenWhatDoes) {
    const LimitCase &c = GetParam();
    Available(c.available);
    Bytes bytes = c.jpeg ? JpegDeclaring(std::uint16_t(c.width), std::uint16_t(c.height))
                         : BmpHeaderOnly(std::uint32_t(c.width), std::uint32_t(c.height));
    const std::string path = Write(c.jpeg ? "big.jpg" : "big.bmp", bytes);
    Open(1, path);
    auto boxes = TakeBoxes();
    if (c.refused) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, ModalBox::Kind::ErrorReport);
        EXPECT_EQ(boxes[0].text, "Out of memory.");
        EXPECT_EQ(Picture1.Bitmap, nullptr) << "the window keeps what it had: nothing";
        EXPECT_EQ(Picture1.FileName, "");
    } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(Picture1.Bitmap->Width(), c.width);
        EXPECT_EQ(Picture1.Bitmap->Height(), c.height);
    }
}

// 3 pictures of 4 bytes a pixel: 4000 x 3000 needs 137.3 MiB.
INSTANTIATE_TEST_SUITE_P(Cases, Limits,
                         ::testing::Values(LimitCase{"HugeBmp", false, 16384, 16384, 2048 * kMiB, true},
                                           LimitCase{"HugeJpeg", true, 16384, 16384, 2048 * kMiB, true},
                                           LimitCase{"BmpJustOver", false, 4000, 3000, 137 * kMiB, true},
                                           LimitCase{"BmpJustUnder", false, 4000, 3000, 138 * kMiB, false},
                                           LimitCase{"JpegJustOver", true, 4000, 3000, 137 * kMiB, true},
                                           LimitCase{"JpegJustUnder", true, 4000, 3000, 138 * kMiB, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The process's resident memory now.
std::uint64_t Resident() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

TEST_F(MemoryLimit, PixelsTheFileLacksCostNothingUntilWritten) {
    Available(std::uint64_t(64) << 30);
    ReleaseKeptPixelMemory();
    const std::uint64_t before = Resident();
    // 1 GiB of pixels declared, a few rows supplied.
    Bytes file = BmpHeaderOnly(16384, 16384);
    file.resize(file.size() + 3 * 16384 * 4, 0x40);
    Open(1, Write("big.bmp", file));
    Application.ProcessMessages();
    EXPECT_TRUE(TakeBoxes().empty());
    ASSERT_EQ(Picture1.Bitmap->Width(), 16384);
    EXPECT_LT(Resident() - before, 64 * kMiB);
    EXPECT_EQ(Picture1.Bitmap->Pixel(16383, 0), clWhite);
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 16383), RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(Form2->Image1->Canvas()->Pixels(100, 100), clWhite);
}

TEST_F(MemoryLimit, KeptBlocksAreGivenBackBeforeRefusing) {
    { PixelBlock kept(4000 * 3000, false); }
    ASSERT_GT(KeptPixelMemory(), 0u);
    Available(138 * kMiB);
    EXPECT_NO_THROW(TBitmap::EnsureOpenedPictureFits(4000, 3000));
    Available(10 * kMiB);
    EXPECT_THROW(TBitmap::EnsureOpenedPictureFits(4000, 3000), EOutOfMemory);
    EXPECT_EQ(KeptPixelMemory(), 0u);
}

// Overlay mode refused for memory: the overlay and the preview's own copy of
// window 1 would not fit. The switch goes back off and nothing is cut.
TEST_F(MemoryLimit, OverlayThatWouldNotFitIsRefused) {
    std::unique_ptr<TBitmap> picture(MakePicture(3000, 2000, Ramp));  // 22.9 MiB of pixels
    Open(1, Write("one.bmp", BmpBytes(*picture)));
    Open(2, Write("two.bmp", BmpBytes(*picture)));
    TakeBoxes();
    Available(40 * kMiB);
    Form1->CheckBox3->SetChecked(true);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Out of memory.");
    EXPECT_FALSE(OverlayMode);
    EXPECT_FALSE(Form1->CheckBox3->Checked());
    Available(64 * kMiB);
    Form1->CheckBox3->SetChecked(true);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(OverlayMode);
}

// The undo snapshot shares the picture's pixels; the mix or function after
// it copies them, so that copy is checked before anything starts.
TEST_F(MemoryLimit, SnapshotWhoseCopyWouldNotFitIsRefused) {
    std::unique_ptr<TBitmap> picture(MakePicture(3000, 2000, Ramp));
    Open(1, Write("one.bmp", BmpBytes(*picture)));
    TakeBoxes();
    Available(20 * kMiB);
    EXPECT_THROW(TakeSnapshot(Picture1, true, true), EOutOfMemory);
    Available(30 * kMiB);
    EXPECT_NO_THROW(TakeSnapshot(Picture1, true, true));
}

// A picture's first write after sharing takes a fresh block; one that would
// not fit is refused before it is taken, as a function run's shared picture
// is, instead of the kernel ending the program once the block is touched.
TEST_F(MemoryLimit, AFreshBlockThatWouldNotFitIsRefused) {
    ReleaseKeptPixelMemory();
    std::unique_ptr<TBitmap> picture(MakePicture(3000, 2000, Ramp));
    TBitmap copy;
    copy.Assign(*picture);
    Available(10 * kMiB);
    EXPECT_THROW(copy.SetPixel(0, 0, clBlack), EOutOfMemory);
    TBitmap forModule;
    forModule.Assign(*picture);
    EXPECT_THROW(forModule.PrepareForModule(), EOutOfMemory);
    Available(100 * kMiB);
    EXPECT_NO_THROW(copy.SetPixel(0, 0, clBlack));
    EXPECT_NO_THROW(forModule.PrepareForModule());
    EXPECT_EQ(forModule.Pixel(5, 5), picture->Pixel(5, 5));
}

// The address-space limit counts: what it leaves of the process's mappings
// is all that is available, whatever the system has free.
TEST(AvailableMemory, IsBoundedByTheAddressSpaceLimit) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const std::uint64_t mapped = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
        rlimit limit{rlim_t(mapped + 300 * kMiB), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        auto available = AvailableMemory();
        _exit(available && *available <= 300 * kMiB && *available > 200 * kMiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(AvailableMemory, TheSystemFigureIsReadable) {
    auto available = AvailableMemory();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
}

}  // namespace
