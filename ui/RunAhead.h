// The next function run on a picture window prepared while the program waits
// for the user: after an open, a run, an undo or a mix, the copy that run
// will work on (core/RunCopy.h) is made in small steps, each one turn of the
// event loop, so the windows answer at once between them.
#pragma once

// Nothing is prepared unless the windows were made with
// ProgramOptions::copyAhead.
// From now on the prepared copy is of this window's picture (1 or 2).
void PrepareRunAhead(int window);
// No step runs while a function run or a mix is under way (they change the
// picture, and their own waits let the event loop turn): the hold lasts as
// long as the object, and the steps go on after it.
class RunAheadHold {
public:
    RunAheadHold();
    ~RunAheadHold();
    RunAheadHold(const RunAheadHold &) = delete;
    RunAheadHold &operator=(const RunAheadHold &) = delete;
};
