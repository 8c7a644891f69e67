/* The floor for BMP to JPEG: the rows of an uncompressed 24-bit bitmap are
 * read a piece at a time, top row first, and given to libjpeg as B, G, R
 * input, quality 90, baseline, as cjpeg encodes. Nothing else: no picture
 * held, only the plain bottom-up 24-bit bitmap read. Used by bench/compare.
 *   floor-bmp-to-jpeg IN.bmp OUT.jpg */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>

enum { ROWS_PER_PIECE = 64 };

static uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void read_at(int fd, uint8_t *data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = pread(fd, data, size, offset);
        if (n <= 0) {
            fprintf(stderr, "short read\n");
            exit(1);
        }
        data += n;
        size -= (size_t)n;
        offset += n;
    }
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.bmp OUT.jpg\n", argv[0]);
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    FILE *out = fopen(argv[2], "wb");
    if (in < 0 || !out) {
        perror("open");
        return 1;
    }
    uint8_t header[54];
    read_at(in, header, sizeof header, 0);
    const size_t offset = get32(header + 10), width = get32(header + 18), height = get32(header + 22);
    if (header[28] != 24 || (int32_t)height <= 0) {
        fprintf(stderr, "not a bottom-up 24-bit bitmap\n");
        return 1;
    }
    const size_t stride = (width * 3 + 3) & ~(size_t)3;
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    uint8_t *piece = malloc(ROWS_PER_PIECE * stride);
    while (cinfo.next_scanline < height) {
        const size_t first = cinfo.next_scanline;
        const size_t count = height - first < ROWS_PER_PIECE ? height - first : ROWS_PER_PIECE;
        read_at(in, piece, count * stride, (off_t)(offset + (height - first - count) * stride));
        for (size_t i = 0; i < count; ++i) {
            JSAMPROW row = piece + (count - 1 - i) * stride;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    close(in);
    return fclose(out) == 0 ? 0 : 1;
}
