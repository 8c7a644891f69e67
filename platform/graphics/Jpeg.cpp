#include "platform/graphics/Jpeg.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the setjmp in the function that drives the library; that
// function holds no objects with destructors, so the jump skips nothing but
// the library's own C frames. The C++ exception is thrown only after the
// jump, outside the library.

namespace {

int g_displayBitsPerPixel = 24;

// libjpeg's virtual arrays (whole-image buffers of progressive files) are
// held in memory only: this bounds what a hostile header can make it take.
constexpr long kMaxLibraryMemory = 2L * 1024 * 1024 * 1024;

constexpr int kRowsPerRead = 16;

// A progressive file whose scan count passes this is refused. Every scan of a
// progressive file passes over the whole picture, so a file of thousands of
// tiny scans costs minutes for a picture of a few megapixels. Encoders write
// far fewer: libjpeg's standard progression has 10 scans (6 for grey),
// mozjpeg's searched ones and Photoshop's stay within a few dozen, and
// libjpeg-turbo's own tools and fuzzers draw the line at 100 to 500. 100
// leaves real files room several times over and stops a hostile one early.
constexpr int kMaxScans = 100;

// Bytes read from a file at a time.
constexpr std::size_t kReadPiece = std::size_t(256) << 10;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) {
    ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(err->jump, 1);
}
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

jpeg_error_mgr *InstallErrorManager(ErrorManager &err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOnError;
    err.pub.emit_message = IgnoreMessage;
    err.pub.output_message = IgnoreOutput;
    return &err.pub;
}

[[noreturn]] void ThrowJpegError(int code) { throw EJPEG(code); }

// ---- decoding ----

struct HeaderInfo {
    int width = 0;
    int height = 0;
    int components = 0;
};

struct DecodeJob {
    const std::uint8_t *data;  // the file in memory, or
    std::size_t size;
    const ReadableFile *file;  // the file read in pieces
    TBitmap *target;  // nullptr: header only
    bool quantizeColour;
    HeaderInfo header;
    int errorCode;
};

// The library writes its samples straight into the picture rows (a row holds
// 4 bytes a pixel, as much as any output needs). RGB comes in libjpeg-turbo's
// R, G, B, X layout, which is 0xXXBBGGRR in memory: only the X byte, which
// the library sets to 0xFF, needs clearing.
void ClearFourthByte(TColor *row, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) row[x] &= 0x00FFFFFFu;
}

// Quantised output is one index a pixel; widened in place from the last
// pixel back so nothing is overwritten before it is read.

void WidenIndexes(TColor *row, JDIMENSION width, const TColor *colours) {
    const JSAMPLE *src = reinterpret_cast<const JSAMPLE *>(row);
    for (JDIMENSION x = width; x-- > 0;) row[x] = colours[src[x]];
}

// Four components fill the row exactly, so the conversion runs forwards.
// Adobe's files store the inks inverted (255 = no ink).
void ConvertCmyk(TColor *row, JDIMENSION width, bool inverted) {
    const JSAMPLE *src = reinterpret_cast<const JSAMPLE *>(row);
    for (JDIMENSION x = 0; x < width; ++x) {
        const JSAMPLE *s = src + 4 * x;
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        row[x] = TColor((c * k + 127) / 255) | (TColor((m * k + 127) / 255) << 8) |
                 (TColor((y * k + 127) / 255) << 16);
    }
}

// The quantiser's colour map as picture colours: grey for one component.
void ColourMapToColours(const j_decompress_ptr cinfo, TColor *colours) {
    for (int i = 0; i < cinfo->actual_number_of_colors; ++i) {
        if (cinfo->out_color_components == 1) {
            TColor g = cinfo->colormap[0][i];
            colours[i] = g | (g << 8) | (g << 16);
        } else {
            colours[i] = TColor(cinfo->colormap[0][i]) | (TColor(cinfo->colormap[1][i]) << 8) |
                         (TColor(cinfo->colormap[2][i]) << 16);
        }
    }
}

void DecodeRows(j_decompress_ptr cinfo, TBitmap &target) {
    TColor colours[256] = {};
    if (cinfo->quantize_colors) ColourMapToColours(cinfo, colours);
    const bool inverted = cinfo->saw_Adobe_marker;
    JSAMPROW rows[kRowsPerRead];
    const int populateStep = std::max(target.RowsToPopulateAtOnce(), int(kRowsPerRead));
    int populated = 0;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        JDIMENSION count = cinfo->output_height - first;
        if (count > kRowsPerRead) count = kRowsPerRead;
        if (int(first + count) > populated) {
            target.PopulateRows(populated, populated + populateStep);
            populated += populateStep;
        }
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = reinterpret_cast<JSAMPROW>(target.ScanLine(int(first + i)));
        JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
        for (JDIMENSION i = 0; i < got; ++i) {
            TColor *row = target.ScanLine(int(first + i));
            if (cinfo->quantize_colors)
                WidenIndexes(row, cinfo->output_width, colours);
            else if (cinfo->out_color_space == JCS_CMYK)
                ConvertCmyk(row, cinfo->output_width, inverted);
            else
                ClearFourthByte(row, cinfo->output_width);
        }
    }
}

void SetDecodeParameters(j_decompress_ptr cinfo, bool quantizeColour) {
    cinfo->do_block_smoothing = TRUE;
    cinfo->buffered_image = FALSE;
    const bool grey = cinfo->out_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    // The two-pass quantiser takes three components only; four-component
    // files are converted to RGB by us and are not quantised.
    if (grey || (quantizeColour && !cmyk)) {
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = TJPEGImage::QuantizedColors;
    } else if (cinfo->out_color_space == JCS_RGB) {
        // The same RGB samples as the library's default output, laid out four
        // bytes a pixel so they land in the picture's rows without a copy.
        cinfo->out_color_space = JCS_EXT_RGBX;
    }
}

// A source reading the file in pieces. The library sees the same bytes as
// from the file in memory: the file's bytes, then an end-of-image marker for
// as long as it asks for more (a file that ends early still decodes).
struct FileSource {
    jpeg_source_mgr pub;
    const ReadableFile *file;
    std::uint8_t *buffer;
    std::uint64_t offset;
    bool startOfFile;
};

void InitFileSource(j_decompress_ptr cinfo) {
    FileSource *src = reinterpret_cast<FileSource *>(cinfo->src);
    src->offset = 0;
    src->startOfFile = true;
}

boolean FillFileBuffer(j_decompress_ptr cinfo) {
    FileSource *src = reinterpret_cast<FileSource *>(cinfo->src);
    std::int64_t n = src->file->TryReadAt(src->offset, src->buffer, kReadPiece);
    if (n < 0) ERREXIT(cinfo, JERR_FILE_READ);
    if (n == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        src->offset += std::uint64_t(n);
    }
    src->startOfFile = false;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void SkipFileData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillFileBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= std::size_t(count);
}

void TermFileSource(j_decompress_ptr) {}

// The read buffer, reused by every decode (one thread decodes).
std::uint8_t *ReadBuffer() {
    static const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadPiece]);
    return buffer.get();
}

void UseFileSource(j_decompress_ptr cinfo, FileSource &src, const ReadableFile &file) {
    src.pub.init_source = InitFileSource;
    src.pub.fill_input_buffer = FillFileBuffer;
    src.pub.skip_input_data = SkipFileData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermFileSource;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
    src.file = &file;
    src.buffer = ReadBuffer();
    cinfo->src = &src.pub;
}

// Called by the library before each piece of work on the input; stops a file
// of too many scans.
void LimitScans(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) ERREXIT4(cinfo, JERR_BAD_PROGRESSION, 0, 0, 0, 0);
}

// What the library works on during one decode. It lives in the caller of
// the function that calls setjmp, so nothing of it is a local variable of
// that function, whose locals are indeterminate after the long jump.
struct DecodeObjects {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    FileSource source;
    jpeg_progress_mgr progress{};
};

// Drives the library; returns false with job->errorCode on a fatal error.
bool DecodeWith(DecodeJob *job, DecodeObjects &objects) {
    jpeg_decompress_struct &cinfo = objects.cinfo;
    ErrorManager &err = objects.err;
    FileSource &source = objects.source;
    jpeg_progress_mgr &progress = objects.progress;
    cinfo.err = InstallErrorManager(err);
    if (setjmp(err.jump)) {
        job->errorCode = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    progress.progress_monitor = LimitScans;
    cinfo.progress = &progress;
    if (job->file)
        UseFileSource(&cinfo, source, *job->file);
    else
        jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&cinfo, TRUE);
    job->header.width = int(cinfo.image_width);
    job->header.height = int(cinfo.image_height);
    job->header.components = cinfo.num_components;
    if (cinfo.out_color_space != JCS_GRAYSCALE && cinfo.out_color_space != JCS_RGB &&
        cinfo.out_color_space != JCS_CMYK)
        ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    if (job->target) {
        SetDecodeParameters(&cinfo, job->quantizeColour);
        jpeg_start_decompress(&cinfo);
        DecodeRows(&cinfo, *job->target);
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool RunDecode(DecodeJob *job) {
    DecodeObjects objects;
    return DecodeWith(job, objects);
}

// ---- encoding ----

// A destination that grows a std::vector; the encoder's output lands in it
// directly. Allocation failures become the library's out-of-memory error.
struct VectorDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t> *bytes;
    std::size_t initialSize;
};

bool Grow(std::vector<std::uint8_t> &bytes, std::size_t size) {
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void InitDestination(j_compress_ptr cinfo) {
    VectorDestination *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    if (!Grow(*dest->bytes, dest->initialSize)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->bytes->data();
    dest->pub.free_in_buffer = dest->bytes->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    VectorDestination *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    const std::size_t used = dest->bytes->size();
    if (!Grow(*dest->bytes, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->bytes->data() + used;
    dest->pub.free_in_buffer = dest->bytes->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    VectorDestination *dest = reinterpret_cast<VectorDestination *>(cinfo->dest);
    dest->bytes->resize(dest->bytes->size() - dest->pub.free_in_buffer);
}

// A destination on the file being saved: the encoder's output goes through
// the writer's buffer into the file. A failed write stops the encoder with
// JERR_FILE_WRITE, which the caller turns into the writer's own error.
struct FileDestination {
    jpeg_destination_mgr pub;
    SafeFileWriter *writer;
};

void InitFileDestination(j_compress_ptr cinfo) {
    FileDestination *dest = reinterpret_cast<FileDestination *>(cinfo->dest);
    dest->pub.next_output_byte = dest->writer->Buffer();
    dest->pub.free_in_buffer = SafeFileWriter::BufferSize;
}

boolean EmptyFileBuffer(j_compress_ptr cinfo) {
    // The library hands over the whole buffer, whatever free_in_buffer says.
    FileDestination *dest = reinterpret_cast<FileDestination *>(cinfo->dest);
    if (!dest->writer->WriteBuffer(SafeFileWriter::BufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
    InitFileDestination(cinfo);
    return TRUE;
}

void TermFileDestination(j_compress_ptr cinfo) {
    FileDestination *dest = reinterpret_cast<FileDestination *>(cinfo->dest);
    if (!dest->writer->WriteBuffer(SafeFileWriter::BufferSize - dest->pub.free_in_buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct EncodeJob {
    const TBitmap *source;
    std::vector<std::uint8_t> *bytes;  // into memory, or
    SafeFileWriter *writer;            // into the file being saved
    int errorCode;
};

// What the library works on during one encode, kept out of the function
// that calls setjmp for the same reason as DecodeObjects.
struct EncodeObjects {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    VectorDestination dest;
    FileDestination fileDest;
};

bool EncodeWith(EncodeJob *job, EncodeObjects &objects) {
    jpeg_compress_struct &cinfo = objects.cinfo;
    ErrorManager &err = objects.err;
    VectorDestination &dest = objects.dest;
    FileDestination &fileDest = objects.fileDest;
    cinfo.err = InstallErrorManager(err);
    if (setjmp(err.jump)) {
        job->errorCode = err.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    const int width = job->source->Width(), height = job->source->Height();
    if (job->writer) {
        fileDest.pub.init_destination = InitFileDestination;
        fileDest.pub.empty_output_buffer = EmptyFileBuffer;
        fileDest.pub.term_destination = TermFileDestination;
        fileDest.writer = job->writer;
        cinfo.dest = &fileDest.pub;
    } else {
        dest.pub.init_destination = InitDestination;
        dest.pub.empty_output_buffer = EmptyOutputBuffer;
        dest.pub.term_destination = TermDestination;
        dest.bytes = job->bytes;
        dest.initialSize = 65536 + std::size_t(width) * std::size_t(height) / 4;
        cinfo.dest = &dest.pub;
    }

    // RGB input, read straight from the picture's rows: 0x00BBGGRR is R, G,
    // B, 0 in memory, libjpeg-turbo's RGBX layout, whose fourth byte the
    // library skips. The defaults it chooses and the file it writes are those
    // of three-component RGB input.
    static_assert(std::endian::native == std::endian::little);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, TJPEGImage::CompressionQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kRowsPerRead];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = reinterpret_cast<JSAMPROW>(const_cast<TColor *>(job->source->ScanLine(int(first + i))));
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool RunEncode(EncodeJob *job) {
    EncodeObjects objects;
    return EncodeWith(job, objects);
}

}  // namespace

void TJPEGImage::SetDisplayBitsPerPixel(int bitsPerPixel) { g_displayBitsPerPixel = bitsPerPixel; }
int TJPEGImage::DisplayBitsPerPixel() { return g_displayBitsPerPixel; }

int TJPEGImage::Width() const { return source_ ? source_->Width() : width_; }
int TJPEGImage::Height() const { return source_ ? source_->Height() : height_; }

void TJPEGImage::LoadFromFile(const std::string &fileName) {
    source_ = nullptr;
    data_.clear();
    file_.reset();
    width_ = height_ = components_ = 0;
    file_ = std::make_shared<const ReadableFile>(fileName);
    ParseHeader();
}

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    source_ = nullptr;
    file_.reset();
    data_ = std::move(bytes);
    width_ = height_ = components_ = 0;
    ParseHeader();
}

void TJPEGImage::ParseHeader() {
    DecodeJob job{data_.data(), data_.size(), file_.get(), nullptr, false, {}, 0};
    if (!RunDecode(&job)) {
        data_.clear();
        file_.reset();
        ThrowJpegError(job.errorCode);
    }
    width_ = job.header.width;
    height_ = job.header.height;
    components_ = job.header.components;
}

void TJPEGImage::DrawTo(TBitmap &target) const {
    if (source_) {
        target.Assign(*source_);
        return;
    }
    if (target.Width() != width_ || target.Height() != height_) target.SetSize(width_, height_);
    if ((data_.empty() && !file_) || target.Empty()) return;
    target.BeginOverwrite();  // the decoder stores every pixel, or the whole picture is made white
    DecodeJob job{data_.data(), data_.size(), file_.get(), &target, g_displayBitsPerPixel <= 8, {}, 0};
    if (!RunDecode(&job)) {
        std::fill(target.Data(), target.Data() + std::size_t(width_) * std::size_t(height_), clWhite);
        ThrowJpegError(job.errorCode);
    }
}

void TJPEGImage::Assign(const TBitmap &source) {
    data_.clear();
    file_.reset();
    width_ = height_ = components_ = 0;
    source_ = &source;
}

std::vector<std::uint8_t> TJPEGImage::EncodeToMemory() const {
    if (!source_) {
        if (file_) return file_->Read(0, std::size_t(file_->Size()));
        if (data_.empty()) throw Exception("Cannot encode an empty picture as JPEG");
        return data_;
    }
    if (source_->Empty()) throw Exception("Cannot encode an empty picture as JPEG");
    std::vector<std::uint8_t> bytes;
    EncodeJob job{source_, &bytes, nullptr, 0};
    if (!RunEncode(&job)) ThrowJpegError(job.errorCode);
    return bytes;
}

void TJPEGImage::SaveToFile(const std::string &fileName) const {
    if (!source_) {
        WriteFileSafely(fileName, EncodeToMemory());
        return;
    }
    if (source_->Empty()) throw Exception("Cannot encode an empty picture as JPEG");
    SafeFileWriter writer(fileName);
    EncodeJob job{source_, nullptr, &writer, 0};
    if (!RunEncode(&job)) {
        if (job.errorCode == JERR_FILE_WRITE) writer.Fail();
        ThrowJpegError(job.errorCode);
    }
    writer.Commit();
}
