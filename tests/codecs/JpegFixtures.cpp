/*
 * Provides the shared picture and the two libjpeg readers that the codec tests measure against.
 * The picture is computed from its size alone, so separate calls give identical samples. Both
 * readers use libjpeg's standard error manager, which ends the process on a fatal error, so they
 * are meant for streams whose header is valid.
 */
#include "tests/codecs/JpegFixtures.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

std::vector<std::uint8_t> PhotoLikeRgb(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    // A fixed seed and unsigned arithmetic that wraps at 32 bits make the texture repeatable.
    std::uint32_t noise = 12345;
    std::uint8_t *p = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, shifted to -8 to 7.
            int n = int(noise >> 28) - 8;
            double fx = double(x) / width, fy = double(y) / height;
            double wave = std::sin(fx * 12.0 + fy * 5.0) * 40.0;
            // Limits the value before the cast, because converting a double outside the byte's
            // range is undefined. Red can come close to 60 + 150 + 40 + 7 = 257.
            auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            *p++ = clamp(60 + 150 * fx + wave + n);
            *p++ = clamp(90 + 100 * fy - wave * 0.5 + n);
            *p++ = clamp(200 - 120 * fx * fy + wave * 0.3 + n);
        }
    return rgb;
}

JpegHeader InspectJpeg(const std::vector<std::uint8_t> &bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    JpegHeader h;
    h.width = int(cinfo.image_width);
    h.height = int(cinfo.image_height);
    h.components = cinfo.num_components;
    h.colorSpace = cinfo.jpeg_color_space;
    h.progressive = cinfo.progressive_mode;
    h.arithmetic = cinfo.arith_code;
    h.jfif = cinfo.saw_JFIF_marker;
    h.jfifMajor = cinfo.JFIF_major_version;
    h.jfifMinor = cinfo.JFIF_minor_version;
    h.densityUnit = cinfo.density_unit;
    h.xDensity = cinfo.X_density;
    h.yDensity = cinfo.Y_density;
    // The arrays in JpegHeader hold three entries, so the fourth component of a CMYK file is left
    // out.
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        h.hSampling[c] = cinfo.comp_info[c].h_samp_factor;
        h.vSampling[c] = cinfo.comp_info[c].v_samp_factor;
    }
    h.restartInterval = cinfo.restart_interval;
    // Frees comp_info too, so the sampling factors have to be copied before this.
    jpeg_destroy_decompress(&cinfo);
    // In coded data FF is followed by 00 or a restart marker, so image data cannot be mistaken for
    // FF C0.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) h.baselineMarker = true;
    return h;
}

std::vector<std::uint32_t> DecodeWithLibjpeg(const std::vector<std::uint8_t> &bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    // The default would print each warning to stderr. When the data run out, libjpeg warns,
    // supplies an end marker and goes on, which is what the cut files rely on.
    err.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.do_block_smoothing = TRUE;
    jpeg_start_decompress(&cinfo);
    // The output size and component count are set by jpeg_start_decompress, so the row cannot be
    // allocated earlier.
    std::vector<JSAMPLE> row(std::size_t(cinfo.output_width) * cinfo.output_components);
    std::vector<std::uint32_t> pixels;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        // Takes three samples a pixel, so the input must be a file that libjpeg decodes to RGB.
        // Red goes in the low byte: 255, 0, 0 becomes 0x000000FF.
        for (std::size_t x = 0; x < cinfo.output_width; ++x)
            pixels.push_back(row[3 * x] | row[3 * x + 1] << 8 | std::uint32_t(row[3 * x + 2]) << 16);
    }
    // Must follow the last row; finishing earlier is a fatal error in libjpeg.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}
