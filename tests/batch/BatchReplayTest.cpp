// A recording replayed on other files: --openN and --saveN put their names
// into every open and save of that window, so one steps file runs over a
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Jpeg.h"
#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

void WriteJpeg(const std::string &path, int shade) {
    TBitmap picture(12, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) picture.SetPixel(x, y, Rgb(shade, 10 * x, 20 * y));
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(path);
}

void WriteText(const fs::path &file, const std::string &text) { std::ofstream(file) << text; }

// A recording as the program writes it: full paths of a session long gone.
const char *const Recording =
    "# Kartina recording; replay it with: kartina-batch --steps-from edit.steps\n"
    "open1 '/home/someone/the photo.jpg'\n"
    "drag1 2 1 9 7\n"
    "function Инверсия\n"
    "apply1\n"
    "save1 /home/someone/edited.jpg\n";

// The example of docs/batch.md, four at a time over a folder whose names
// have blanks, quotes and Cyrillic letters: each output is the very file the
// same steps make when named directly.
TEST(BatchReplay, TheDocumentedFolderRunNamesEachOutputAfterItsInput) {
    ScratchFolder dir;
    fs::create_directories(dir.Path() / "photos");
    fs::create_directories(dir.Path() / "direct");
    const std::vector<std::string> names = {"a.jpg", "b c.jpg", "it's.jpg", "кот.jpg", "e.jpg"};
    for (size_t i = 0; i < names.size(); ++i) WriteJpeg(dir.File("photos/" + names[i]), int(40 * i));
    WriteText(dir.Path() / "edit.steps", Recording);
    BatchResult r = RunShell(dir.Path(),
                             "mkdir -p out && find photos -name '*.jpg' -print0 | xargs -0 -P 4 -n 1 sh -c "
                             "'\"$BATCH\" --steps-from edit.steps --open1 \"$0\" --save1 \"out/${0##*/}\"'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &name : names) {
        BatchResult direct = RunBatch(dir.Path(), {"open1", "photos/" + name, "drag1", "2", "1", "9", "7", "function",
                                                   "Инверсия", "apply1", "save1", "direct/" + name});
        ASSERT_EQ(direct.status, 0) << direct.err;
        const std::string out = ReadFile(dir.File("out/" + name));
        EXPECT_FALSE(out.empty()) << name;
        EXPECT_TRUE(out == ReadFile(dir.File("direct/" + name))) << name;
    }
}

// Only the named window's steps change; several saves of one window are
// told apart by the number a {} stands for.
TEST(BatchReplay, EachSaveOfTheWindowGetsItsNumber) {
    ScratchFolder dir;
    WritePicture(dir.File("one.bmp"), 8, 6, Pattern);
    WritePicture(dir.File("two.bmp"), 8, 6, Pattern);
    WriteText(dir.Path() / "edit.steps",
              "open1 /nowhere/first.bmp\nopen2 two.bmp\nsave1 /nowhere/a.bmp\nfunction Инверсия\napply1\n"
              "save1 /nowhere/b.bmp\nsave2 window2.bmp\n");
    BatchResult r =
        RunBatch(dir.Path(), {"--open1", "one.bmp", "--save1", "out-{}-{}.bmp", "--steps-from", "edit.steps"});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectPixels(dir.File("out-1-1.bmp"), 8, 6, Pattern);
    ExpectPixels(dir.File("out-2-2.bmp"), 8, 6, [](int x, int y) { return Inverted(Pattern(x, y)); });
    ExpectPixels(dir.File("window2.bmp"), 8, 6, Pattern);
}

TEST(BatchReplay, AReplacedNameIsCheckedAsAWrittenOneIs) {
    ScratchFolder dir;
    BatchResult r = RunBatch(dir.Path(), {"--save1", "-.bmp", "open1", "x.bmp", "state", "save1", "y.bmp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("mix with the picture"), std::string::npos) << r.err;
}

}  // namespace
