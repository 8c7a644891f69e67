/* The helper of bench/first-window --photo.
 *
 *   first-paint photo FILE.ppm WIDTH HEIGHT
 *       Writes a photo-like picture (shading, edges and grain around one
 *       colour that nothing else on the screen has) as a binary PPM.
 *   first-paint time X,Y [X,Y...] -- COMMAND [ARGS...]
 *       Starts COMMAND and prints the milliseconds from its start until the
 *       screen of $DISPLAY shows the photo's colour at every point given
 *       (read straight from the root window, about every 2 ms); then ends
 *       COMMAND with SIGTERM and waits for it. It starts COMMAND once no
 *       point shows the colour (the window of a program timed before may
 *       take a moment to go). Status 1 when the photo has not shown after
 *       60 s or COMMAND ended first.
 */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>

/* The photo's colour and how far a pixel on the screen may lie from it. */
enum { kRed = 205, kGreen = 62, kBlue = 150, kTolerance = 45 };

static int Photo(const char *path, long width, long height) {
    FILE *out = fopen(path, "wb");
    if (!out) return 1;
    fprintf(out, "P6\n%ld %ld\n255\n", width, height);
    unsigned char *row = malloc((size_t)width * 3);
    if (!row) return 1;
    uint32_t seed = 12345;
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int grain = (int)(seed >> 28) - 8;
            int edge = ((x / 700 + y / 500) & 1) ? 12 : -12;
            int shade = (int)(20 * x / width) - (int)(16 * y / height);
            row[3 * x] = (unsigned char)(kRed + shade + edge + grain);
            row[3 * x + 1] = (unsigned char)(kGreen + grain - edge / 2);
            row[3 * x + 2] = (unsigned char)(kBlue - shade + grain);
        }
        fwrite(row, 3, (size_t)width, out);
    }
    free(row);
    return fclose(out) != 0;
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int Near(int a, int b) { return abs(a - b) <= kTolerance; }

/* Whether the root window shows the photo's colour at (x, y). */
static int ShowsPhoto(xcb_connection_t *c, xcb_window_t root, int x, int y) {
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, (int16_t)x, (int16_t)y, 1, 1, ~0u);
    xcb_get_image_reply_t *reply = xcb_get_image_reply(c, cookie, NULL);
    if (!reply) return 0;
    const uint8_t *p = xcb_get_image_data(reply);
    int shows = xcb_get_image_data_length(reply) >= 3 && Near(p[2], kRed) && Near(p[1], kGreen) && Near(p[0], kBlue);
    free(reply);
    return shows;
}

static int Time(int argc, char **argv) {
    int points[16][2], n = 0, i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0 && n < 16; ++i, ++n)
        if (sscanf(argv[i], "%d,%d", &points[n][0], &points[n][1]) != 2) return 2;
    if (i >= argc - 1 || n == 0) return 2;
    char **command = argv + i + 1;
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "first-paint: no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    /* The window of the program timed before may still be on the screen. */
    for (double since = Now(); Now() - since < 10000;) {
        int any = 0;
        for (int k = 0; k < n && !any; ++k) any = ShowsPhoto(c, root, points[k][0], points[k][1]);
        if (!any) break;
        usleep(2000);
    }
    const double start = Now();
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int status = 1;
    for (;;) {
        int all = 1;
        for (int k = 0; k < n && all; ++k) all = ShowsPhoto(c, root, points[k][0], points[k][1]);
        if (all) {
            printf("%.1f\n", Now() - start);
            status = 0;
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "first-paint: %s ended before the photo showed\n", command[0]);
            xcb_disconnect(c);
            return 1;
        }
        if (Now() - start > 60000) {
            fprintf(stderr, "first-paint: %s showed no photo in 60 s\n", command[0]);
            break;
        }
        usleep(2000);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    xcb_disconnect(c);
    return status;
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "photo") == 0) return Photo(argv[2], atol(argv[3]), atol(argv[4]));
    if (argc >= 5 && strcmp(argv[1], "time") == 0) return Time(argc, argv);
    fprintf(stderr, "usage: first-paint photo FILE.ppm WIDTH HEIGHT\n"
                    "       first-paint time X,Y [X,Y...] -- COMMAND [ARGS...]\n");
    return 2;
}
