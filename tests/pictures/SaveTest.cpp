// Saving what a picture window shows through the save buttons.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Jpeg.h"
#include "tests/pictures/PictureFixture.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

const std::string UnsupportedText = "Поддерживаются только JPEG и BMP форматы";

enum class Format { None, Bmp, Jpeg };

// Judges by the first two bytes and not by the name, so a JPEG written under a .bmp name is
// caught. A missing file reads as empty and, like one shorter than two bytes, gives None.
Format FormatOfFile(const std::string &path) {
    Bytes bytes = ReadBytes(path);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::Bmp;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return Format::Jpeg;
    return Format::None;
}

// The caller passes the format it expects; a value other than Bmp is decoded as JPEG.
std::unique_ptr<TBitmap> ReadBack(const std::string &path, Format format) {
    auto picture = std::make_unique<TBitmap>();
    if (format == Format::Bmp) {
        picture->LoadFromFile(path);
    } else {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        jpeg.DrawTo(*picture);
    }
    return picture;
}

// Counts the direct entries of the folder, where a subfolder counts as one and its contents are
// not looked at. The empty braces become the end iterator.
std::size_t FilesIn(const std::filesystem::path &folder) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class SaveTest : public PictureTest {
protected:
    // An opened picture in the window: slot, display image, save button.
    void Show(int window, TBitmap *picture, const std::string &name = "opened.bmp") {
        // The picture goes straight into the slot instead of through the open button, so the save
        // button has to be enabled by hand. The name is merely recorded and no such file is made,
        // which lets the tests count what a save leaves in the folder.
        PutPicture(window, picture, dir.File(name));
        SaveButtonOf(window).SetEnabled(true);
    }
};

// ---- the extension chooses the format; what is written is the display image ----

struct RoundTrip {
    const char *label;
    std::string typed;    // the name as the dialog returns it
    std::string written;  // the file that must appear
    Format format;
};

// The tuple pairs a name case with a window number, so both save buttons go through the same
// names.
class SaveRoundTrip : public SaveTest, public ::testing::WithParamInterface<std::tuple<RoundTrip, int>> {};

TEST_P(SaveRoundTrip, WritesTheDisplayImageInTheFormatOfTheExtension) {
    const auto &[c, window] = GetParam();
    bool jpeg = c.format == Format::Jpeg;
    // JPEG loses detail, so its cases use the smooth picture and a tolerance, while BMP has to
    // bring the busy one back exactly.
    Show(window, MakePicture(21, 14, jpeg ? Ramp : Busy));
    Save(window, dir.File(c.typed));
    ASSERT_TRUE(TakeBoxes().empty());
    std::string path = dir.File(c.written);
    ASSERT_EQ(FormatOfFile(path), c.format);
    // One file in total: for the name "a" this rules out both a second file without the extension
    // and a leftover temporary one.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
    auto back = ReadBack(path, c.format);
    EXPECT_EQ(back->Width(), 21);
    EXPECT_EQ(back->Height(), 14);
    // A picture of the wrong size fails here too, because the difference is then INT_MAX.
    EXPECT_LE(MaxChannelDifference(*back, *SlotOf(window).Bitmap), jpeg ? 10 : 0);
    EXPECT_EQ(SlotOf(window).FileName, dir.File("opened.bmp"));  // the saved name is not remembered
}

// Six names in two windows make twelve cases. The upper and mixed case names show that the
// extension is compared without regard to case, yet written as it was typed.
INSTANTIATE_TEST_SUITE_P(Extensions, SaveRoundTrip,
                         ::testing::Combine(::testing::Values(RoundTrip{"Bmp", "a.bmp", "a.bmp", Format::Bmp},
                                                              RoundTrip{"UpperBmp", "a.BMP", "a.BMP", Format::Bmp},
                                                              RoundTrip{"NoneGetsBmp", "a", "a.bmp", Format::Bmp},
                                                              RoundTrip{"Jpg", "a.jpg", "a.jpg", Format::Jpeg},
                                                              RoundTrip{"UpperJpg", "a.JPG", "a.JPG", Format::Jpeg},
                                                              RoundTrip{"MixedJpeg", "a.Jpeg", "a.Jpeg", Format::Jpeg}),
                                            ::testing::Values(1, 2)),
                         [](const auto &info) {
                             // Joins both parameters into a name such as "NoneGetsBmpWindow2",
                             // which keeps the generated test names unique.
                             return std::string(std::get<0>(info.param).label) + "Window" +
                                    std::to_string(std::get<1>(info.param));
                         });

// What is drawn on the display image as content (not as a mark over it) is
// what the window shows, and is saved.
TEST_F(SaveTest, WhatIsDrawnOnTheDisplayImageIsSavedAtItsSize) {
    Show(1, MakePicture(12, 10, Busy));
    TCanvas *shown = Form2->Image1->Canvas();
    shown->Pen.Color = RGB(255, 0, 0);
    shown->MoveTo(2, 2);
    // Row 2 is red between these two points, which takes in the pixel (5, 2) checked below.
    shown->LineTo(9, 2);
    TBitmap overlay(3, 3);
    overlay.Canvas()->FillRect(Rect(0, 0, 3, 3));
    // The 3 x 3 overlay covers columns 8 to 10 and rows 6 to 8, so (9, 7) checked below is its
    // middle.
    shown->Draw(8, 6, &overlay);
    // A function has since grown the slot's picture; the window still shows the old size.
    Picture1.Bitmap->SetSize(30, 30);

    Save(1, dir.File("shown.bmp"));
    auto back = ReadBack(dir.File("shown.bmp"), Format::Bmp);
    // The display image is 12 x 10 and the slot's picture is now 30 x 30, so a save taken from the
    // slot would differ in size and fail here.
    EXPECT_EQ(MaxChannelDifference(*back, *Form2->Image1->Picture().Bitmap()), 0);
    EXPECT_EQ(back->Pixel(5, 2), RGB(255, 0, 0));
    EXPECT_EQ(back->Pixel(9, 7), clWhite);
    EXPECT_EQ(Picture1.Bitmap->Width(), 30);  // saving changes nothing in the slot
}

// ---- the marks drawn over the picture stay out of the file ----

// What the window shows when the save comes, through the windows' own
// handlers; the file must hold the picture alone.
struct MarkCase {
    const char *label;
    int window;
    // Runs after both windows have their pictures, and leaves the mark on display in the window
    // under test.
    std::function<void()> draw;
};

// GoogleTest prints parameters through this overload; without it a failing case would be shown as
// raw bytes instead of its label.
void PrintTo(const MarkCase &c, std::ostream *os) { *os << c.label; }

class SavedWithoutMarks : public SaveTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(SavedWithoutMarks, TheFileHoldsThePictureAsTheWindowShowsIt) {
    const MarkCase &c = GetParam();
    // Both windows are filled in each case, because the overlay preview in window 1 takes its
    // pixels from window 2.
    Show(1, MakePicture(24, 18, Busy));
    Show(2, MakePicture(16, 12, Ramp));
    c.draw();
    // A reference to the live display image and not a copy, so the last check of this test sees
    // its state after the saves.
    const TBitmap &shown = *(c.window == 1 ? Form2->Image1 : Form3->Image2)->Picture().Bitmap();
    // Without a visible mark the file comparisons below would pass and prove nothing, so the case
    // stops here.
    ASSERT_FALSE(SamePixels(shown, *SlotOf(c.window).Bitmap)) << "the window shows a mark";
    Save(c.window, dir.File("marks.bmp"));
    Save(c.window, dir.File("marks.jpg"));
    ASSERT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(SamePixels(*ReadBack(dir.File("marks.bmp"), Format::Bmp), *SlotOf(c.window).Bitmap));
    TJPEGImage expected;  // the encoder is exact: the picture alone gives these bytes
    expected.Assign(*SlotOf(c.window).Bitmap);
    EXPECT_TRUE(ReadBytes(dir.File("marks.jpg")) == expected.EncodeToMemory()) << "the JPEG holds the picture alone";
    EXPECT_FALSE(SamePixels(shown, *SlotOf(c.window).Bitmap)) << "the window still shows the mark after the save";
}

// Calls the handlers directly in the order a real drag does: the press sets the start, the move
// draws the rubber band and the release leaves the outline.
void Drag1(int x1, int y1, int x2, int y2) {
    Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, {}, x1, y1);
    Form2->Image1MouseMove(nullptr, {}, x2, y2);
    Form2->Image1MouseUp(nullptr, TMouseButton::mbLeft, {}, x2, y2);
}

void Drag2(int x1, int y1, int x2, int y2) {
    Form3->Image2MouseDown(nullptr, TMouseButton::mbLeft, {}, x1, y1);
    Form3->Image2MouseMove(nullptr, {}, x2, y2);
    Form3->Image2MouseUp(nullptr, TMouseButton::mbLeft, {}, x2, y2);
}

// The selection in window 2 comes first, because that window ignores the mouse once overlay mode
// is on. Dragging from (1, 1) to (9, 7) selects 8 x 6 pixels, right and bottom edges left out, and
// the move in window 1 then shows them with their top left at (x, y).
void OverlayPreviewAt(int x, int y) {
    Drag2(1, 1, 9, 7);
    Form1->CheckBox3->SetChecked(true);
    Form2->Image1MouseMove(nullptr, {}, x, y);
}

INSTANTIATE_TEST_SUITE_P(Marks, SavedWithoutMarks,
                         ::testing::Values(MarkCase{"Outline1", 1, [] { Drag1(3, 2, 20, 15); }},
                                           MarkCase{"Outline2", 2, [] { Drag2(12, 10, 2, 1); }},
                                           MarkCase{"RubberBandMidDrag", 1,
                                                    [] {
                                                        // No release follows, so the save comes while the
                                                        // drag is still going on and the rubber band is up.
                                                        Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, {}, 4, 4);
                                                        Form2->Image1MouseMove(nullptr, {}, 18, 13);
                                                    }},
                                           MarkCase{"OverlayPreview", 1, [] { OverlayPreviewAt(5, 6); }},
                                           MarkCase{"PreviewMoved", 1,
                                                    [] {
                                                        // The second preview replaces the first, so neither
                                                        // the old place nor the new one may reach the file.
                                                        OverlayPreviewAt(5, 6);
                                                        Form2->Image1MouseMove(nullptr, {}, 12, 9);
                                                    }},
                                           MarkCase{"OutlineThenPreview", 1,
                                                    [] {
                                                        // Two kinds of mark in turn: the preview is drawn in
                                                        // a window that already carried an outline.
                                                        Drag1(3, 2, 20, 15);
                                                        OverlayPreviewAt(14, 10);
                                                    }}),
                         [](const auto &info) { return std::string(info.param.label); });

// A mix, a function run or an undo draws the picture anew: what it shows is
// saved, and an outline drawn before it is gone from window and file alike.
TEST_F(SaveTest, WhatIsDrawnAfterTheMarksIsSaved) {
    Show(1, MakePicture(24, 18, Busy));
    Show(2, MakePicture(16, 12, Ramp));
    OverlayPreviewAt(5, 6);
    // At 100 the mix takes picture 2's pixel alone, so the expected colour is exact: the selection
    // starts at (1, 1), and that pixel lands at the pressed point (5, 6).
    Form1->UpDown1->SetPosition(100);
    Form2->Image1MouseDown(nullptr, TMouseButton::mbLeft, {}, 5, 6);  // the mix, then picture 1 redrawn
    Form2->Image1MouseMove(nullptr, {}, 15, 11);                      // the preview over the mixed picture
    Save(1, dir.File("mixed.bmp"));
    auto back = ReadBack(dir.File("mixed.bmp"), Format::Bmp);
    EXPECT_TRUE(SamePixels(*back, *Picture1.Bitmap));
    EXPECT_EQ(back->Pixel(5, 6), Ramp(1, 1)) << "the mix is in the file";
    // The mix covers columns 5 to 12 and rows 6 to 11, so (15, 11) lies outside it but under the
    // preview's top left corner. Picture 1's own colour there proves that the preview was left
    // out.
    EXPECT_EQ(back->Pixel(15, 11), Busy(15, 11)) << "the preview is not";
}

TEST_F(SaveTest, CancelWritesNothing) {
    Show(1, MakePicture(4, 4, Busy));
    // No answer is queued, and the dialog then counts as cancelled. The request is still recorded,
    // which shows that the dialog did come up.
    Form1->SpeedButton3->Click();
    EXPECT_EQ(program.responder.fileRequests.size(), 1u);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}

// ---- names that are refused ----

class UnsupportedName : public SaveTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsupportedName, ShowsTheFormatErrorAndWritesNothing) {
    Show(2, MakePicture(4, 4, Busy));
    Save(2, dir.File(GetParam()));
    // Taken once into a variable, because taking the boxes also forgets them.
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ModalBox::Kind::Dialog);
    EXPECT_EQ(boxes[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, UnsupportedText);
    EXPECT_EQ(boxes[0].buttons, std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK});
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}

// The last extension decides, so "a.bmp.tif" is refused. "a." is refused as well, although "a"
// without the dot is completed to "a.bmp".
INSTANTIATE_TEST_SUITE_P(Names, UnsupportedName, ::testing::Values("a.png", "a.gif", "a.", "a.jpx", "a.bmp.tif"));

// ---- files that cannot be created ----

TEST_F(SaveTest, ReadOnlyFileAndMissingFolderAreReportedAndNothingChanges) {
    Show(1, MakePicture(4, 4, Busy));
    std::string readOnly = Write("old.bmp", {'o', 'l', 'd'});
    // Takes away write permission on the file but not on its folder, so a temporary file could
    // still be created beside it. The count at the end of the test would notice one left there.
    chmod(readOnly.c_str(), 0444);
    std::string inMissing = dir.File("missing/a.jpg");
    // Two causes with one outcome: the first file exists but may not be written, the second has no
    // folder to be created in.
    for (const std::string &path : {readOnly, inMissing}) {
        Save(1, path);
        auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // A failed write arrives as an error report, unlike an unsupported name, which gets a
        // message dialog of the error type.
        EXPECT_EQ(boxes[0].kind, ModalBox::Kind::ErrorReport);
        EXPECT_EQ(boxes[0].caption, "Kartina");
        EXPECT_EQ(boxes[0].text, "Cannot create file " + path + ".");
    }
    // The old bytes must survive, so the save may not empty the file before it knows that it can
    // write.
    EXPECT_EQ(ReadBytes(readOnly), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    EXPECT_EQ(FilesIn(dir.Path()), 1u);  // no temporary file left behind
}

// ---- a name completed with ".bmp" that already exists ----

struct ReplaceCase {
    const char *label;
    TModalResult answer;
    bool replaced;
};

class CompletedNameExists : public SaveTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(CompletedNameExists, AsksBeforeReplacingIt) {
    Show(1, MakePicture(4, 4, Busy));
    std::string existing = Write("picture.bmp", {'o', 'l', 'd'});
    // Queued before the save, since the question is asked and answered while the click is handled.
    program.responder.boxAnswers.push_back(GetParam().answer);
    // The dialog returns "picture", which does not exist, so its own overwrite prompt has nothing
    // to ask about. The clash appears once ".bmp" is added, and the program has to ask for itself.
    Save(1, dir.File("picture"));
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(boxes[0].text, "Файл picture.bmp уже существует. Заменить его?");
    EXPECT_EQ(boxes[0].buttons, (std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    // After No the file still holds "old", which has no known format, so the left side is false
    // just as replaced is.
    EXPECT_EQ(FormatOfFile(existing) == Format::Bmp, GetParam().replaced);
    EXPECT_FALSE(FileExists(dir.File("picture")));
}

INSTANTIATE_TEST_SUITE_P(Answers, CompletedNameExists,
                         ::testing::Values(ReplaceCase{"Yes", mrYes, true}, ReplaceCase{"No", mrNo, false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(SaveTest, ANameTypedWithItsExtensionIsNotAskedAboutAgain) {
    // The dialog's own prompt has already asked about this name.
    Show(1, MakePicture(4, 4, Busy));
    std::string existing = Write("picture.bmp", {'o', 'l', 'd'});
    Save(1, existing);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(FormatOfFile(existing), Format::Bmp);
}

// ---- the dialog ----

TEST_F(SaveTest, TheDialogOffersTheOpenedFileAndKeepsTheChosenFilter) {
    std::unique_ptr<TBitmap> picture(MakePicture(6, 5, Ramp));
    // The picture is in a subfolder, so the folder offered below can be told apart from the
    // program's own.
    std::string opened = Write("photos/holiday.jpg", JpegBytes(*picture));
    Open(2, opened);
    ASSERT_TRUE(TakeBoxes().empty());
    Form1->SpeedButton4->Click();  // cancelled
    // The second of the three saves, and the one that is answered: it writes under another name
    // and returns filter 2.
    Save(2, dir.File("photos/copy.jpg"), 2);
    Form1->SpeedButton4->Click();

    const auto &requests = program.responder.fileRequests;
    ASSERT_EQ(requests.size(), 4u);  // the open, then three saves
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].save);
        EXPECT_EQ(requests[i].initialDir, dir.File("photos/"));
        // Still the opened name in the third request, after copy.jpg was written: a save does not
        // rename the picture.
        EXPECT_EQ(requests[i].fileName, "holiday.jpg");
        EXPECT_EQ(requests[i].filter, "Все файлы|*.*|BMP и  JPEG файлы|*.bmp;*.jpg;*.jpeg");
    }
    // A request carries the filter the dialog starts with, so the index 2 chosen in the second
    // save first shows in the third. The cancelled save before it changed nothing.
    EXPECT_EQ(requests[1].filterIndex, 1);
    EXPECT_EQ(requests[2].filterIndex, 1);
    EXPECT_EQ(requests[3].filterIndex, 2);
    EXPECT_EQ(FormatOfFile(dir.File("photos/copy.jpg")), Format::Jpeg);
}

// ---- nothing to save ----

TEST_F(SaveTest, AnEmptyDisplayImageIsRefused) {
    Open(1, Write("empty.bmp", {}));  // opens as an empty picture
    // Drops whatever the opening showed, so that the boxes taken below come from the save.
    TakeBoxes();
    std::size_t filesBefore = FilesIn(dir.Path());
    for (int window : {1}) {
        Save(window, dir.File("out.bmp"));
        auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, ModalBox::Kind::Message);
        EXPECT_EQ(boxes[0].text, "Нечего сохранять: рисунок пуст");
    }
    EXPECT_EQ(FilesIn(dir.Path()), filesBefore);
    // The one request is the open dialog's, as the refusal comes before a save dialog is asked
    // for.
    EXPECT_EQ(program.responder.fileRequests.size(), 1u);  // no save dialog was shown
}

// ---- a photo's metadata, from open to save ----

// A JPEG of the picture with an EXIF block saying Orientation 6 (turned a
// quarter clockwise for viewing) and a comment.
Bytes PortraitPhoto(const TBitmap &picture) {
    const Bytes exif{'E', 'x', 'i',  'f',  0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header, IFD0 at 8
                     1,   0,   0x12, 0x01, 3, 0, 1,   0,   0,  0, 6, 0, 0, 0,  // Orientation 6
                     0,   0,   0,    0};                                       // no next IFD
    const Bytes comment{'f', 'r', 'o', 'm', ' ', 'a', ' ', 'p', 'h', 'o', 'n', 'e'};
    Bytes jpeg = JpegBytes(picture);
    // The first two bytes are the start-of-image marker, which has to stay in front; the added
    // segments go between it and the rest of the stream.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto &[marker, payload] : {std::pair{0xE1, exif}, std::pair{0xFE, comment}}) {
        // A segment's length is big-endian and counts its own two bytes but not the marker, hence
        // the + 2: the 32 EXIF bytes give 34 and the 12 comment bytes give 14. The high byte is
        // fixed at 0, so a payload may not exceed 253 bytes.
        out.insert(out.end(), {0xFF, std::uint8_t(marker), 0, std::uint8_t(payload.size() + 2)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST_F(SaveTest, APhotoOpensUprightAndItsSaveKeepsItsMetadataUpright) {
    std::unique_ptr<TBitmap> landscape(MakePicture(6, 4, Ramp));
    Open(1, Write("photo.jfif", PortraitPhoto(*landscape)));
    ASSERT_TRUE(TakeBoxes().empty());
    // Stored as 6 x 4, the picture is turned by its orientation on opening, so the slot holds 4 x
    // 6 and the selection covers that size.
    ASSERT_EQ(Picture1.Bitmap->Width(), 4);
    ASSERT_EQ(Picture1.Bitmap->Height(), 6);
    EXPECT_EQ(Picture1.X2, 4);
    EXPECT_EQ(Picture1.Y2, 6);
    Unit2::SaveUndo();
    Unit2::RestoreUndo();  // what changes the pixels keeps the metadata

    // The second name shows that .jpe counts as a JPEG extension too, in capitals as well.
    for (const char *name : {"saved.jpg", "saved.JPE"}) {
        Save(1, dir.File(name));
        ASSERT_TRUE(TakeBoxes().empty());
        TJPEGImage saved;
        saved.LoadFromFile(dir.File(name));
        // The pixels are upright by now, so an orientation of 6 carried over unchanged would tell
        // a viewer to turn them a second time.
        EXPECT_EQ(saved.Width(), 4) << "upright, and the file says so";
        EXPECT_EQ(saved.Height(), 6);
        ASSERT_FALSE(saved.Metadata().Exif.empty());
        ASSERT_EQ(saved.Metadata().Comments.size(), 1u);
        EXPECT_EQ(std::string(saved.Metadata().Comments[0].begin(), saved.Metadata().Comments[0].end()),
                  "from a phone");
    }
    // BMP holds none of it, and says nothing about it.
    Save(1, dir.File("saved.bmp"));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(ReadBack(dir.File("saved.bmp"), Format::Bmp)->Width(), 4);

    // The next open replaces it.
    Open(1, Write("plain.jpg", JpegBytes(*landscape)));
    Save(1, dir.File("plain-saved.jpg"));
    TJPEGImage plain;
    plain.LoadFromFile(dir.File("plain-saved.jpg"));
    // Metadata left over from the photo opened earlier would show up here, in a file whose source
    // had none.
    EXPECT_TRUE(plain.Metadata().Empty());
}

}  // namespace
