// The tests reach the program fixture, which the benchmarks share, through
// their own support folder.
#pragma once

#include "fixtures/TestProgram.h"
