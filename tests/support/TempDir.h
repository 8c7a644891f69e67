// The temporary folder of the program fixture, which the benchmarks share.
#pragma once

#include "fixtures/TempDir.h"
