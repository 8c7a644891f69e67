// The pictures a module sees while it is checked. They follow the host's
// picture operations (the same sizes refused, new pixels white), but every
// row lies at the end of its own pages with an inaccessible page after it, so
// a read or write past the end of a row faults at once instead of landing in
// the next row. The bytes before a row's start hold a known pattern, so a
// write before the start is found when the picture is checked or destroyed.
// They also keep count of what the module creates and destroys.
//
// One set of pictures per process: the checker makes them only in the child
// that runs one procedure.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/kartina_module.h"

namespace guarded {

const KartinaPictureOps &Ops();

// A picture of the given size with the given pixels (width * height values,
// row by row), or white when pixels is null. Null when the size is refused.
KartinaPicture *Make(int32_t width, int32_t height, const uint32_t *pixels);

bool IsLive(const KartinaPicture *p);
std::vector<KartinaPicture *> Live();
int32_t Width(const KartinaPicture *p);
int32_t Height(const KartinaPicture *p);
const uint32_t *Row(const KartinaPicture *p, int32_t y);

// destroy calls on anything that was not a live picture (a second destroy, say).
int ForeignDestroys();
// Calls through the operations of a picture after it was destroyed.
int UsesAfterDestroy();

// The first row whose bytes before its start were written, of any picture
// checked so far (destroyed ones included); -1 when none.
int32_t FirstRowWrittenBeforeStart();
void CheckBeforeStart(const KartinaPicture *p);

// Where a faulting address lies relative to the rows of the live pictures,
// or that it lies in pixels given up by a resize or a destroy.
// Safe to call from a signal handler.
struct GuardHit {
    bool found = false;
    int32_t width = 0, height = 0;  // of the picture
    int32_t row = 0;
    int64_t column = 0;    // the pixel index the address belongs to (>= width: past the end)
    bool retired = false;  // instead: the pixels of a picture since resized or destroyed
};
GuardHit Locate(const void *address);

}  // namespace guarded
