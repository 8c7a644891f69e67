// A function that changes the picture's size, or its undo, then a save: the
// window shows and saves the picture as it now is, whole and nothing else.
#include <memory>

#include "platform/graphics/Graphics.h"
#include "tests/pictures/PictureFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

// Puts the shipped modules into the program's folder before the program starts.
struct WithShippedModules {
    explicit WithShippedModules(const TempDir &dir) { CopyShippedModules(dir.Path()); }
};

class ResizeThenSave : public ::testing::Test {
protected:
    TempDir dir;
    // Members are built in the order they are declared, so this one must stay between dir and
    // program: the copy needs the folder to exist, and the program starts as soon as its own
    // member is built.
    WithShippedModules modules{dir};
    TestProgram program{dir.Path()};

    void Run(const char *function, int x1, int y1, int x2, int y2) {
        Picture1.X1 = x1, Picture1.Y1 = y1, Picture1.X2 = x2, Picture1.Y2 = y2;
        Form1->ComboBox1->SetText(function);
        Form1->Button1->Click();
    }

    std::unique_ptr<TBitmap> SaveAndReadBack() {
        const std::string path = dir.File("saved.bmp");
        // The answer is queued before the click because the dialog asks for it while the click is
        // being handled.
        program.responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
        Form1->SpeedButton3->Click();
        auto back = std::make_unique<TBitmap>();
        back->LoadFromFile(path);
        return back;
    }
};

std::unique_ptr<TBitmap> Part(const TBitmap &picture, int left, int top, int width, int height) {
    auto part = std::make_unique<TBitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) part->SetPixel(x, y, picture.Pixel(left + x, top + y));
    return part;
}

// The pixel at (x, y) moves to (height - 1 - y, x): in a 40 x 30 picture the top left (0, 0) lands
// at (29, 0), the new top right.
std::unique_ptr<TBitmap> TurnedClockwise(const TBitmap &picture) {
    auto turned = std::make_unique<TBitmap>(picture.Height(), picture.Width());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) turned->SetPixel(picture.Height() - 1 - y, x, picture.Pixel(x, y));
    return turned;
}

}  // namespace

TEST_F(ResizeThenSave, ACropIsSavedAsExactlyTheCrop) {
    PutPicture(1, MakePicture(40, 30, Busy));
    Form1->SpeedButton3->SetEnabled(true);
    // A copy taken now, since the function changes the slot's own picture.
    auto original = Part(*Picture1.Bitmap, 0, 0, 40, 30);
    Run("Обрезка по выделению", 5, 4, 14, 10);
    ASSERT_TRUE(program.responder.Texts().empty());
    // Both corners belong to the crop, so columns 5 to 14 give a width of 10 and rows 4 to 10 a
    // height of 7.
    EXPECT_TRUE(SamePixels(*SaveAndReadBack(), *Part(*original, 5, 4, 10, 7)));
}

TEST_F(ResizeThenSave, ARotationIsSavedTurnedAndItsUndoAsTheOriginal) {
    PutPicture(1, MakePicture(40, 30, Busy));
    Form1->SpeedButton3->SetEnabled(true);
    auto original = Part(*Picture1.Bitmap, 0, 0, 40, 30);
    Run("Поворот на 90", 0, 0, 40, 30);
    ASSERT_TRUE(program.responder.Texts().empty());
    EXPECT_TRUE(SamePixels(*SaveAndReadBack(), *TurnedClockwise(*original)));
    Form1->SpeedButton7->Click();
    EXPECT_EQ(Form2->Image1->Width(), 40);
    EXPECT_EQ(Form2->Image1->Height(), 30);
    // The second save goes to the same path, so a save that wrote nothing would leave the turned
    // picture there and fail this comparison.
    EXPECT_TRUE(SamePixels(*SaveAndReadBack(), *original));
}
