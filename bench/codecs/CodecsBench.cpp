// Opening and saving a 24-megapixel picture through the platform codecs,
// each next to the same work done with libjpeg (or plain writes) directly in
// the same run. Compare the pairs:
//   JpegOpen/Kartina   vs JpegOpen/Libjpeg     (goal: within 1.10x)
//   JpegEncode/Kartina vs JpegEncode/Libjpeg   (goal: within 1.10x)
//   JpegSave/Kartina   vs JpegSave/Libjpeg     (both flushed to disk)
//   BmpOpen/Kartina                            (goal: under 2 ms a megapixel)
//   BmpSave/Kartina    vs BmpSave/PlainWrite   (the same bytes written and flushed)
//   JpegOpenProfile/DisplayP3 vs JpegOpenProfile/None (goal: within 1.5x; the
//       same file tagged with a Display P3 profile, converted to sRGB)
//   JpegOpenProfile/DisplayP3Portrait          (also EXIF Orientation 6: turned)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "fixtures/ReferenceJpeg.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/system/Files.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Jpeg.h"

namespace {

// These two sizes fix everything measured here: 6000 x 4000 is 24 megapixels, and one R, G, B copy
// takes 72,000,000 bytes. Code that doesn't read the size from a file uses them directly, so the
// pixel buffer, the bitmap and the direct libjpeg encoding stay in step only while they all use
// these constants.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

// Smooth shading, edges and fine noise: compresses and decodes like a photo.
std::vector<std::uint8_t> PhotoLikeRgb() {
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    // The sines depend on x alone or y alone, so 10,000 table entries replace sines computed for
    // each of the 24 million pixels.
    std::vector<double> waveX(kWidth), waveY(kHeight);
    for (int x = 0; x < kWidth; ++x) waveX[x] = std::sin(x * 0.013) * 35 + std::sin(x * 0.31) * 6;
    for (int y = 0; y < kHeight; ++y) waveY[y] = std::cos(y * 0.009) * 30 + std::sin(y * 0.27) * 5;
    // The fixed seed gives the same picture in every run, so results from separate runs describe
    // the same data.
    std::uint32_t noise = 1;
    std::uint8_t *p = rgb.data();
    // The conversion cuts off the fraction, and the limits come first because a double outside 0
    // to 255 has no defined value as a byte.
    auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The top five bits give 0 to 31, so n runs from -9.6 to 9.0, and the same n goes into
            // all three channels as grey grain. At the first pixel the generator gives 1015568748,
            // whose top bits are 7, so n is -5.4; edge is -25, and the bytes are 59, 134 and 174
            // (from 59.6, 134.6 and 174.6).
            noise = noise * 1664525u + 1013904223u;
            double n = double(int(noise >> 27) - 16) * 0.6;
            double edge = ((x / 700 + y / 500) & 1) ? 25 : -25;
            *p++ = clamp(90 + 80.0 * x / kWidth + waveX[x] + edge + n);
            *p++ = clamp(110 + waveY[y] - 40.0 * y / kHeight + n);
            *p++ = clamp(140 - 0.5 * waveX[x] + 0.5 * waveY[y] - edge + n);
        }
    return rgb;
}

// Holds one picture in the forms the benchmarks need: raw bytes for libjpeg, a TBitmap for the
// platform codecs, and both encoded files in memory and on disk. Paired benchmarks therefore start
// from the same pixels or the same file. The constructor goes in order, as each form is made from
// an earlier one.
struct Fixture {
    std::filesystem::path folder;
    std::vector<std::uint8_t> rgb;
    TBitmap picture;
    std::vector<std::uint8_t> jpegBytes;
    std::vector<std::uint8_t> bmpBytes;
    std::string jpegPath, bmpPath, outJpeg, outBmp;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kartina-bench-XXXXXX").string();
        // mkdtemp makes the folder and replaces the X characters inside pattern itself, so folder
        // can only be set from pattern afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        rgb = PhotoLikeRgb();
        picture.SetSize(kWidth, kHeight);
        // One index serves both buffers: pixel i takes bytes 3i to 3i + 2, so this counts on
        // Data() having the rows in the same order with no gaps between them.
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
            picture.Data()[i] = RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        jpegBytes = jpeg.EncodeToMemory();
        bmpBytes = EncodeBmp(picture);
        jpegPath = (folder / "in.jpg").string();
        bmpPath = (folder / "in.bmp").string();
        outJpeg = (folder / "out.jpg").string();
        outBmp = (folder / "out.bmp").string();
        WriteFileSafely(jpegPath, jpegBytes);
        WriteFileSafely(bmpPath, bmpBytes);
    }
    ~Fixture() {
        // The form taking an error code is used because an exception must not leave a destructor;
        // a folder that can't be removed is left without a message.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The fixture is built on the first call and lives until the program ends. Each benchmark calls
// this before its timing loop, which keeps the costly setup out of the measured time.
Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// ---- tagged copies of the same file ----

std::vector<std::uint8_t> Segment(int marker, const std::vector<std::uint8_t> &payload) {
    // The length field is big-endian and counts its own two bytes but not the marker's two. A
    // payload of 32 bytes gives 34, written as 00 22. With 16 bits for the length, a payload can
    // hold at most 65533 bytes.
    std::vector<std::uint8_t> segment{0xFF, std::uint8_t(marker), std::uint8_t((payload.size() + 2) >> 8),
                                      std::uint8_t((payload.size() + 2) & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

std::vector<std::uint8_t> DisplayP3Segment() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Type 4 is a power curve with a straight part near black; the parameters are the exponent,
    // the scale and offset inside the power, the slope of the straight part, and the input where
    // the two meet (0.04045).
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // Called with no buffer, this only reports the size needed; the second call writes the
    // profile.
    cmsSaveProfileToMem(profile, nullptr, &size);
    // These 14 bytes go before the profile: the name with its closing zero, then chunk number 1 of
    // 1. The whole profile must therefore fit in a single segment, which leaves it at most 65519
    // bytes.
    std::vector<std::uint8_t> payload{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    payload.resize(14 + size);
    cmsSaveProfileToMem(profile, payload.data() + 14, &size);
    cmsCloseProfile(profile);
    return Segment(0xE2, payload);
}

std::vector<std::uint8_t> Orientation6Segment() {
    return Segment(0xE1, {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                          0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0});
}

// The fixture's file with the segments after its start-of-image marker.
std::string TaggedFile(const char *name, const std::vector<std::vector<std::uint8_t>> &segments) {
    Fixture &f = Shared();
    // The first two bytes are the start-of-image marker. The segments go between it and the rest,
    // so the compressed data is copied unchanged and the tagged files cost the same to decompress
    // as the plain one. The file lies in the fixture's folder and is removed with it.
    std::vector<std::uint8_t> bytes(f.jpegBytes.begin(), f.jpegBytes.begin() + 2);
    for (const auto &segment : segments) bytes.insert(bytes.end(), segment.begin(), segment.end());
    bytes.insert(bytes.end(), f.jpegBytes.begin() + 2, f.jpegBytes.end());
    std::string path = (f.folder / name).string();
    WriteFileSafely(path, bytes);
    return path;
}

// Each benchmark runs twice: /reuse_memory:0 as the C library allocates by
// default (every large picture gets new pages from the kernel, which on a
// virtual machine can cost more than the decoding), and /reuse_memory:1 with
// the allocator told to keep freed memory, so the numbers show the codecs'
// own work.
class MemoryMode {
public:
    // Allocator settings hold for the whole process, so the object has to be made before the
    // timing loop and live until after it. The argument is the position of the reuse_memory value
    // among the benchmark's arguments: 0 for most, 1 where a file choice comes first.
    explicit MemoryMode(const benchmark::State &state, int argument = 0) : reuse_(state.range(argument) != 0) {
        if (!reuse_) return;
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~MemoryMode() {
        if (!reuse_) return;
        // Both limits go back to 128 KiB, and the trim then returns free memory to the kernel, so
        // that pages kept by this benchmark don't serve the next one.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }

private:
    bool reuse_;
};

void ReportPerMegapixel(benchmark::State &state) {
    // The rate is megapixels times iterations over elapsed time, and inverting it gives seconds
    // per megapixel. An iteration of 48 ms gives 0.048 / 24 = 0.002, that is 2 ms a megapixel.
    state.counters["per_MP"] =
        benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- JPEG open ----

void JpegOpenKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) {
        // The image and the bitmap are made anew in each pass, so allocating and freeing them is
        // part of the measured time, as it is for the buffers in the libjpeg counterpart.
        TJPEGImage jpeg;
        jpeg.LoadFromFile(f.jpegPath);
        TBitmap picture;
        picture.SetSize(jpeg.Width(), jpeg.Height());
        jpeg.DrawTo(picture);
        benchmark::DoNotOptimize(picture.Data());
    }
    ReportPerMegapixel(state);
}

// The same file untagged (0), tagged Display P3 (1), and also turned (2).
void JpegOpenProfile(benchmark::State &state) {
    // The tagged files are written once, on the first call and before any timing, whichever of the
    // three is asked for. The first benchmark argument picks the path and must be 0, 1 or 2.
    static const std::string paths[3] = {Shared().jpegPath, TaggedFile("p3.jpg", {DisplayP3Segment()}),
                                         TaggedFile("p3-portrait.jpg", {Orientation6Segment(), DisplayP3Segment()})};
    const std::string &path = paths[state.range(0)];
    MemoryMode memory(state, 1);
    for (auto _ : state) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        TBitmap picture;
        picture.SetSize(jpeg.Width(), jpeg.Height());
        jpeg.DrawTo(picture);
        benchmark::DoNotOptimize(picture.Data());
    }
    ReportPerMegapixel(state);
}

// The same file read into memory and decoded to an RGB buffer by libjpeg,
// with the same decoding settings.
void JpegOpenLibjpeg(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) {
        // The decoder reads straight from this buffer, so it must stay alive and unchanged until
        // decompression has finished.
        std::vector<std::uint8_t> bytes = ReadWholeFile(f.jpegPath);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Set after the header is read, because jpeg_read_header fills in the default decoding
        // settings.
        cinfo.do_block_smoothing = TRUE;
        jpeg_start_decompress(&cinfo);
        // The output size is settled by jpeg_start_decompress, so the row length is worked out
        // only now: 6000 * 3 = 18000 bytes.
        const std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
        // A plain new leaves the samples unset; a vector would first fill 72 MB with zeros and add
        // that to libjpeg's time.
        std::unique_ptr<JSAMPLE[]> image(new JSAMPLE[stride * cinfo.output_height]);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            // The library may return fewer rows than asked for, so each turn starts again from
            // output_scanline, which the library moves on, and not from a count kept here.
            JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = image.get() + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(image.get());
    }
    ReportPerMegapixel(state);
}

// ---- JPEG encode and save ----

std::vector<std::uint8_t> LibjpegEncode(const std::vector<std::uint8_t> &rgb) {
    // The size comes from the constants and not from the buffer, so rgb has to be the fixture's
    // full picture.
    JpegShape shape;
    shape.width = kWidth;
    shape.height = kHeight;
    shape.quality = 90;
    return CompressJpeg(shape, rgb);
}

void JpegEncodeKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) {
        TJPEGImage jpeg;
        // Assign is inside the loop, so handing the picture to the codec counts as part of
        // encoding.
        jpeg.Assign(f.picture);
        benchmark::DoNotOptimize(jpeg.EncodeToMemory().data());
    }
    ReportPerMegapixel(state);
}

void JpegEncodeLibjpeg(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) benchmark::DoNotOptimize(LibjpegEncode(f.rgb).data());
    ReportPerMegapixel(state);
}

// Writes and flushes the bytes the plain way: create, write, fsync, close.
void PlainWrite(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so the loop goes on from done; an error, or a
        // write of nothing, ends the program so that no time is reported for an unfinished file.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
}

void JpegSaveKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) {
        TJPEGImage jpeg;
        jpeg.Assign(f.picture);
        jpeg.SaveToFile(f.outJpeg);
    }
    ReportPerMegapixel(state);
}

void JpegSaveLibjpeg(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    // Encoding is repeated in each pass, so this covers the same span as saving through the
    // platform codec: pixels in memory to a flushed file.
    for (auto _ : state) PlainWrite(f.outJpeg, LibjpegEncode(f.rgb));
    ReportPerMegapixel(state);
}

// ---- BMP ----

void BmpOpenKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) {
        TBitmap picture;
        picture.LoadFromFile(f.bmpPath);
        benchmark::DoNotOptimize(picture.Data());
    }
    ReportPerMegapixel(state);
}

void BmpEncodeKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    // Encoding in memory alone, with no file; next to BmpSave it shows how much of a save goes to
    // the disk.
    for (auto _ : state) benchmark::DoNotOptimize(EncodeBmp(f.picture).data());
    ReportPerMegapixel(state);
}

void BmpSaveKartina(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    for (auto _ : state) f.picture.SaveToFile(f.outBmp);
    ReportPerMegapixel(state);
}

void BmpSavePlainWrite(benchmark::State &state) {
    Fixture &f = Shared();
    MemoryMode memory(state);
    // The bytes were encoded once in the fixture, so only file work is timed here, and the gap to
    // BmpSave/Kartina is what the platform's save adds.
    for (auto _ : state) PlainWrite(f.outBmp, f.bmpBytes);
    ReportPerMegapixel(state);
}

}  // namespace

// Real time is used here and below because the default, the CPU time of the main thread, leaves
// out waiting for the disk and work done in other threads.
BENCHMARK(JpegOpenKartina)
    ->Name("JpegOpen/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegOpenLibjpeg)
    ->Name("JpegOpen/Libjpeg")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The pair is the file choice, then reuse_memory. The three profile benchmarks run only with
// memory kept, so their ratio shows the cost of conversion and turning more than that of new
// pages.
BENCHMARK(JpegOpenProfile)->Name("JpegOpenProfile/None")->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegOpenProfile)
    ->Name("JpegOpenProfile/DisplayP3")
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegOpenProfile)
    ->Name("JpegOpenProfile/DisplayP3Portrait")
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegEncodeKartina)
    ->Name("JpegEncode/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegEncodeLibjpeg)
    ->Name("JpegEncode/Libjpeg")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegSaveKartina)
    ->Name("JpegSave/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(JpegSaveLibjpeg)
    ->Name("JpegSave/Libjpeg")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BmpOpenKartina)
    ->Name("BmpOpen/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BmpEncodeKartina)
    ->Name("BmpEncode/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BmpSaveKartina)
    ->Name("BmpSave/Kartina")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BmpSavePlainWrite)
    ->Name("BmpSave/PlainWrite")
    ->ArgName("reuse_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
