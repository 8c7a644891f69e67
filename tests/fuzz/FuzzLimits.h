// Pictures larger than this are legal but make each run slow; the targets
// skip them so the fuzzer spends its time on the parsing.
#pragma once

#include <cstdint>

constexpr std::int64_t kFuzzMaxPixels = std::int64_t(1) << 20;
