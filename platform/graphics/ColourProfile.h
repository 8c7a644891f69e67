// Converting decoded JPEG samples from the file's ICC profile to sRGB with
// Little CMS (perceptual intent). The samples lie four bytes a pixel in the
// picture's rows and are converted there, into 0x00BBGGRR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

// How the decoder laid out the samples, four bytes a pixel.
enum class SampleLayout {
    Rgbx,          // R, G, B, unused
    GreyX,         // grey, then three bytes the conversion ignores
    Cmyk,          // C, M, Y, K with 255 full ink
    InvertedCmyk,  // Adobe's: 0 full ink
};

class SrgbConversion {
public:
    // The conversion from the profile, or null when there is none to make:
    // the profile cannot be read, does not fit the layout, or already is
    // sRGB (it moves no colour by more than one level, so the samples stay
    // exactly as decoded).
    static std::unique_ptr<SrgbConversion> Make(const std::vector<std::uint8_t> &icc, SampleLayout layout);
    ~SrgbConversion();
    SrgbConversion(const SrgbConversion &) = delete;
    SrgbConversion &operator=(const SrgbConversion &) = delete;

    // Converts pixels in place. Safe to call from several threads at once.
    void Convert(TColor *pixels, std::size_t count) const;

    struct MatrixShaper;

private:
    SrgbConversion(void *transform, std::unique_ptr<MatrixShaper> matrix);
    void *transform_;                       // cmsHTRANSFORM
    std::unique_ptr<MatrixShaper> matrix_;  // or the same conversion done directly
};

// Converts runs of pixels on worker threads while the decoder goes on with
// the next rows. Pixels handed over are converted by the time Finish
// returns; until then the caller leaves them alone.
class ParallelRowConversion {
public:
    // As many threads as the picture's pixels are worth, at most 4.
    ParallelRowConversion(const SrgbConversion &conversion, std::size_t pixels);
    ~ParallelRowConversion();  // finishes
    ParallelRowConversion(const ParallelRowConversion &) = delete;
    ParallelRowConversion &operator=(const ParallelRowConversion &) = delete;

    // count pixels from pixels on are decoded and may be converted.
    void Submit(TColor *pixels, std::size_t count);
    void Finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};
