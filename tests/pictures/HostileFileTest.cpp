// Hostile files opened as the user opens them: each gives its box (or opens)
// quickly and at a bounded cost in memory, however much it declares.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <jerror.h>
#include <jpeglib.h>

#include "fixtures/ReferenceJpeg.h"
#include "tests/pictures/PictureFixture.h"

namespace {

// What one open may cost on top of what the program held before it. The
// files below declare gigabytes; a real picture of theirs would take more.
constexpr long kMemoryBoundKiB = 160 * 1024;
// Generous: each of them takes well under a second.
constexpr double kTimeBoundSeconds = 5.0;

void PutU16(Bytes &b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void PutU32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// File header and 40-byte information header of an 8-bit picture.
Bytes BmpHeaders(int width, int height, std::uint32_t compression, std::uint32_t colorsUsed, std::uint32_t sizeImage) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 14, 40);
    PutU32(b, 18, std::uint32_t(width));
    PutU32(b, 22, std::uint32_t(height));
    PutU16(b, 26, 1);
    PutU16(b, 28, 8);
    PutU32(b, 30, compression);
    PutU32(b, 34, sizeImage);
    PutU32(b, 46, colorsUsed);
    return b;
}

// Writes bytes, then makes the file `size` bytes long without writing the
// rest (a sparse file: it costs no disk and reads as zeros).
void WriteSparse(const std::string &path, const Bytes &bytes, off_t size) {
    WriteBytes(path, bytes);
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

constexpr off_t kGiB = off_t(1) << 30;

// A progressive JPEG of one flat colour: its scans are a few bytes each.
Bytes FlatProgressiveJpeg(int width, int height) {
    JpegShape shape;
    shape.width = width;
    shape.height = height;
    shape.progressive = true;
    shape.quality = 75;
    return CompressJpeg(shape, Bytes(std::size_t(width) * height * 3, 100));
}

// The file with its last scan repeated until it has `scans` scans (entropy
// data never hold 0xFF 0xDA, so those bytes are exactly the scan starts).
Bytes WithScans(const Bytes &jpeg, int scans) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    const std::size_t last = starts.back(), end = jpeg.size() - 2;  // before the end-of-image marker
    Bytes out(jpeg.begin(), jpeg.begin() + long(end));
    for (int n = int(starts.size()); n < scans; ++n)
        out.insert(out.end(), jpeg.begin() + long(last), jpeg.begin() + long(end));
    out.insert(out.end(), jpeg.end() - 2, jpeg.end());
    return out;
}

// A small JPEG whose frame header declares width x height.
Bytes JpegDeclaring(int width, int height) {
    std::unique_ptr<TBitmap> small(MakePicture(16, 16, Ramp));
    Bytes jpeg = JpegBytes(*small);
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

std::string OpenFileText(const std::string &path) { return "Cannot open file " + path + "."; }
std::string JpegErrorText(int code) { return "JPEG error #" + std::to_string(code) + "."; }

struct HostileCase {
    const char *name;
    // Makes the file in the folder and gives its path.
    std::function<std::string(const TempDir &)> make;
    // The box's text given the path; empty: the file opens without a box.
    std::function<std::string(const std::string &)> box;
};

std::string MakeFifo(const TempDir &dir, const char *name) {
    const std::string path = dir.File(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

std::vector<HostileCase> HostileCases() {
    return {
        {"FifoNamedJpg", [](const TempDir &d) { return MakeFifo(d, "photo.jpg"); }, OpenFileText},
        {"FifoNamedBmp", [](const TempDir &d) { return MakeFifo(d, "photo.bmp"); }, OpenFileText},
        {"LinkToDevice",
         [](const TempDir &d) {
             std::filesystem::create_symlink("/dev/zero", d.File("zero.bmp"));
             return d.File("zero.bmp");
         },
         OpenFileText},
        // A colour table of 2^30 entries (4 GiB) declared in a 3 GiB file.
        {"SparseBmpHugeColourTable",
         [](const TempDir &d) {
             WriteSparse(d.File("table.bmp"), BmpHeaders(16, 16, 0, 1u << 30, 0), 3 * kGiB);
             return d.File("table.bmp");
         },
         [](const std::string &) { return std::string("Stream read error."); }},
        // A colour table of 2^28 entries that fits: only what an index can reach is read.
        {"SparseBmpLargeColourTable",
         [](const TempDir &d) {
             WriteSparse(d.File("fits.bmp"), BmpHeaders(16, 16, 0, 1u << 28, 0), 3 * kGiB / 2);
             return d.File("fits.bmp");
         },
         [](const std::string &) { return std::string(); }},
        // Run-length data declared 3 GiB long for a 16 x 16 picture.
        {"SparseBmpHugeRunLength",
         [](const TempDir &d) {
             Bytes b = BmpHeaders(16, 16, 1, 0, 0xC0000000u);
             b.resize(54 + 256 * 4, 0x40);
             for (int row = 0; row < 16; ++row) b.insert(b.end(), {16, std::uint8_t(row), 0, 0});
             WriteSparse(d.File("runs.bmp"), b, 3 * kGiB);
             return d.File("runs.bmp");
         },
         [](const std::string &) { return std::string(); }},
        // 12000 x 8000 pixels (384 MB) declared, 1 MiB of them supplied: the
        // rows the file does not supply are white without memory.
        {"BmpEndingAfterItsFirstRows",
         [](const TempDir &d) {
             Bytes b = BmpHeaders(12000, 8000, 0, 0, 0);
             PutU16(b, 28, 24);
             PutU32(b, 10, 54);
             b.resize(54 + (1u << 20), 0x40);
             WriteBytes(d.File("cut.bmp"), b);
             return d.File("cut.bmp");
         },
         [](const std::string &) { return std::string(); }},
        // 60000 x 60000 pixels, in a 1 GiB file: refused from the header.
        {"SparseJpegOverThePixelLimit",
         [](const TempDir &d) {
             WriteSparse(d.File("huge.jpg"), JpegDeclaring(60000, 60000), kGiB);
             return d.File("huge.jpg");
         },
         [](const std::string &) { return std::string("Out of memory."); }},
        // Thousands of scans over a 9-megapixel picture.
        {"ScanBomb",
         [](const TempDir &d) {
             WriteBytes(d.File("bomb.jpg"), WithScans(FlatProgressiveJpeg(3000, 3000), 5000));
             return d.File("bomb.jpg");
         },
         [](const std::string &) { return JpegErrorText(JERR_BAD_PROGRESSION); }},
    };
}

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

// The peak of the resident set from here on, measured against the present
// one: the kernel's peak is reset first where it allows.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = ResidentKiB();
    }
    long GrowthKiB() const {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss - start_;
    }

private:
    static long ResidentKiB() {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    }
    long start_ = 0;
};

// Should an open block on a pipe after all, a writer that comes and goes
// lets it go on, so the test fails on its time instead of hanging.
class PipeRelease {
public:
    explicit PipeRelease(const std::string &path)
        : thread_([this, path] {
              for (int i = 0; i < 100 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (done_) return;
              int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
          }) {}
    ~PipeRelease() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class HostileFile : public PictureTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFile, GivesItsBoxQuicklyAndAtABoundedCost) {
    const std::string path = GetParam().make(dir);
    const std::string expected = GetParam().box(path);
    struct stat st;
    std::unique_ptr<PipeRelease> release;
    if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) release = std::make_unique<PipeRelease>(path);

    PeakMemory peak;
    const auto start = std::chrono::steady_clock::now();
    Open(1, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long grownKiB = peak.GrowthKiB();
    release.reset();

    const std::vector<std::string> texts = program.responder.Texts();
    if (expected.empty()) {
        EXPECT_TRUE(texts.empty()) << texts[0];
    } else {
        EXPECT_EQ(texts, std::vector<std::string>{expected});
    }
    EXPECT_LT(seconds, kTimeBoundSeconds);
    EXPECT_LT(grownKiB, kMemoryBoundKiB) << "peak memory grew by " << grownKiB / 1024 << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(HostileCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A progressive file of as many scans as an encoder would ever write opens.
TEST_F(PictureTest, ProgressiveFileOfManyScansStillOpens) {
    const std::string path = Write("many.jpg", WithScans(FlatProgressiveJpeg(64, 48), 90));
    Open(1, path);
    EXPECT_TRUE(program.responder.Texts().empty());
    EXPECT_EQ(Picture1.X2, 64);
    EXPECT_EQ(Picture1.Y2, 48);
}

}  // namespace
