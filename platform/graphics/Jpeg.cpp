#include "platform/graphics/Jpeg.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/graphics/ColourProfile.h"
#include "platform/graphics/Exif.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back to the setjmp in the function that drives the library; that
// function holds no objects with destructors, so the jump skips nothing but
// the library's own C frames. The C++ exception is thrown only after the
// jump, outside the library.

namespace {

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

// ---- the markers kept from the header ----

// The EXIF, XMP, comment and ICC markers are read while the header is parsed;
// all others are skipped. A file of endless markers keeps no more than this.
constexpr std::size_t kMaxKeptMarkerBytes = std::size_t(32) << 20;

constexpr char kExifPrefix[] = "Exif\0";  // and a second NUL: 6 bytes
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kExtendedXmpPrefix[] = "http://ns.adobe.com/xmp/extension/";
constexpr char kIccPrefix[] = "ICC_PROFILE";

bool StartsWith(const std::vector<std::uint8_t> &bytes, const char *prefix, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

struct MarkerCollector {
    JpegMetadata metadata;
    std::vector<std::vector<std::uint8_t>> iccChunks;  // whole APP2 payloads
    std::size_t kept = 0;
    std::vector<std::uint8_t> reading;  // the marker being read

    void Keep(int marker, std::vector<std::uint8_t> &&bytes) {
        kept += bytes.size();
        if (marker == JPEG_COM) {
            metadata.Comments.push_back(std::move(bytes));
        } else if (marker == JPEG_APP0 + 1) {
            if (StartsWith(bytes, kExifPrefix, 6)) {
                if (metadata.Exif.empty()) metadata.Exif = std::move(bytes);
            } else if (StartsWith(bytes, kXmpPrefix, sizeof kXmpPrefix) ||
                       StartsWith(bytes, kExtendedXmpPrefix, sizeof kExtendedXmpPrefix)) {
                metadata.Xmp.push_back(std::move(bytes));
            }
        } else if (marker == JPEG_APP0 + 2 && StartsWith(bytes, kIccPrefix, sizeof kIccPrefix)) {
            iccChunks.push_back(std::move(bytes));
        }
    }

    // The profile from its chunks (12-byte name, sequence number from 1,
    // chunk count, data): empty unless every chunk is there exactly once.
    std::vector<std::uint8_t> IccProfile() const {
        constexpr std::size_t kHead = sizeof kIccPrefix + 2;
        if (iccChunks.empty()) return {};
        const std::size_t count = iccChunks.size();
        std::vector<const std::vector<std::uint8_t> *> inOrder(count, nullptr);
        for (const std::vector<std::uint8_t> &chunk : iccChunks) {
            if (chunk.size() < kHead) return {};
            const std::size_t seq = chunk[kHead - 2], total = chunk[kHead - 1];
            if (total != count || seq < 1 || seq > count || inOrder[seq - 1]) return {};
            inOrder[seq - 1] = &chunk;
        }
        std::vector<std::uint8_t> profile;
        for (const std::vector<std::uint8_t> *chunk : inOrder)
            profile.insert(profile.end(), chunk->begin() + kHead, chunk->end());
        return profile;
    }
};

// Our sources never suspend: they deliver bytes or end the decode.
void ReadMarkerBytes(j_decompress_ptr cinfo, std::uint8_t *out, std::size_t count) {
    jpeg_source_mgr *src = cinfo->src;
    while (count > 0) {
        if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);
        const std::size_t n = std::min(count, src->bytes_in_buffer);
        std::memcpy(out, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        out += n;
        count -= n;
    }
}

boolean CollectMarker(j_decompress_ptr cinfo) {
    std::uint8_t lengthBytes[2];
    ReadMarkerBytes(cinfo, lengthBytes, 2);
    const long length = long((lengthBytes[0] << 8) | lengthBytes[1]) - 2;
    if (length <= 0) return TRUE;
    MarkerCollector &collector = *static_cast<MarkerCollector *>(cinfo->client_data);
    if (collector.kept + std::size_t(length) > kMaxKeptMarkerBytes) {
        (*cinfo->src->skip_input_data)(cinfo, length);
        return TRUE;
    }
    // No C++ exception may cross the library's frames, and its jump must
    // skip no destructor nor leave a handler: the bytes are read into the
    // collector's own buffer, and errors are raised outside the handlers.
    bool outOfMemory = false;
    try {
        collector.reading.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    ReadMarkerBytes(cinfo, collector.reading.data(), collector.reading.size());
    try {
        collector.Keep(cinfo->unread_marker, std::exchange(collector.reading, {}));
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void CollectMarkers(j_decompress_ptr cinfo, MarkerCollector &collector) {
    cinfo->client_data = &collector;
    jpeg_set_marker_processor(cinfo, JPEG_COM, CollectMarker);
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, CollectMarker);
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 2, CollectMarker);
}

// ---- decoding ----

struct HeaderInfo {
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobe = false;  // an Adobe marker: four-component inks are inverted
};

struct DecodeJob {
    const std::uint8_t *data;  // the file in memory, or
    std::size_t size;
    const ReadableFile *file;  // the file read in pieces
    TBitmap *target;           // nullptr: header only
    bool quantizeColour;
    HeaderInfo header;
    int errorCode;
    MarkerCollector *markers = nullptr;          // header only: keeps the markers
    const SrgbConversion *conversion = nullptr;  // decoding: the samples go to sRGB
    BgrRowSink *bgrSink = nullptr;               // or decoding into these rows instead of target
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
        row[x] = TColor((c * k + 127) / 255) | (TColor((m * k + 127) / 255) << 8) | (TColor((y * k + 127) / 255) << 16);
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

void DecodeRows(j_decompress_ptr cinfo, TBitmap &target, ParallelRowConversion *conversion) {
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
        if (conversion) {
            if (got > 0) conversion->Submit(target.ScanLine(int(first)), std::size_t(got) * cinfo->output_width);
            continue;
        }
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

// The same samples as the RGBX output, in the B, G, R order of a bitmap
// file's rows, handed to the sink as they come.
void DecodeBgrRowsInto(j_decompress_ptr cinfo, BgrRowSink &sink) {
    JSAMPROW rows[kRowsPerRead];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = sink.Row(int(first + i));
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
        if (!sink.Filled(int(first), int(got))) ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

void SetDecodeParameters(j_decompress_ptr cinfo, bool quantizeColour, bool converting) {
    cinfo->do_block_smoothing = TRUE;
    cinfo->buffered_image = FALSE;
    // Samples for a profile's conversion come four bytes a pixel, grey ones
    // repeated into R, G and B, unquantised: the conversion makes the colours.
    if (converting) {
        if (cinfo->out_color_space != JCS_CMYK) cinfo->out_color_space = JCS_EXT_RGBX;
        return;
    }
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
    std::optional<ParallelRowConversion> conversion;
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
        if (objects.conversion) objects.conversion->Finish();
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
    if (job->markers) CollectMarkers(&cinfo, *job->markers);
    jpeg_read_header(&cinfo, TRUE);
    job->header.width = int(cinfo.image_width);
    job->header.height = int(cinfo.image_height);
    job->header.components = cinfo.num_components;
    job->header.adobe = cinfo.saw_Adobe_marker;
    if (cinfo.out_color_space != JCS_GRAYSCALE && cinfo.out_color_space != JCS_RGB && cinfo.out_color_space != JCS_CMYK)
        ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    if (job->bgrSink) {
        if (cinfo.out_color_space != JCS_RGB) ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
        SetDecodeParameters(&cinfo, false, false);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        DecodeBgrRowsInto(&cinfo, *job->bgrSink);
        jpeg_finish_decompress(&cinfo);
    } else if (job->target) {
        SetDecodeParameters(&cinfo, job->quantizeColour, job->conversion != nullptr);
        jpeg_start_decompress(&cinfo);
        if (job->conversion)
            objects.conversion.emplace(*job->conversion, std::size_t(cinfo.output_width) * cinfo.output_height);
        DecodeRows(&cinfo, *job->target, objects.conversion ? &*objects.conversion : nullptr);
        if (objects.conversion) objects.conversion->Finish();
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
    const TBitmap *source;             // the picture, or
    std::vector<std::uint8_t> *bytes;  // into memory, or
    SafeFileWriter *writer;            // into the file being saved
    int errorCode;
    const JpegMetadata *metadata;       // written after the JFIF marker; may be empty
    BgrRowSource *bgrSource = nullptr;  // these rows instead of source's
    int width = 0, height = 0;          // of bgrSource's picture
};

// Row pointers for the next count rows from first: the picture's own rows
// (R, G, B, X in memory) or the source's B, G, R rows; null when the source
// stopped.
bool NextInputRows(const EncodeJob &job, JDIMENSION first, JDIMENSION count, JSAMPROW *rows) {
    for (JDIMENSION i = 0; i < count; ++i) {
        const int y = int(first + i);
        const void *row = job.bgrSource ? static_cast<const void *>(job.bgrSource->Row(y))
                                        : static_cast<const void *>(job.source->ScanLine(y));
        if (!row) return false;
        rows[i] = static_cast<JSAMPROW>(const_cast<void *>(row));
    }
    return true;
}

// Markers to write, prepared before the library runs (it may jump out).
struct PreparedMarkers {
    std::vector<std::uint8_t> exif;
    std::vector<std::vector<std::uint8_t>> xmp;
};

void WriteMarkers(j_compress_ptr cinfo, const JpegMetadata &metadata, const PreparedMarkers &prepared) {
    if (!prepared.exif.empty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, prepared.exif.data(), unsigned(prepared.exif.size()));
    for (const std::vector<std::uint8_t> &packet : prepared.xmp)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, packet.data(), unsigned(packet.size()));
    for (const std::vector<std::uint8_t> &comment : metadata.Comments)
        jpeg_write_marker(cinfo, JPEG_COM, comment.data(), unsigned(comment.size()));
}

// What the library works on during one encode, kept out of the function
// that calls setjmp for the same reason as DecodeObjects.
struct EncodeObjects {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    VectorDestination dest;
    FileDestination fileDest;
    PreparedMarkers markers;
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
    const int width = job->bgrSource ? job->width : job->source->Width();
    const int height = job->bgrSource ? job->height : job->source->Height();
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
    // of three-component RGB input, as they are for B, G, R rows.
    static_assert(std::endian::native == std::endian::little);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = job->bgrSource ? 3 : 4;
    cinfo.in_color_space = job->bgrSource ? JCS_EXT_BGR : JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, TJPEGImage::CompressionQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (job->metadata) WriteMarkers(&cinfo, *job->metadata, objects.markers);
    JSAMPROW rows[kRowsPerRead];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, cinfo.image_height - first);
        if (!NextInputRows(*job, first, count, rows)) ERREXIT(&cinfo, JERR_FILE_READ);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The picture is written upright, so the EXIF and XMP say so.
bool RunEncode(EncodeJob *job) {
    EncodeObjects objects;
    if (job->metadata) {
        objects.markers.exif = ExifForUprightPicture(job->metadata->Exif);
        for (const std::vector<std::uint8_t> &packet : job->metadata->Xmp)
            objects.markers.xmp.push_back(XmpForUprightPicture(packet));
    }
    return EncodeWith(job, objects);
}

// ---- orientation ----

bool SwapsSides(int orientation) { return orientation >= 5; }

// Where the stored pixel (x, y) of a w x h picture goes in the upright one,
// for EXIF orientations 2 to 8 (mirror, turn 180, flip, transpose, turn 90
// clockwise, transverse, turn 90 anticlockwise).
struct UprightMap {
    int orientation, w, h;
    void operator()(int x, int y, int &ux, int &uy) const {
        switch (orientation) {
            case 2:
                ux = w - 1 - x;
                uy = y;
                break;
            case 3:
                ux = w - 1 - x;
                uy = h - 1 - y;
                break;
            case 4:
                ux = x;
                uy = h - 1 - y;
                break;
            case 5:
                ux = y;
                uy = x;
                break;
            case 6:
                ux = h - 1 - y;
                uy = x;
                break;
            case 7:
                ux = h - 1 - y;
                uy = w - 1 - x;
                break;
            case 8:
                ux = y;
                uy = w - 1 - x;
                break;
            default:
                ux = x;
                uy = y;
                break;
        }
    }
};

// In tiles, so the turned rows are written a cache line at a time.
void TurnUpright(const TBitmap &stored, int orientation, TBitmap &upright) {
    constexpr int kTile = 64;
    const int w = stored.Width(), h = stored.Height();
    const UprightMap map{orientation, w, h};
    TColor *out = upright.BeginOverwrite();
    upright.PopulateRows(0, upright.Height());
    const std::size_t stride = std::size_t(upright.Width());
    for (int ty = 0; ty < h; ty += kTile)
        for (int tx = 0; tx < w; tx += kTile)
            for (int y = ty; y < std::min(h, ty + kTile); ++y) {
                const TColor *row = stored.ScanLine(y);
                for (int x = tx; x < std::min(w, tx + kTile); ++x) {
                    int ux, uy;
                    map(x, y, ux, uy);
                    out[std::size_t(uy) * stride + std::size_t(ux)] = row[x];
                }
            }
}

SampleLayout LayoutFor(int components, bool adobe) {
    if (components == 1) return SampleLayout::GreyX;
    if (components == 3) return SampleLayout::Rgbx;
    return adobe ? SampleLayout::InvertedCmyk : SampleLayout::Cmyk;
}

}  // namespace

int TJPEGImage::Width() const {
    if (source_) return source_->Width();
    return SwapsSides(orientation_) ? height_ : width_;
}
int TJPEGImage::Height() const {
    if (source_) return source_->Height();
    return SwapsSides(orientation_) ? width_ : height_;
}

void TJPEGImage::LoadFromFile(const std::string &fileName) {
    source_ = nullptr;
    data_.clear();
    file_.reset();
    Forget();
    file_ = std::make_shared<const ReadableFile>(fileName);
    ParseHeader();
}

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    source_ = nullptr;
    file_.reset();
    Forget();
    data_ = std::move(bytes);
    ParseHeader();
}

void TJPEGImage::Forget() {
    width_ = height_ = components_ = 0;
    orientation_ = 1;
    conversion_.reset();
    metadata_ = JpegMetadata();
}

void TJPEGImage::ParseHeader() {
    MarkerCollector markers;
    DecodeJob job{data_.data(), data_.size(), file_.get(), nullptr, false, {}, 0};
    job.markers = &markers;
    if (!RunDecode(&job)) {
        data_.clear();
        file_.reset();
        ThrowJpegError(job.errorCode);
    }
    width_ = job.header.width;
    height_ = job.header.height;
    components_ = job.header.components;
    metadata_ = std::move(markers.metadata);
    orientation_ = ExifOrientation(metadata_.Exif);
    conversion_ = SrgbConversion::Make(markers.IccProfile(), LayoutFor(components_, job.header.adobe));
}

void TJPEGImage::Decode(TBitmap &target) const {
    DecodeJob job{data_.data(), data_.size(), file_.get(), &target, displayBitsPerPixel_ <= 8, {}, 0};
    job.conversion = conversion_.get();
    if (!RunDecode(&job)) ThrowJpegError(job.errorCode);
}

void TJPEGImage::DrawTo(TBitmap &target) const {
    if (source_) {
        target.Assign(*source_);
        return;
    }
    if (target.Width() != Width() || target.Height() != Height()) target.SetSize(Width(), Height());
    if ((data_.empty() && !file_) || target.Empty()) return;
    try {
        if (orientation_ == 1) {
            target.BeginOverwrite();  // the decoder stores every pixel, or the whole picture is made white
            Decode(target);
        } else {
            TBitmap stored(width_, height_);
            stored.BeginOverwrite();
            Decode(stored);
            TurnUpright(stored, orientation_, target);
        }
    } catch (const EJPEG &) {
        std::fill(target.Data(), target.Data() + std::size_t(width_) * std::size_t(height_), clWhite);
        throw;
    }
}

bool TJPEGImage::DecodesAsBgrRows() const {
    return !source_ && (file_ || !data_.empty()) && components_ == 3 && orientation_ == 1 && !conversion_ &&
           displayBitsPerPixel_ > 8;
}

bool TJPEGImage::DecodeBgrRows(BgrRowSink &sink) const {
    if (!DecodesAsBgrRows()) return false;
    DecodeJob job{data_.data(), data_.size(), file_.get(), nullptr, false, {}, 0};
    job.bgrSink = &sink;
    return RunDecode(&job);
}

bool TJPEGImage::EncodeBgrRows(int width, int height, BgrRowSource &source, SafeFileWriter &writer) {
    if (width <= 0 || height <= 0) return false;
    const JpegMetadata none;
    EncodeJob job{nullptr, nullptr, &writer, 0, &none};
    job.bgrSource = &source;
    job.width = width;
    job.height = height;
    return RunEncode(&job);
}

void TJPEGImage::Assign(const TBitmap &source) {
    data_.clear();
    file_.reset();
    Forget();
    source_ = &source;
}

void TJPEGImage::SetMetadata(const JpegMetadata &metadata) { metadata_ = metadata; }

std::vector<std::uint8_t> TJPEGImage::EncodeToMemory() const {
    if (!source_) {
        if (file_) return file_->Read(0, std::size_t(file_->Size()));
        if (data_.empty()) throw Exception("Cannot encode an empty picture as JPEG");
        return data_;
    }
    if (source_->Empty()) throw Exception("Cannot encode an empty picture as JPEG");
    std::vector<std::uint8_t> bytes;
    EncodeJob job{source_, &bytes, nullptr, 0, &metadata_};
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
    EncodeJob job{source_, nullptr, &writer, 0, &metadata_};
    if (!RunEncode(&job)) {
        if (job.errorCode == JERR_FILE_WRITE) writer.Fail();
        ThrowJpegError(job.errorCode);
    }
    writer.Commit();
}
