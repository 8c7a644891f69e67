// Photos as cameras and phones write them: EXIF orientation, ICC profiles,
// metadata kept through a save, and broken EXIF and ICC blocks. The photos
// are made here: libjpeg encodes the samples, the profiles come from Little
// CMS (and the CMYK one from Ghostscript's profile set), the EXIF block from
// libexif, and the markers are put in by hand.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/ColourProfile.h"
#include "platform/graphics/Jpeg.h"
#include "tests/codecs/JpegFixtures.h"
#include "tests/codecs/TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- making the photos ----

Bytes Segment(int marker, const Bytes &payload) {
    // The length field counts itself and the payload but not the marker: 6 payload bytes give a
    // length of 8 and a segment of 10 bytes. Being 16 bits wide, it limits the payload to 65533
    // bytes.
    Bytes segment(payload.size() + 4);
    segment[0] = 0xFF;
    segment[1] = std::uint8_t(marker);
    segment[2] = std::uint8_t((payload.size() + 2) >> 8);
    segment[3] = std::uint8_t((payload.size() + 2) & 0xFF);
    std::copy(payload.begin(), payload.end(), segment.begin() + 4);
    return segment;
}

// The length is passed separately because the prefixes contain zero bytes that belong to them, at
// which a C string would stop.
Bytes Prefixed(const char *prefix, std::size_t prefixLength, const Bytes &data) {
    Bytes payload(prefix, prefix + prefixLength);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// The segments go right after the SOI marker.
Bytes WithSegments(const Bytes &jpeg, const std::vector<Bytes> &segments) {
    // Needs a stream of at least the two SOI bytes. The segments keep their given order and come
    // before the markers libjpeg wrote itself.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes &s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A profile in APP2 chunks of at most chunkSize bytes.
std::vector<Bytes> IccSegments(const Bytes &profile, std::size_t chunkSize = 60000) {
    std::vector<Bytes> segments;
    // Rounds up: 9000 bytes in chunks of 4000 make 12999 / 4000 = 3 chunks, the last with 1000
    // bytes. An empty profile gives no segments.
    const std::size_t count = (profile.size() + chunkSize - 1) / chunkSize;
    for (std::size_t i = 0; i < count; ++i) {
        // Chunks are numbered from 1 and carry the total, each in one byte, so a profile may take
        // at most 255 of them. These 14 bytes and a chunk of 60000 still fit in one segment.
        Bytes payload{
            'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(i + 1), std::uint8_t(count)};
        auto from = profile.begin() + long(i * chunkSize);
        payload.insert(payload.end(), from, from + long(std::min(chunkSize, profile.size() - i * chunkSize)));
        segments.push_back(Segment(0xE2, payload));
    }
    return segments;
}

// Takes ownership of the profile and closes it. The first save, without a buffer, only reports the
// size; the second fills the buffer.
Bytes SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The same curve serves all three channels. It can be freed at once because the profile keeps its
// own copy; the caller has to close the profile, which SavedProfile does.
cmsHPROFILE RgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, double gamma) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

// Shares sRGB's white point but has wider primaries and a plain 2.2 power curve, so the conversion
// must move saturated colours.
Bytes DisplayP3() {
    return SavedProfile(
        RgbProfile({0.3127, 0.3290, 1.0}, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, 2.2));
}
// Its white point is not sRGB's, so the conversion has to adapt white as well as the primaries.
Bytes ProPhoto() {
    return SavedProfile(
        RgbProfile({0.3457, 0.3585, 1.0}, {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, 1.8));
}
Bytes LcmsSrgb() { return SavedProfile(cmsCreate_sRGBProfile()); }
Bytes Grey18() {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}
// Grey on the sRGB tone curve: the greys of sRGB.
Bytes SrgbCurveGrey() {
    // The order is that of parametric type 4: exponent, scale, offset, slope of the linear part,
    // and the input where it ends. At 1 the curve gives (1 / 1.055 + 0.055 / 1.055) to the power
    // 2.4, which is 1.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}
Bytes SystemProfile(const char *path) { return ReadBytes(path); }
// These paths are read from the system, so the tests that use them need Ghostscript's colour
// profiles installed there.
const char *const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char *const kGhostscriptSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";

// Derives every layout from the same RGB picture. For 100, 50, 200 the grey is (300 + 250 + 400) /
// 10 = 95, and the four inks are 100, 50, 200 and 150. They are just varied samples, not a
// separation of the colour.
std::vector<std::uint8_t> Samples(int width, int height, int components) {
    std::vector<std::uint8_t> rgb = PhotoLikeRgb(width, height);
    if (components == 3) return rgb;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (components == 1)
            out.push_back(std::uint8_t((rgb[i] * 3 + rgb[i + 1] * 5 + rgb[i + 2] * 2) / 10));
        else
            for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(k < 3 ? rgb[i + k] : (rgb[i] + rgb[i + 2]) / 2));
    }
    return out;
}

Bytes Photo(int width, int height, J_COLOR_SPACE space) {
    JpegShape shape;
    shape.width = width;
    shape.height = height;
    shape.input = space;
    // The sample count follows the colour space, because the compressor reads that many bytes for
    // each pixel of the shape.
    return CompressJpeg(shape, Samples(width, height, ComponentsOf(space)));
}

// An EXIF block from libexif: Orientation, a GPS latitude, a date, and a
// thumbnail when asked for.
Bytes ExifBlock(int orientation, bool thumbnail = false) {
    ExifData *data = exif_data_new();
    // Fixed before entries are added: values sit in an entry as raw bytes, so each exif_set call
    // below must use this same order.
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    // The entry joins its directory before it is initialised, since libexif takes the byte order
    // from the parent. The directory then holds its own reference, so the pointer returned stays
    // valid after the unref for as long as data lives.
    auto add = [&](ExifIfd ifd, ExifTag tag) {
        ExifEntry *entry = exif_entry_new();
        exif_content_add_entry(data->ifd[ifd], entry);
        exif_entry_initialize(entry, tag);
        exif_entry_unref(entry);
        return entry;
    };
    ExifEntry *o = add(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    // Overwrites the default that initialising put there.
    exif_set_short(o->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    add(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    // The GPS entries are filled in field by field, so format, count and size must agree with each
    // other. The buffers come from malloc because libexif releases them with free.
    ExifEntry *ref = exif_entry_new();
    ref->tag = ExifTag(EXIF_TAG_GPS_LATITUDE_REF);
    ref->format = EXIF_FORMAT_ASCII;
    ref->components = 2;
    ref->size = 2;
    ref->data = static_cast<unsigned char *>(std::malloc(2));
    // Copies the letter and its terminating zero, the two components declared above.
    std::memcpy(ref->data, "N", 2);
    exif_content_add_entry(data->ifd[EXIF_IFD_GPS], ref);
    exif_entry_unref(ref);
    ExifEntry *lat = exif_entry_new();
    lat->tag = ExifTag(EXIF_TAG_GPS_LATITUDE);
    lat->format = EXIF_FORMAT_RATIONAL;
    // Three rationals of 8 bytes each: 55 degrees, 45 minutes and 21 seconds, or 55 + 0.75 +
    // 0.005833 = 55.755833. The save test looks for these digits.
    lat->components = 3;
    lat->size = 24;
    lat->data = static_cast<unsigned char *>(std::malloc(24));
    const ExifRational parts[3] = {{55, 1}, {45, 1}, {21, 1}};
    for (int i = 0; i < 3; ++i) exif_set_rational(lat->data + 8 * i, EXIF_BYTE_ORDER_INTEL, parts[i]);
    exif_content_add_entry(data->ifd[EXIF_IFD_GPS], lat);
    exif_entry_unref(lat);
    if (thumbnail) {
        Bytes thumb = Photo(8, 8, JCS_RGB);
        // Ownership of the thumbnail passes to data, and exif_data_unref frees it with the rest.
        data->data = static_cast<unsigned char *>(std::malloc(thumb.size()));
        std::memcpy(data->data, thumb.data(), thumb.size());
        data->size = unsigned(thumb.size());
        add(EXIF_IFD_1, EXIF_TAG_X_RESOLUTION);
    }
    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    // The saved block already begins with the Exif prefix, so it goes straight into a segment,
    // while the handmade blocks get theirs from RawExif. The buffer belongs to the caller and is
    // freed once copied.
    exif_data_save_data(data, &bytes, &size);
    Bytes block(bytes, bytes + size);
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

// A little-endian EXIF block written by hand, for the broken ones.
Bytes RawExif(const Bytes &tiff) { return Prefixed("Exif\0\0", 6, tiff); }
// Both helpers write low byte first over existing bytes and do not grow the vector, so the caller
// has to make room.
void Put16(Bytes &b, std::size_t at, unsigned v) { b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8); }
void Put32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// TIFF header, IFD0 at 8 with one Orientation 6 entry, then the next-IFD offset.
Bytes TiffWithOrientation6() {
    // 26 bytes: an 8-byte header, the entry count at 8, one entry from 10 to 21 and the next-IFD
    // offset at 22. The broken blocks patch these positions, so the layout must stay as it is.
    Bytes t(8 + 2 + 12 + 4, 0);
    t[0] = 'I', t[1] = 'I', t[2] = 42;
    Put32(t, 4, 8);
    Put16(t, 8, 1);
    // Tag, type 3 for a 16-bit value, a count of 1, and the value itself in the entry. The
    // next-IFD offset is left 0, which ends the chain.
    Put16(t, 10, 0x0112), Put16(t, 12, 3), Put32(t, 14, 1), Put16(t, 18, 6);
    return t;
}
Bytes LoopingIfds() {  // IFD0 names itself as the next IFD, and an Exif IFD pointing back
    Bytes t = TiffWithOrientation6();
    // Offset 8 is where IFD0 starts, so a reader that follows the chain without a limit or a
    // record of visited directories would not finish.
    Put32(t, 22, 8);
    return RawExif(t);
}
Bytes OffsetsPastTheEnd() {
    Bytes t = TiffWithOrientation6();
    Put16(t, 8, 2);
    // The second entry goes in at 22 and pushes the next-IFD offset to 34, which is why the last
    // write below goes there.
    t.insert(t.begin() + 22, 12, 0);
    Put16(t, 22, 0x8769), Put16(t, 24, 4), Put32(t, 26, 1), Put32(t, 30, 0x7FFFFFF0);  // Exif IFD far away
    Put32(t, 34, 0xFFFFFF00);                                                          // IFD1 far away
    return RawExif(t);
}
Bytes HugeCounts() {
    Bytes t = TiffWithOrientation6();
    // Claims 65535 entries where two follow, so the count cannot be relied on for how far to read.
    Put16(t, 8, 0xFFFF);  // entries that are not there
    Bytes more(12, 0);
    // The start 16 plus the count 0xFFFFFFF0 is exactly 2 to the power 32, which wraps to 0 in
    // 32-bit arithmetic. A bounds check that adds the two in 32 bits would let the entry pass.
    Put16(more, 0, 0x010F), Put16(more, 2, 2), Put32(more, 4, 0xFFFFFFF0), Put32(more, 8, 16);  // a vast Make
    t.insert(t.begin() + 22, more.begin(), more.end());
    return RawExif(t);
}
Bytes TruncatedExif() {
    Bytes t = TiffWithOrientation6();
    // Ends inside the first entry, one byte into its count, so the orientation value at offset 18
    // is gone.
    t.resize(15);
    return RawExif(t);
}

// ---- decoding them ----

std::unique_ptr<TBitmap> Decode(const Bytes &bytes) {
    // Sets no display depth, so the image's own default applies. Width and Height are read after
    // loading, when any orientation has been taken into account.
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes);
    auto picture = std::make_unique<TBitmap>(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(*picture);
    return picture;
}

// Goes row by row from the top, the order of libjpeg's scanlines, so the result lines up with the
// reference vectors index by index.
std::vector<TColor> PixelsOf(const TBitmap &picture) {
    std::vector<TColor> pixels;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) pixels.push_back(picture.Pixel(x, y));
    return pixels;
}

// The second vector needs at least as many pixels as the first, because the sizes are not compared
// here. An empty first vector gives 0.
int MaxDifference(const std::vector<TColor> &a, const std::vector<TColor> &b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

// libjpeg's own samples of the file, 1, 3 or 4 a pixel, as djpeg gives them.
std::vector<std::uint8_t> RawSamples(const Bytes &bytes, bool &adobe) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.do_block_smoothing = TRUE;
    // Known once the header has been read. It tells the caller whether four-component samples are
    // inverted; they are returned as libjpeg gives them.
    adobe = cinfo.saw_Adobe_marker;
    jpeg_start_decompress(&cinfo);
    std::vector<std::uint8_t> samples(std::size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances with each read, so the row pointer is worked out afresh each
        // time and the rows land one after another.
        JSAMPROW row =
            samples.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return samples;
}

// The reference: Little CMS's own transform of libjpeg's samples.
std::vector<TColor> LcmsReference(const Bytes &photo, const Bytes &profile, int components) {
    bool adobe = false;
    std::vector<std::uint8_t> samples = RawSamples(photo, adobe);
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // The reversed CMYK layout makes Little CMS read inverted inks, so the samples need no change
    // when the Adobe marker was seen.
    const cmsUInt32Number format = components == 1   ? TYPE_GRAY_8
                                   : components == 3 ? TYPE_RGB_8
                                   : adobe           ? TYPE_CMYK_8_REV
                                                     : TYPE_CMYK_8;
    cmsHTRANSFORM t = cmsCreateTransform(in, format, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The transform counts pixels, not bytes, so the sample count is divided by the components.
    const std::size_t pixels = samples.size() / std::size_t(components);
    std::vector<std::uint8_t> rgb(pixels * 3);
    cmsDoTransform(t, samples.data(), rgb.data(), cmsUInt32Number(pixels));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    std::vector<TColor> result;
    for (std::size_t i = 0; i < pixels; ++i)
        result.push_back(rgb[3 * i] | (rgb[3 * i + 1] << 8) | (TColor(rgb[3 * i + 2]) << 16));
    return result;
}

// ---- colour ----

struct ProfileCase {
    // The profile is a function, so it is built when the test runs and not while the cases are
    // being registered.
    const char *label;
    J_COLOR_SPACE space;
    Bytes (*profile)();
};

class ProfileConversion : public ::testing::TestWithParam<ProfileCase> {};

// Within one level of Little CMS's own transform of the same samples (the
// program uses the same transform; a level allows for its flags).
TEST_P(ProfileConversion, GivesTheColoursOfLittleCmsToSrgb) {
    const ProfileCase &c = GetParam();
    const Bytes profile = c.profile();
    ASSERT_FALSE(profile.empty());
    const Bytes plain = Photo(61, 37, c.space);
    // The chunks have to be joined again in order before the profile can be used.
    const Bytes tagged = WithSegments(plain, IccSegments(profile, 4000));  // several chunks
    std::unique_ptr<TBitmap> picture = Decode(tagged);
    ASSERT_EQ(picture->Width(), 61);
    ASSERT_EQ(picture->Height(), 37);
    // Taken from the untagged photo: libjpeg does not apply ICC profiles, so the samples are the
    // same either way.
    std::vector<TColor> reference = LcmsReference(plain, profile, ComponentsOf(c.space));
    EXPECT_LE(MaxDifference(PixelsOf(*picture), reference), 1);
    // and it did change them: the untagged decode is not the reference
    if (c.space != JCS_CMYK) {
        // The margin of 3 lies above the tolerance of 1, so a decoder that ignored the profile
        // could not pass both checks.
        EXPECT_GT(MaxDifference(PixelsOf(*Decode(plain)), reference), 3);
    }
}

// Covers one, three and four components, each of which takes another input layout in the
// reference.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileConversion,
    ::testing::Values(ProfileCase{"DisplayP3", JCS_RGB, DisplayP3}, ProfileCase{"ProPhoto", JCS_RGB, ProPhoto},
                      ProfileCase{"Grey", JCS_GRAYSCALE, Grey18},
                      ProfileCase{"CmykWithProfile", JCS_CMYK, [] { return SystemProfile(kCmykProfile); }}),
    [](const auto &info) { return std::string(info.param.label); });

// A file tagged sRGB, or with a profile that cannot be used, decodes exactly
// as the same file untagged, which is djpeg's decode.
struct UntouchedCase {
    // The segments are built by a function, so a case can give several markers, in any order and
    // with faulty numbering.
    const char *label;
    J_COLOR_SPACE space;
    std::vector<Bytes> (*segments)();
};

class UntouchedDecode : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(UntouchedDecode, IsTheUntaggedDecode) {
    const UntouchedCase &c = GetParam();
    const Bytes plain = Photo(45, 29, c.space);
    std::vector<TColor> expected = PixelsOf(*Decode(plain));
    // Grey files are left out because DecodeWithLibjpeg reads three samples a pixel. The check is
    // fatal: if the plain decode is already wrong, comparing the tagged one says nothing.
    if (c.space == JCS_RGB) {
        ASSERT_EQ(expected, DecodeWithLibjpeg(plain));
    }
    EXPECT_EQ(PixelsOf(*Decode(WithSegments(plain, c.segments()))), expected);
}

// Takes the half-open range from up to to. Number and total are written as given, so they may
// contradict the chunks that are really there.
Bytes Chunk(const Bytes &profile, int seq, int count, std::size_t from, std::size_t to) {
    Bytes payload{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(seq), std::uint8_t(count)};
    payload.insert(payload.end(), profile.begin() + long(from), profile.begin() + long(to));
    return Segment(0xE2, payload);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, UntouchedDecode,
    ::testing::Values(
        UntouchedCase{"LcmsSrgb", JCS_RGB, [] { return IccSegments(LcmsSrgb()); }},
        UntouchedCase{"GhostscriptSrgb", JCS_RGB, [] { return IccSegments(SystemProfile(kGhostscriptSrgb)); }},
        UntouchedCase{"SrgbCurveGreyOnGrey", JCS_GRAYSCALE, [] { return IccSegments(SrgbCurveGrey()); }},
        UntouchedCase{"TruncatedProfile", JCS_RGB,
                      [] {
                          Bytes p = DisplayP3();
                          // Halved before it is split, so the chunk numbering is complete and the
                          // fault lies in the profile itself.
                          p.resize(p.size() / 2);
                          return IccSegments(p);
                      }},
        UntouchedCase{"MissingChunk", JCS_RGB,
                      [] {
                          Bytes p = DisplayP3();
                          // Chunks 1 and 3 of 3: the total shows that one is absent, and joining
                          // the rest would give a profile with a hole.
                          return std::vector<Bytes>{Chunk(p, 1, 3, 0, 100), Chunk(p, 3, 3, 200, p.size())};
                      }},
        UntouchedCase{"RepeatedChunk", JCS_RGB,
                      [] {
                          Bytes p = DisplayP3();
                          // The number of segments matches the total of 2, so counting them is not
                          // enough; number 1 comes twice and number 2 does not come.
                          return std::vector<Bytes>{Chunk(p, 1, 2, 0, 100), Chunk(p, 1, 2, 0, 100)};
                      }},
        UntouchedCase{"GarbageProfile", JCS_RGB, [] { return IccSegments(Bytes(3000, 0x5A)); }},
        UntouchedCase{"GreyProfileOnRgb", JCS_RGB, [] { return IccSegments(Grey18()); }},
        UntouchedCase{"RgbProfileOnGrey", JCS_GRAYSCALE, [] { return IccSegments(DisplayP3()); }}),
    [](const auto &info) { return std::string(info.param.label); });

// The conversion runs eight pixels at a time where the processor can, and
// one at a time for the rest of a run: both give the same bytes.
TEST(ProfileConversionRuns, GiveTheSameColoursWholeOrPixelByPixel) {
    for (Bytes (*profile)() : {DisplayP3, ProPhoto}) {
        std::unique_ptr<SrgbConversion> conversion = SrgbConversion::Make(profile(), SampleLayout::Rgbx);
        ASSERT_NE(conversion, nullptr);
        std::vector<TColor> whole;
        // The step changes all three channels along the way and yields 4094 colours. That is 511
        // groups of eight and 6 left over, so one call goes through both the grouped and the
        // single path.
        for (TColor c = 0; c < 0x1000000; c += 0x1003) whole.push_back(c);
        std::vector<TColor> single = whole;
        conversion->Convert(whole.data(), whole.size());
        // Runs of one pixel cannot fill a group of eight. Convert works in place, so both vectors
        // start as copies of the same colours.
        for (TColor &c : single) conversion->Convert(&c, 1);
        EXPECT_EQ(whole, single);
    }
}

// Adobe's inverted CMYK without a profile: the usual rule, R = C' K' / 255
// on the stored (inverted) inks, so a photo comes out near its RGB source.
TEST(CmykWithoutProfile, FollowsTheInvertedInkRule) {
    const Bytes photo = Photo(32, 24, JCS_CMYK);
    bool adobe = false;
    std::vector<std::uint8_t> inks = RawSamples(photo, adobe);
    // The rule below holds for inverted inks, so the photo must carry the marker before the
    // comparison means anything.
    ASSERT_TRUE(adobe);
    std::unique_ptr<TBitmap> picture = Decode(photo);
    std::vector<TColor> expected;
    for (std::size_t i = 0; i + 3 < inks.size(); i += 4) {
        // Adding 127 rounds to nearest: inks 150 and 200 give 30000 / 255 = 117.6, and the code
        // gives 30127 / 255 = 118.
        auto mix = [&](int k) { return TColor((inks[i + k] * inks[i + 3] + 127) / 255); };
        expected.push_back(mix(0) | (mix(1) << 8) | (mix(2) << 16));
    }
    EXPECT_EQ(PixelsOf(*picture), expected);
}

// ---- orientation ----

// The upright picture matches ImageMagick's -auto-orient of the stored
// picture, pixel for pixel.
class Orientation : public ::testing::TestWithParam<int> {};

// Indexed by the EXIF value 1 to 8, with an empty entry for 0. The words are those that convert
// accepts after -orient, so value 6 is RightTop.
const char *const kImageMagickOrientation[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                                                "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// PPM is lossless and keeps red, green, blue order, so ImageMagick starts from exactly the pixels
// that were decoded.
void WritePpm(const std::string &path, const TBitmap &picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.Width() << " " << picture.Height() << "\n255\n";
    for (TColor c : PixelsOf(picture)) out.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF)).put(char((c >> 16) & 0xFF));
}

std::vector<TColor> ReadPpm(const std::string &path, int &width, int &height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    // A single whitespace byte separates the header from the pixels. Skipping more could swallow
    // pixel bytes that happen to look like blanks.
    in.get();
    std::vector<TColor> pixels;
    for (int i = 0; i < width * height; ++i) {
        // Separate declarators are evaluated from left to right, so the three reads happen in file
        // order. The cast keeps bytes above 127 from turning negative.
        unsigned r = std::uint8_t(in.get()), g = std::uint8_t(in.get()), b = std::uint8_t(in.get());
        pixels.push_back(r | (g << 8) | (b << 16));
    }
    return pixels;
}

TEST_P(Orientation, ShowsThePictureUprightAsImageMagickDoes) {
    const int orientation = GetParam();
    TempFolder dir;
    // The sides are unequal, so a missing or wrong quarter turn shows in the size alone. Both
    // paths start from the same encoded bytes, so no lossy step separates them and equality can be
    // exact.
    const Bytes plain = Photo(23, 14, JCS_RGB);
    WritePpm(dir.File("stored.ppm"), *Decode(plain));
    const std::string command = "convert " + dir.File("stored.ppm") + " -orient " +
                                kImageMagickOrientation[orientation] + " -auto-orient " + dir.File("upright.ppm");
    // Needs ImageMagick's convert on the path; without it the test stops here, before reading an
    // output that was not written.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int width = 0, height = 0;
    std::vector<TColor> reference = ReadPpm(dir.File("upright.ppm"), width, height);

    TJPEGImage jpeg;
    jpeg.LoadFromMemory(WithSegments(plain, {Segment(0xE1, ExifBlock(orientation))}));
    EXPECT_EQ(jpeg.Width(), width);
    EXPECT_EQ(jpeg.Height(), height);
    TBitmap picture(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(picture);
    EXPECT_EQ(PixelsOf(picture), reference);
}

// The end of the range is not included, so this runs the values 1 to 8.
INSTANTIATE_TEST_SUITE_P(AllEight, Orientation, ::testing::Range(1, 9));

// An independent reference: ImageMagick's -profile to Ghostscript's sRGB and
// -auto-orient, on a ProPhoto photo (Ghostscript's ROMM profile) lying on its
// side. Within two levels: ImageMagick converts in 16 bits.
TEST(ImageMagickReference, AgreesOnAProPhotoPortrait) {
    TempFolder dir;
    const Bytes plain = Photo(33, 21, JCS_RGB);
    std::vector<Bytes> segments = IccSegments(SystemProfile("/usr/share/color/icc/ghostscript/rommrgb.icc"));
    // The EXIF segment goes before the profile chunks. Value 8 asks for a quarter turn, so the 33
    // x 21 photo is shown as 21 x 33.
    segments.insert(segments.begin(), Segment(0xE1, ExifBlock(8)));
    const Bytes photo = WithSegments(plain, segments);
    WriteBytes(dir.File("photo.jpg"), photo);
    // With a profile embedded, -profile converts from it to the one named, and -auto-orient then
    // turns the result from the same EXIF value.
    const std::string command = "convert " + dir.File("photo.jpg") + " -profile " + kGhostscriptSrgb +
                                " -auto-orient " + dir.File("reference.ppm");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int width = 0, height = 0;
    std::vector<TColor> reference = ReadPpm(dir.File("reference.ppm"), width, height);
    std::unique_ptr<TBitmap> picture = Decode(photo);
    ASSERT_EQ(picture->Width(), width);
    ASSERT_EQ(picture->Height(), height);
    EXPECT_LE(MaxDifference(PixelsOf(*picture), reference), 2);
}

// A portrait phone photo: turned and converted in the one decode.
TEST(OrientationAndProfile, AreBothApplied) {
    const Bytes plain = Photo(20, 12, JCS_RGB);
    const Bytes profile = DisplayP3();
    std::vector<Bytes> segments = IccSegments(profile);
    segments.insert(segments.begin(), Segment(0xE1, ExifBlock(6)));
    std::unique_ptr<TBitmap> picture = Decode(WithSegments(plain, segments));
    ASSERT_EQ(picture->Width(), 12);
    ASSERT_EQ(picture->Height(), 20);
    std::vector<TColor> reference = LcmsReference(plain, profile, 3);
    int worst = 0;
    // Walks the stored 20 x 12 picture. For value 6 a stored row y becomes column 11 - y and a
    // stored column x becomes row x, so the stored top left pixel appears at (11, 0), the top
    // right.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            worst = std::max(worst, MaxDifference({picture->Pixel(11 - y, x)}, {reference[std::size_t(y) * 20 + x]}));
    EXPECT_LE(worst, 1);
}

// Hostile EXIF blocks cost little and never stop a picture: it opens at its
// size, upright when the orientation could still be read.
struct BrokenExifCase {
    const char *label;
    Bytes (*block)();
};

class BrokenExif : public ::testing::TestWithParam<BrokenExifCase> {};

TEST_P(BrokenExif, NeverStopsThePicture) {
    const Bytes plain = Photo(18, 10, JCS_RGB);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(WithSegments(plain, {Segment(0xE1, GetParam().block())}));
    // Either width passes, because it depends on whether the orientation could be read from the
    // damaged block. The area of 180 below holds for both.
    ASSERT_TRUE(jpeg.Width() == 18 || jpeg.Width() == 10);
    TBitmap picture(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(picture);
    EXPECT_EQ(picture.Width() * picture.Height(), 180);
    // Reuses the object that read the damaged block, so encoding runs after that block has been
    // through it.
    jpeg.Assign(picture);
    Bytes written = jpeg.EncodeToMemory();  // and a save with it does not fail either
    EXPECT_GT(written.size(), 100u);
}

// OnlyTheHeader has the Exif prefix with no TIFF data after it, and Garbage does not start with a
// valid byte-order mark.
INSTANTIATE_TEST_SUITE_P(Blocks, BrokenExif,
                         ::testing::Values(BrokenExifCase{"LoopingIfds", LoopingIfds},
                                           BrokenExifCase{"OffsetsPastTheEnd", OffsetsPastTheEnd},
                                           BrokenExifCase{"HugeCounts", HugeCounts},
                                           BrokenExifCase{"Truncated", TruncatedExif},
                                           BrokenExifCase{"OnlyTheHeader", [] { return RawExif({}); }},
                                           BrokenExifCase{"Garbage", [] { return RawExif(Bytes(500, 0xC3)); }}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- metadata through a save, read back by exiftool ----

std::string Shell(const std::string &command) {
    std::string output;
    // pclose is the deleter, and unique_ptr does not call it for a null pointer. If popen fails,
    // the loop is skipped and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

// Repeats the orientation of 6 as a TIFF property, so a save has two places to bring up to date.
const char kXmp[] =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
    "tiff:Orientation='6'><dc:creator><rdf:Seq><rdf:li>Kartina Tester</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

TEST(MetadataThroughASave, KeepsExifGpsXmpAndCommentsUprightWithoutThumbnailOrProfile) {
    TempFolder dir;
    const Bytes plain = Photo(40, 30, JCS_RGB);
    // The XMP prefix is 28 characters and its terminating zero, hence 29; the packet drops its own
    // zero through sizeof - 1.
    std::vector<Bytes> segments{
        Segment(0xE1, ExifBlock(6, true)),
        Segment(0xE1, Prefixed("http://ns.adobe.com/xap/1.0/", 29, Bytes(kXmp, kXmp + sizeof kXmp - 1))),
        Segment(0xFE, Bytes{'s', 'h', 'o', 't', ' ', '1'})};
    for (const Bytes &s : IccSegments(DisplayP3())) segments.push_back(s);
    const std::string original = dir.File("original.jpg");
    WriteBytes(original, WithSegments(plain, segments));
    // Shows that the thumbnail is there to be removed and that exiftool runs. Without this, the
    // empty answers expected below would prove nothing.
    ASSERT_NE(Shell("exiftool -s -s -s -ThumbnailLength " + original), "") << "the fixture has a thumbnail";

    TJPEGImage jpeg;
    jpeg.LoadFromFile(original);
    TBitmap picture(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(picture);
    TJPEGImage writer;
    writer.Assign(picture);
    // The metadata are handed over explicitly from the image that was read to the one that writes,
    // next to the pixels given through Assign.
    writer.SetMetadata(jpeg.Metadata());
    const std::string saved = dir.File("saved.jpg");
    writer.SaveToFile(saved);

    // Asks for the bare value in numeric form, so a tag that is present gives one line and an
    // absent one gives an empty string.
    auto tag = [&](const std::string &name) { return Shell("exiftool -n -s3 -" + name + " " + saved); };
    // The saved pixels are already turned and converted to sRGB. Keeping 6 would make a viewer
    // turn them again, and keeping the old profile would convert their colours twice.
    EXPECT_EQ(tag("IFD0:Orientation"), "1\n");
    EXPECT_EQ(tag("XMP-tiff:Orientation"), "1\n");
    EXPECT_EQ(tag("GPSLatitude").substr(0, 7), "55.7558");
    EXPECT_NE(tag("DateTimeOriginal"), "");
    EXPECT_EQ(tag("XMP-dc:Creator"), "Kartina Tester\n");
    EXPECT_EQ(tag("File:Comment"), "shot 1\n");
    EXPECT_EQ(tag("ThumbnailLength"), "");
    EXPECT_EQ(tag("ICC_Profile:all"), "");
    // Searching for "rror" finds the word with either a capital or a small first letter.
    EXPECT_EQ(Shell("exiftool -validate -warning -s3 " + saved).find("rror"), std::string::npos);

    // The pixels are the picture's, upright: 30 x 40, after one more lossy encoding.
    std::unique_ptr<TBitmap> back = Decode(ReadBytes(saved));
    // The stored 40 x 30 photo was turned for value 6, and now loads at 30 x 40 with no further
    // turn.
    EXPECT_EQ(back->Width(), 30);
    EXPECT_EQ(back->Height(), 40);
    EXPECT_LE(MaxDifference(PixelsOf(*back), PixelsOf(picture)), 40);  // one more lossy pass at 90
}

// With nothing to keep, the file is exactly cjpeg's: no marker is added.
TEST(MetadataThroughASave, NoneAddsNoMarker) {
    const Bytes plain = Photo(16, 16, JCS_RGB);
    std::unique_ptr<TBitmap> picture = Decode(plain);
    TJPEGImage bare, withEmpty;
    bare.Assign(*picture);
    withEmpty.Assign(*picture);
    // Setting empty metadata must count as setting none, so the two encodings have to be equal
    // byte for byte.
    withEmpty.SetMetadata(JpegMetadata());
    EXPECT_EQ(bare.EncodeToMemory(), withEmpty.EncodeToMemory());
}

}  // namespace
