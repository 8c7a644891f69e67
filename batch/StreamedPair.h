// An open of a picture window followed at once by a save of it, converting
// a JPEG to BMP or a BMP to JPEG, run as one streamed conversion when
// nothing after it can tell (no later step on that window, on the state of
// both, or taking picture memory): the new file is the same, and so are every
// step's boxes, progress and report lines, but the picture is never held
// and the window stays as it was. Where the conversion cannot stream, or it
// fails, the two steps run as usual.
#pragma once

#include <vector>

#include "batch/RunLog.h"
#include "batch/Steps.h"

// Runs steps[i] and steps[i + 1] so when they qualify, with their log
// entries; true when they ran (the caller goes on after both), false when
// the caller is to run them the usual way (nothing was done).
bool RunStreamedPair(const std::vector<Step> &steps, int i, RunLog &log);
