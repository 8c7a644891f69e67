/* kartina-probe PATH: loads the library at PATH and reports on descriptor 3,
   which the program gives it as a pipe: "loaded" once the load has returned,
   or "error: " and the loader's message. A library whose start-up code
   crashes, hangs or ends the process therefore never writes "loaded", and
   only this process is lost. Written in C so that starting it loads nothing
   but the C library: the program starts one for every module it finds. */
#include <dlfcn.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

enum { kReportFd = 3 };

static void Report(const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(kReportFd, text, left);
        if (n <= 0) return;
        text += n;
        left -= (size_t)n;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    /* A crash of the library's start-up code is expected here: no core file. */
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
        const char *message = dlerror();
        Report("error: ");
        Report(message ? message : "the loader refused it");
        Report("\n");
        _exit(1);
    }
    Report("loaded\n");
    /* The library's own clean-up code does not run: only the load counts. */
    _exit(0);
}
