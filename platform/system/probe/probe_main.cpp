// kartina-probe PATH: loads the library at PATH and exits 0 when it loaded,
// 1 when it did not. A library that crashes while loading kills only this
// process, which the program reads as a failed load.
#include <dlfcn.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    return dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) ? 0 : 1;
}
