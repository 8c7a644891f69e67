#include "platform/graphics/ColourProfile.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <lcms2.h>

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

std::unique_ptr<SrgbConversion> SrgbConversion::Make(const std::vector<std::uint8_t> &icc, SampleLayout layout) {
    if (icc.empty()) return nullptr;
    SilenceCmsLog();
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!input) return nullptr;
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(input) == SpaceOf(layout)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // No cache: the one transform is used by several threads at once.
        transform = cmsCreateTransform(input, InputFormat(layout), srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(input);
    if (!transform) return nullptr;
    if (layout != SampleLayout::Cmyk && layout != SampleLayout::InvertedCmyk && MovesNoColour(transform, layout)) {
        cmsDeleteTransform(transform);
        return nullptr;
    }
    return std::unique_ptr<SrgbConversion>(new SrgbConversion(transform));
}

SrgbConversion::~SrgbConversion() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

// In place: input and output take four bytes a pixel, and Little CMS reads
// each pixel before it writes it. The fourth byte is left as it was, so it is
// cleared afterwards.
void SrgbConversion::Convert(TColor *pixels, std::size_t count) const {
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

ParallelRowConversion::ParallelRowConversion(const SrgbConversion &conversion, std::size_t pixels)
    : shared_(std::make_unique<Shared>(conversion)) {
    const std::size_t wanted = pixels / kPixelsPerThread + 1;
    const unsigned threads = unsigned(std::min<std::size_t>({wanted, std::max(1u, std::thread::hardware_concurrency()), 8}));
    try {
        for (unsigned i = 0; i < threads; ++i) shared_->workers.emplace_back([s = shared_.get()] { s->Work(); });
    } catch (const std::system_error &) {
        // With fewer threads (none at all: Submit converts) the work still gets done.
    }
}

ParallelRowConversion::~ParallelRowConversion() { Finish(); }

void ParallelRowConversion::Submit(TColor *pixels, std::size_t count) {
    if (shared_->workers.empty()) {
        shared_->conversion.Convert(pixels, count);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->runs.push_back({pixels, count});
    }
    shared_->wake.notify_one();
}

void ParallelRowConversion::Finish() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->finishing = true;
    }
    shared_->wake.notify_all();
    for (std::thread &worker : shared_->workers)
        if (worker.joinable()) worker.join();
}
