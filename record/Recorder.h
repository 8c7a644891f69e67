// The recorder: while a recording is under way, each action of the user is
// written to the recording file as it happens, one kartina-batch step a line
// in the words that `kartina-batch --steps-from` reads, so the batch tool
// replays the session on the same windows with the same handlers. Every line
// goes to the file with its own write, so a program that ends abruptly loses
// no recorded step. The window handlers call in here after the action has
// been accepted (a dialog confirmed, a press not ignored).
#pragma once

#include <functional>
#include <string>

#include "core/ProgramOptions.h"
#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

bool IsRecording();
const std::string &RecordingFile();
// Starts a recording into path (replacing the file), whose first line is a
// comment saying how to replay it, with the options of the run the replay
// needs besides the steps (its --modules); false with the reason when the
// file cannot be written. A recording under way is stopped first.
bool StartRecording(const std::string &path, const ProgramOptions &options, std::string &reason);
void StopRecording();
// Runs after a recording starts or stops (also when a failed write stops it).
void SetRecordingChanged(std::function<void()> changed);

// The steps; each does nothing while no recording is under way.
void RecordOpen(int window, const std::string &file);
void RecordSave(int window, const std::string &file);
// The left button released in a window after a press at (startX, startY): a
// drag, or a click when both are at one point.
void RecordSelection(int window, int startX, int startY, int x, int y);
// A press that does its work at once: a colour pick, an overlay mix.
void RecordPress(int window, TMouseButton button, int x, int y);
void RecordColor(TColor color);
// An apply; the function's name goes before it when it differs from the
// last one recorded.
void RecordApply(int window, const std::string &function);
void RecordUndo();
void RecordTransparency(int percent);
void RecordKey(bool on);
void RecordOverlay(bool on);
// A picture window shown or hidden by the user: its switch, its close button.
void RecordWindow(int window, bool shown);
void RecordReload();
