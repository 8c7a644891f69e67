/*
 * Answers the file-write seam from three globals that tests set through the setters. With nothing
 * set, no save is made to fail, progress goes unreported and unnamed temporary files are allowed.
 */
#include "tests/codecs/FileWriteSeam.h"

#include "platform/system/Files.h"

namespace {
FileWriteFaultHook g_fault = nullptr;
FileWriteProgressHook g_progress = nullptr;
bool g_unnamedAllowed = true;
}  // namespace

void SetFileWriteFaultForTesting(FileWriteFaultHook hook) { g_fault = hook; }
void SetFileWriteProgressForTesting(FileWriteProgressHook hook) { g_progress = hook; }
void SetUnnamedTemporaryFilesForTesting(bool allowed) { g_unnamedAllowed = allowed; }

bool file_write_seam::FailBeforeRename(const std::string &temporaryPath) { return g_fault && g_fault(temporaryPath); }
void file_write_seam::PieceWritten(std::uint64_t written) {
    if (g_progress) g_progress(written);
}
bool file_write_seam::UnnamedTemporaryFilesAllowed() { return g_unnamedAllowed; }
