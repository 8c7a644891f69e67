/*
 * Helpers with which the picture tests make test pixels, turn them into BMP or JPEG bytes, and
 * drive the program's open and save buttons. A test usually encodes a picture, puts it in the
 * test's folder with Write and passes the path to Open, which queues the dialog's answer and
 * clicks. The boxes shown meanwhile gather in the responder until TakeBoxes removes them. The
 * functions at the end map a window number to that window's globals.
 */
#include "tests/pictures/PictureFixture.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/graphics/BmpWrite.h"
#include "platform/graphics/Jpeg.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

// No channel leaves 0 to 255 while x is at most 71 and y at most 97; (10, 5) gives 70, 70, 185.
TColor Ramp(int x, int y) { return RGB(40 + 3 * x, 60 + 2 * y, 200 - x - y); }

TColor Busy(int x, int y) { return RGB(x * 37 + y, y * 53 + 7 * x, (x ^ y) * 29); }

Bytes BmpBytes(const TBitmap &picture) { return EncodeBmp(picture); }

Bytes JpegBytes(const TBitmap &picture) {
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    return jpeg.EncodeToMemory();
}

void WriteBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

int MaxChannelDifference(const TBitmap &a, const TBitmap &b) {
    // Pictures of different sizes fail whatever tolerance a test allows.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return INT_MAX;
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            TColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            // For example, (10, 20, 30) against (12, 15, 30) gives 5, the largest single
            // difference and not the sum.
            worst = std::max({worst, std::abs(GetRValue(p) - GetRValue(q)), std::abs(GetGValue(p) - GetGValue(q)),
                              std::abs(GetBValue(p) - GetBValue(q))});
        }
    return worst;
}

std::string PictureTest::Write(const std::string &name, const Bytes &bytes) {
    std::string path = dir.File(name);
    // The name may contain subfolders, and an ofstream does not create them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
}

void PictureTest::Open(int window, const std::string &path) {
    // Queued before the click, because the dialog asks for its answer while the click is handled.
    program.responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
    OpenButtonOf(window).Click();
}

void PictureTest::Save(int window, const std::string &path, int filterIndex) {
    program.responder.fileAnswers.push_back(FileDialogAnswer{path, filterIndex});
    SaveButtonOf(window).Click();
}

std::vector<ModalBox> PictureTest::TakeBoxes() {
    std::vector<ModalBox> boxes;
    // The swap leaves the responder's list empty, so the next call returns only boxes shown after
    // this one.
    boxes.swap(program.responder.boxes);
    return boxes;
}

LoadingPicture &SlotOf(int window) { return window == 1 ? Picture1 : Picture2; }
TImage &ImageOf(int window) { return window == 1 ? *Form2->Image1 : *Form3->Image2; }
// The casts give both branches one type, which the conditional needs to yield a reference.
TForm &WindowOf(int window) { return window == 1 ? static_cast<TForm &>(*Form2) : static_cast<TForm &>(*Form3); }
TSpeedButton &OpenButtonOf(int window) { return window == 1 ? *Form1->SpeedButton1 : *Form1->SpeedButton2; }
TSpeedButton &SaveButtonOf(int window) { return window == 1 ? *Form1->SpeedButton3 : *Form1->SpeedButton4; }
