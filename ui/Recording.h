// Recording from the windows: Ctrl+Shift+R starts a recording into a file
// asked for with a save dialog, or stops the one under way; while one is
// under way the strip wears a red frame and its tooltip names the file. The
// captions stay as they are.
#pragma once

// Starts (asking for the file) or stops a recording.
void ToggleRecording();
// The strip's sign follows the recorder from now on, and the window switches
// and the picture windows' close buttons are recorded.
void ShowRecordingSign();
