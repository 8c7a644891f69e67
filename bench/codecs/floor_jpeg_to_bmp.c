/* The floor for JPEG to BMP: libjpeg decodes rows straight into the 24-bit
 * B, G, R layout of a bitmap's rows, and each piece of rows is written where
 * it lies in the bottom-up file as soon as it is decoded. Nothing else: no
 * picture held, no checks beyond the library's. Used by bench/compare.
 *   floor-jpeg-to-bmp IN.jpg OUT.bmp */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>

enum { ROWS_PER_PIECE = 64 };

static void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static void write_at(int fd, const uint8_t *data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n <= 0) {
            perror("pwrite");
            exit(1);
        }
        data += n;
        size -= (size_t)n;
        offset += n;
    }
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.jpg OUT.bmp\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!in || out < 0) {
        perror("open");
        return 1;
    }
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const size_t width = cinfo.output_width, height = cinfo.output_height;
    const size_t stride = (width * 3 + 3) & ~(size_t)3;
    uint8_t header[54] = {'B', 'M'};
    put32(header + 2, (uint32_t)(54 + stride * height));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, (uint32_t)width);
    put32(header + 22, (uint32_t)height);
    header[26] = 1;
    header[28] = 24;
    put32(header + 34, (uint32_t)(stride * height));
    write_at(out, header, sizeof header, 0);
    uint8_t *piece = calloc(ROWS_PER_PIECE, stride);
    while (cinfo.output_scanline < height) {
        const size_t first = cinfo.output_scanline;
        size_t count = height - first < ROWS_PER_PIECE ? height - first : ROWS_PER_PIECE;
        /* the piece holds its rows bottom-up, as the file does */
        for (size_t done = 0; done < count;) {
            JSAMPROW row = piece + (count - 1 - done) * stride;
            done += jpeg_read_scanlines(&cinfo, &row, 1);
        }
        write_at(out, piece, count * stride, (off_t)(54 + (height - first - count) * stride));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(in);
    return close(out) == 0 ? 0 : 1;
}
