// The JPEG codec object over libjpeg (IJG API, libjpeg-turbo).
//
// Reading: LoadFromFile opens the file and parses only its header (Width,
// Height), reading no more of the file than that; DrawTo decodes at full size
// straight into a picture's rows, reading the file in pieces through one
// reused buffer. Decoding settings: the library's default DCT method and
// upsampling, block smoothing on, one output pass (also for progressive
// files); greyscale files are quantised to 236 grey levels with
// Floyd-Steinberg dithering, and so is every file (to 236 colours) when the
// display has 8 bits per pixel or fewer. CMYK and YCCK files are converted to
// RGB (Adobe's inverted CMYK included).
//
// A file's EXIF Orientation is applied: Width, Height and the decoded picture
// are upright. An embedded ICC profile other than sRGB (RGB, grey or CMYK) is
// converted to sRGB with Little CMS, perceptual intent, on worker threads
// while the decode runs; such a file is not quantised. A file without a
// profile, or with one that is sRGB, decodes exactly as it would without.
// The EXIF, XMP and comment markers are kept (Metadata).
//
// Writing: Assign takes a picture, EncodeToMemory / SaveToFile encode it as
// RGB input with the library's defaults and quality 90, force-baseline,
// then the metadata given with SetMetadata: EXIF (Orientation 1, no
// thumbnail), XMP (its orientation 1 too) and comments; never an ICC profile,
// since the pixels are sRGB.
//
// Every fatal error of the library throws EJPEG("JPEG error #<code>") with
// the library's message code; warnings are ignored, so a file that ends
// early still decodes. A progressive file of more scans than any encoder
// writes is refused with JERR_BAD_PROGRESSION (see kMaxScans in Jpeg.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/JpegMetadata.h"

class ReadableFile;
class SafeFileWriter;
class SrgbConversion;

// Where a streamed decode puts a picture's rows: 3 * width bytes a row, B,
// G, R a pixel (a bitmap file's order), top row first. Called inside the
// library, so neither may throw.
class BgrRowSink {
public:
    virtual ~BgrRowSink() = default;
    // The memory for row y; rows are asked for in turn.
    virtual std::uint8_t *Row(int y) noexcept = 0;
    // Rows first .. first + count - 1 are filled; false stops the decode.
    virtual bool Filled(int first, int count) noexcept = 0;
};

// Where a streamed encode takes a picture's rows, laid out as for BgrRowSink
// and asked for in turn; null stops the encode.
class BgrRowSource {
public:
    virtual ~BgrRowSource() = default;
    virtual const std::uint8_t *Row(int y) noexcept = 0;
};

class TJPEGImage {
public:
    static constexpr int CompressionQuality = 90;
    static constexpr int QuantizedColors = 236;

    // Opens the file and parses its header. Throws EFOpenError when the file
    // cannot be opened (or is not a regular file) and EJPEG when the header
    // is not valid; the object is then empty.
    void LoadFromFile(const std::string &fileName);
    void LoadFromMemory(std::vector<std::uint8_t> bytes);

    int Width() const;
    int Height() const;
    bool Empty() const { return Width() == 0 || Height() == 0; }
    // Whether the loaded file has one component (decoded as quantised grey).
    bool Grayscale() const { return components_ == 1; }

    // Decodes the loaded file into target, which should already be
    // Width() x Height() (it is resized when it is not). After a fatal error
    // in the image data the target is left white at that size and EJPEG is
    // thrown.
    void DrawTo(TBitmap &target) const;

    // For a conversion that needs each row once: whether DecodeBgrRows gives
    // the very pixels DrawTo would (a colour file stored upright, with no
    // profile to convert and no quantising).
    bool DecodesAsBgrRows() const;
    // Decodes the loaded file into sink's rows; false when it cannot
    // (DecodesAsBgrRows), after a fatal error of the library or when the sink
    // stopped it. Throws nothing: the caller then takes the ordinary way.
    bool DecodeBgrRows(BgrRowSink &sink) const;
    // Encodes width x height rows from source into writer as SaveToFile
    // encodes a picture of those pixels without metadata; false when the
    // library failed or the source stopped. Throws nothing.
    static bool EncodeBgrRows(int width, int height, BgrRowSource &source, SafeFileWriter &writer);

    // The markers of the loaded file that a save keeps.
    const JpegMetadata &Metadata() const { return metadata_; }

    // Takes source as the picture to encode. The picture is read when encoding,
    // not copied here, so it must live until then and stay unchanged.
    void Assign(const TBitmap &source);
    // The markers to write with the assigned picture (none by default).
    void SetMetadata(const JpegMetadata &metadata);

    // The encoded file: the assigned picture, or else the bytes last loaded.
    // An empty picture cannot be encoded (Exception).
    std::vector<std::uint8_t> EncodeToMemory() const;
    // Encodes straight into the file through a SafeFileWriter (the bytes last
    // loaded are copied). A failure to write throws EFCreateError and leaves
    // an existing file as it was.
    void SaveToFile(const std::string &fileName) const;

    // A decoding option: the depth of the display the picture is for, in
    // bits per pixel (24 unless set); 8 or fewer makes colour files
    // quantised too.
    void SetDisplayBitsPerPixel(int bitsPerPixel) { displayBitsPerPixel_ = bitsPerPixel; }

private:
    void Forget();
    void ParseHeader();
    void Decode(TBitmap &target) const;

    std::vector<std::uint8_t> data_;            // loaded from memory
    std::shared_ptr<const ReadableFile> file_;  // or loaded from a file
    int width_ = 0;
    int height_ = 0;
    int components_ = 0;
    int orientation_ = 1;
    std::shared_ptr<const SrgbConversion> conversion_;
    JpegMetadata metadata_;
    const TBitmap *source_ = nullptr;
    int displayBitsPerPixel_ = 24;
};
