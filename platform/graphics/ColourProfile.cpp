#include "platform/graphics/ColourProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <lcms2.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Little CMS reports a broken profile through its log; a profile it cannot
// use just leaves the picture unconverted, so the log stays quiet.
void IgnoreCmsError(cmsContext, cmsUInt32Number, const char *) {}

void SilenceCmsLog() {
    static const bool silenced = (cmsSetLogErrorHandler(IgnoreCmsError), true);
    (void)silenced;
}

cmsUInt32Number InputFormat(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Rgbx: return TYPE_RGBA_8;
        case SampleLayout::GreyX: return COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1);
        case SampleLayout::Cmyk: return TYPE_CMYK_8;
        case SampleLayout::InvertedCmyk: return TYPE_CMYK_8_REV;
    }
    return 0;
}

cmsColorSpaceSignature SpaceOf(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Rgbx: return cmsSigRgbData;
        case SampleLayout::GreyX: return cmsSigGrayData;
        default: return cmsSigCmykData;
    }
}

// Whether the transform leaves every colour of a grid over the cube (and
// every grey) within one level: such a profile is sRGB in all but its bytes.
bool MovesNoColour(cmsHTRANSFORM transform, SampleLayout layout) {
    std::vector<TColor> samples;
    for (unsigned v = 0; v < 256; ++v) samples.push_back(v | (v << 8) | (v << 16));
    if (layout == SampleLayout::Rgbx) {
        for (unsigned r = 0; r < 256; r += 15)
            for (unsigned g = 0; g < 256; g += 15)
                for (unsigned b = 0; b < 256; b += 15) samples.push_back(r | (g << 8) | (b << 16));
    }
    std::vector<TColor> converted = samples;
    cmsDoTransform(transform, converted.data(), converted.data(), cmsUInt32Number(converted.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            int before = int((samples[i] >> shift) & 0xFF), after = int((converted[i] >> shift) & 0xFF);
            if (std::abs(before - after) > 1) return false;
        }
    }
    return true;
}

}  // namespace

// An RGB profile of three tone curves and three colorants, as cameras and
// phones embed (Display P3, Adobe RGB, ProPhoto), converts to sRGB as Little
// CMS converts it, colorimetrically: each channel through its curve to
// linear light, one matrix to sRGB's linear light, clipped, then sRGB's
// encoding. Done here directly it costs a fraction of the general transform,
// whose per-pixel cost would otherwise dominate the decode.
struct SrgbConversion::MatrixShaper {
    static constexpr int kEncodeSteps = 16384;  // of linear light, a fifth of a level at the darkest
    float toLinear[3][256];
    float matrix[3][3];
    std::uint8_t encode[kEncodeSteps + 3];  // read four bytes at a time by the vector loop

    static std::unique_ptr<MatrixShaper> For(cmsHPROFILE input);
    void Convert(TColor *pixels, std::size_t count) const {
#if defined(__x86_64__)
        static const bool vectors = __builtin_cpu_supports("avx2");
        if (vectors) {
            const std::size_t done = ConvertEights(pixels, count);
            pixels += done;
            count -= done;
        }
#endif
        ConvertEach(pixels, count);
    }
#if defined(__x86_64__)
    std::size_t ConvertEights(TColor *pixels, std::size_t count) const;
#endif
    void ConvertEach(TColor *pixels, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            const TColor c = pixels[i];
            const float r = toLinear[0][c & 0xFF], g = toLinear[1][(c >> 8) & 0xFF], b = toLinear[2][(c >> 16) & 0xFF];
            TColor out = 0;
            for (int k = 0; k < 3; ++k) {
                float v = matrix[k][0] * r + matrix[k][1] * g + matrix[k][2] * b;
                v = v < 0.f ? 0.f : v > 1.f ? 1.f : v;
                // v is clamped to [0, 1] above, so adding a half rounds.
                // NOLINTNEXTLINE(bugprone-incorrect-roundings)
                out |= TColor(encode[int(v * float(kEncodeSteps - 1) + 0.5f)]) << (8 * k);
            }
            pixels[i] = out;
        }
    }
};

#if defined(__x86_64__)
namespace {

struct EightLanes {
    __m256i byte;
    __m256 zero, one, steps, half;
    __m256 m[3][3];
    const int *encodeWords;
};

// One output channel of eight pixels: matrix row, clip, sRGB's encoding.
__attribute__((target("avx2"))) inline __m256i EncodeChannel(const EightLanes &l, int k, __m256 r, __m256 g, __m256 b) {
    __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(l.m[k][0], r), _mm256_mul_ps(l.m[k][1], g)),
                             _mm256_mul_ps(l.m[k][2], b));
    v = _mm256_min_ps(_mm256_max_ps(v, l.zero), l.one);
    const __m256i index = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, l.steps), l.half));
    return _mm256_and_si256(_mm256_i32gather_epi32(l.encodeWords, index, 1), l.byte);
}

}  // namespace

// Eight pixels at a time with the same operations in the same order as
// ConvertEach (no fused multiply-add), so both give the same bytes.
__attribute__((target("avx2"))) std::size_t SrgbConversion::MatrixShaper::ConvertEights(TColor *pixels,
                                                                                        std::size_t count) const {
    EightLanes l;
    l.byte = _mm256_set1_epi32(0xFF);
    l.zero = _mm256_setzero_ps();
    l.one = _mm256_set1_ps(1.f);
    l.steps = _mm256_set1_ps(float(kEncodeSteps - 1));
    l.half = _mm256_set1_ps(0.5f);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) l.m[k][j] = _mm256_set1_ps(matrix[k][j]);
    l.encodeWords = reinterpret_cast<const int *>(encode);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i *at = reinterpret_cast<__m256i *>(pixels + i);
        const __m256i p = _mm256_loadu_si256(at);
        const __m256 r = _mm256_i32gather_ps(toLinear[0], _mm256_and_si256(p, l.byte), 4);
        const __m256 g = _mm256_i32gather_ps(toLinear[1], _mm256_and_si256(_mm256_srli_epi32(p, 8), l.byte), 4);
        const __m256 b = _mm256_i32gather_ps(toLinear[2], _mm256_and_si256(_mm256_srli_epi32(p, 16), l.byte), 4);
        const __m256i red = EncodeChannel(l, 0, r, g, b);
        const __m256i green = _mm256_slli_epi32(EncodeChannel(l, 1, r, g, b), 8);
        const __m256i blue = _mm256_slli_epi32(EncodeChannel(l, 2, r, g, b), 16);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_or_si256(red, green), blue));
    }
    return i;
}
#endif

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Columns: the colorants' XYZ, so the matrix takes linear RGB to XYZ.
bool ColorantMatrix(cmsHPROFILE profile, Matrix3 &m) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int j = 0; j < 3; ++j) {
        const cmsCIEXYZ *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[j]));
        if (!xyz) return false;
        m[0][j] = xyz->X, m[1][j] = xyz->Y, m[2][j] = xyz->Z;
    }
    return true;
}

bool Invert(const Matrix3 &m, Matrix3 &inverse) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::abs(det) < 1e-9) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inverse[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return true;
}

}  // namespace

std::unique_ptr<SrgbConversion::MatrixShaper> SrgbConversion::MatrixShaper::For(cmsHPROFILE input) {
    // A profile with tables for the perceptual intent is converted through them.
    if (cmsGetColorSpace(input) != cmsSigRgbData || !cmsIsMatrixShaper(input) ||
        cmsIsCLUT(input, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return nullptr;
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    Matrix3 fromInput, toSrgbXyz, fromXyz;
    const bool matrices =
        ColorantMatrix(input, fromInput) && ColorantMatrix(srgb, toSrgbXyz) && Invert(toSrgbXyz, fromXyz);
    const cmsToneCurve *srgbCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, cmsSigRedTRCTag));
    cmsToneCurve *encoding = srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr;
    auto shaper = std::make_unique<MatrixShaper>();
    bool ok = matrices && encoding;
    for (int c = 0; ok && c < 3; ++c) {
        const cmsToneCurve *curve = static_cast<const cmsToneCurve *>(cmsReadTag(input, curveTags[c]));
        if (!curve) ok = false;
        for (int v = 0; ok && v < 256; ++v) shaper->toLinear[c][v] = cmsEvalToneCurveFloat(curve, float(v) / 255.f);
    }
    if (ok) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += fromXyz[i][k] * fromInput[k][j];
                shaper->matrix[i][j] = float(sum);
            }
        std::fill(std::begin(shaper->encode), std::end(shaper->encode), 0);
        for (int i = 0; i < kEncodeSteps; ++i) {
            const float v = cmsEvalToneCurveFloat(encoding, float(i) / float(kEncodeSteps - 1));
            // Adding a half rounds every value at or above 0; one below ends
            // at 0 through the clamp whichever way it rounds.
            // NOLINTNEXTLINE(bugprone-incorrect-roundings)
            shaper->encode[i] = std::uint8_t(std::clamp(int(v * 255.f + 0.5f), 0, 255));
        }
    }
    if (encoding) cmsFreeToneCurve(encoding);
    cmsCloseProfile(srgb);
    return ok ? std::move(shaper) : nullptr;
}

SrgbConversion::SrgbConversion(void *transform, std::unique_ptr<MatrixShaper> matrix)
    : transform_(transform), matrix_(std::move(matrix)) {}

std::unique_ptr<SrgbConversion> SrgbConversion::Make(const std::vector<std::uint8_t> &icc, SampleLayout layout) {
    if (icc.empty()) return nullptr;
    SilenceCmsLog();
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!input) return nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::unique_ptr<MatrixShaper> matrix;
    if (cmsGetColorSpace(input) == SpaceOf(layout)) {
        if (layout == SampleLayout::Rgbx) matrix = MatrixShaper::For(input);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // No cache: the one transform is used by several threads at once.
        transform =
            cmsCreateTransform(input, InputFormat(layout), srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(input);
    if (!transform) return nullptr;
    if (layout != SampleLayout::Cmyk && layout != SampleLayout::InvertedCmyk && MovesNoColour(transform, layout)) {
        cmsDeleteTransform(transform);
        return nullptr;
    }
    return std::unique_ptr<SrgbConversion>(new SrgbConversion(transform, std::move(matrix)));
}

SrgbConversion::~SrgbConversion() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

// In place: input and output take four bytes a pixel, and Little CMS reads
// each pixel before it writes it. The fourth byte is left as it was, so it is
// cleared afterwards.
void SrgbConversion::Convert(TColor *pixels, std::size_t count) const {
    if (matrix_) {
        matrix_->Convert(pixels, count);
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), pixels, pixels, cmsUInt32Number(count));
    for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
}

// ---- the worker threads ----

struct ParallelRowConversion::Shared {
    struct Run {
        TColor *pixels;
        std::size_t count;
    };
    const SrgbConversion &conversion;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Run> runs;
    bool finishing = false;
    std::vector<std::thread> workers;

    explicit Shared(const SrgbConversion &c) : conversion(c) {}

    void Work() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return finishing || !runs.empty(); });
            if (runs.empty()) return;
            Run run = runs.front();
            runs.pop_front();
            lock.unlock();
            conversion.Convert(run.pixels, run.count);
            lock.lock();
        }
    }
};

// A thread for every quarter megapixel: a small picture is converted by one
// worker, and starting threads never costs more than the work they share.
constexpr std::size_t kPixelsPerThread = std::size_t(1) << 18;
// The decoder gives rows at about three times the speed one thread converts
// them, so four keep up with it; more only crowd a busy machine (measured:
// eight made a 24-megapixel open slower than four).
constexpr std::size_t kMaxThreads = 4;

ParallelRowConversion::ParallelRowConversion(const SrgbConversion &conversion, std::size_t pixels)
    : shared_(std::make_unique<Shared>(conversion)) {
    const std::size_t wanted = pixels / kPixelsPerThread + 1;
    const unsigned threads =
        unsigned(std::min<std::size_t>({wanted, std::max(1u, std::thread::hardware_concurrency()), kMaxThreads}));
    try {
        for (unsigned i = 0; i < threads; ++i) shared_->workers.emplace_back([s = shared_.get()] { s->Work(); });
    } catch (const std::system_error &) {
        // With fewer threads (none at all: Submit converts) the work still gets done.
    }
}

ParallelRowConversion::~ParallelRowConversion() { Finish(); }

// On a busy machine the workers may not get a processor: when they fall
// behind, the decoding thread converts the run itself, while it is still in
// its cache, and at the end it helps with what is left.
void ParallelRowConversion::Submit(TColor *pixels, std::size_t count) {
    bool queued = false;
    if (!shared_->workers.empty()) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->runs.size() < 2 * shared_->workers.size()) {
            shared_->runs.push_back({pixels, count});
            queued = true;
        }
    }
    if (queued)
        shared_->wake.notify_one();
    else
        shared_->conversion.Convert(pixels, count);
}

void ParallelRowConversion::Finish() {
    for (;;) {
        Shared::Run run{};
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->runs.empty()) {
                shared_->finishing = true;
                break;
            }
            run = shared_->runs.back();
            shared_->runs.pop_back();
        }
        shared_->conversion.Convert(run.pixels, run.count);
    }
    shared_->wake.notify_all();
    for (std::thread &worker : shared_->workers)
        if (worker.joinable()) worker.join();
}
