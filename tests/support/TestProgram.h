// Starting the whole program inside a test: its three windows on Qt's
// offscreen platform, with every modal box and dialog answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/graphics/Graphics.h"
#include "tests/support/TempDir.h"

// Records every box and answers it; file and colour dialogs take their
// answers from queues the test fills (an empty queue cancels).
class RecordingResponder : public ModalResponder {
public:
    std::vector<ModalBox> boxes;
    std::deque<std::optional<FileDialogAnswer>> fileAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::deque<std::optional<TColor>> colorAnswers;
    std::vector<TColor> colorRequests;
    std::deque<TModalResult> boxAnswers;  // empty: the first button
    // Runs while a box is open (to check state at that moment).
    std::function<void(const ModalBox &)> onBox;

    TModalResult Box(const ModalBox &box) override;
    std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest &request) override;
    std::optional<TColor> ColorDialog(TColor initial) override;

    std::vector<std::string> Texts() const;
};

// Copies the named test module (built into the test-modules folder) into
// folder under the given file name (default: its own name).
void CopyTestModule(const std::string &module, const std::filesystem::path &folder, const std::string &as = {});
// Copies the modules the program ships into folder.
void CopyShippedModules(const std::filesystem::path &folder);

// The program as it starts: globals emptied, windows created, modules loaded
// from moduleFolder. Destroying it destroys the windows and frees the state.
class TestProgram {
public:
    // onStartupBox runs while each start-up box is open.
    explicit TestProgram(const std::filesystem::path &moduleFolder,
                         std::function<void(const ModalBox &)> onStartupBox = {});
    ~TestProgram();
    TestProgram(const TestProgram &) = delete;
    TestProgram &operator=(const TestProgram &) = delete;

    RecordingResponder responder;
    std::vector<std::string> startupBoxes;  // box texts shown while starting
};

// A picture filled by f(x, y).
TBitmap *MakePicture(int width, int height, const std::function<TColor(int, int)> &f);
// Puts a picture straight into a slot as an open would (name, picture,
// whole selection, display image at the picture's size).
void PutPicture(int window, TBitmap *picture, const std::string &fileName = "/tmp/test.bmp");

// Equal size and pixels, or where they first differ.
inline ::testing::AssertionResult SamePixels(const TBitmap &actual, const TBitmap &expected) {
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                             << expected.Width() << "x" << expected.Height();
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x)
            if (actual.Pixel(x, y) != expected.Pixel(x, y)) {
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual.Pixel(x, y) << ", expected 0x"
                     << expected.Pixel(x, y);
                return ::testing::AssertionFailure() << text.str();
            }
    return ::testing::AssertionSuccess();
}
