// A C++ module whose one function ends its run another way than by returning:
// THROW lets a C++ exception escape, EXIT ends the process.
#include <cstdlib>
#include <stdexcept>

#include "kartina_module_util.h"

static const char *const names[] = {"Проверка исключения"};
KARTINA_NAME_TABLE(names)

static void fail(int32_t, int32_t, int32_t, int32_t, uint32_t, KartinaPicture **) {
#ifdef THROW
    throw std::runtime_error("no picture today");
#endif
#ifdef EXIT
    std::exit(3);
#endif
}

KARTINA_PROCEDURE(1, fail)
