// Starting the whole program inside a test (the program fixture, which the
// benchmarks share), and the checks the tests add to it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/TestProgram.h"

// Equal size and pixels, or where they first differ.
inline ::testing::AssertionResult SamePixels(const TBitmap &actual, const TBitmap &expected) {
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                             << expected.Width() << "x" << expected.Height();
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x)
            if (actual.Pixel(x, y) != expected.Pixel(x, y)) {
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual.Pixel(x, y) << ", expected 0x"
                     << expected.Pixel(x, y);
                return ::testing::AssertionFailure() << text.str();
            }
    return ::testing::AssertionSuccess();
}
