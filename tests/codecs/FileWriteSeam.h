// The tests' side of the file-write seam (platform/system/Files.h): this
// binary's definitions of the seam's functions call what the test in hand
// set here. Each test that sets one puts it back.
#pragma once

#include <cstdint>
#include <string>

using FileWriteFaultHook = bool (*)(const std::string &temporaryPath);
using FileWriteProgressHook = void (*)(std::uint64_t written);

// nullptr: saves are not failed / not watched.
void SetFileWriteFaultForTesting(FileWriteFaultHook hook);
void SetFileWriteProgressForTesting(FileWriteProgressHook hook);
// false: saves use a named temporary file even where it could be unnamed.
void SetUnnamedTemporaryFilesForTesting(bool allowed);
