// The whole program started in a temporary folder, with helpers to write
// picture files and to answer the file dialogs of the open and save buttons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Graphics.h"
#include "tests/support/TestProgram.h"

using Bytes = std::vector<std::uint8_t>;

// A smooth ramp that JPEG keeps close.
TColor Ramp(int x, int y);
// Colour and brightness changing from pixel to pixel, for exact comparisons.
TColor Busy(int x, int y);

Bytes BmpBytes(const TBitmap &picture);
Bytes JpegBytes(const TBitmap &picture);
void WriteBytes(const std::string &path, const Bytes &bytes);
Bytes ReadBytes(const std::string &path);  // empty when the file is missing
bool FileExists(const std::string &path);

// Largest difference of any channel of any pixel; INT_MAX when sizes differ.
int MaxChannelDifference(const TBitmap &a, const TBitmap &b);

class PictureTest : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};

    std::string Write(const std::string &name, const Bytes &bytes);
    // Clicks the open button of window 1 or 2 with the dialog answering path.
    void Open(int window, const std::string &path);
    // Clicks the save button of window 1 or 2 with the dialog answering path.
    void Save(int window, const std::string &path, int filterIndex = 1);
    // The boxes shown since the last call, and forgets them.
    std::vector<ModalBox> TakeBoxes();
};

LoadingPicture &SlotOf(int window);
TImage &ImageOf(int window);
TForm &WindowOf(int window);
TSpeedButton &OpenButtonOf(int window);
TSpeedButton &SaveButtonOf(int window);
