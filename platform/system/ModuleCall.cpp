/*
 * Sends a message to standard error through write(), going on after partial writes.
 */
#include "platform/system/ModuleCall.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

void TellOnStandardError(const std::string &text) {
    std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    // Text that stdio still buffers goes out first, which keeps the order.
    std::fflush(stderr);
    const char *p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}
