// What a desktop user expects of the windows beyond their buttons: every
// control says what it is (tooltip and accessible name), the keyboard opens,
// saves and undoes, a file dropped onto a picture window opens into it, and
// the files named on the command line open once the program runs. Each goes
// through the strip's own buttons, so it does exactly what a click does.
#pragma once

#include <string>
#include <vector>

// Tooltips, accessible names, shortcuts and drops for the three windows.
void AddDesktopConveniences();

// Opens the file into picture window 1 or 2 with that window's open button,
// the file taken as chosen in the open dialog.
void OpenFileIntoWindow(int window, const std::string &path);

// Closing the program (the strip's close button, Ctrl+Q, the window manager)
// while a picture has changes never saved asks first. The program asks; the
// batch tool, which creates the same windows, never does.
void AskBeforeEndingWithUnsavedChanges();

// Opens files[0] into picture window 1 and files[1] into window 2 once the
// message loop runs; then one box names every file in notOpened (those
// beyond the two windows), each on its own line.
void OpenFilesOnceStarted(const std::vector<std::string> &files, const std::vector<std::string> &notOpened = {});
