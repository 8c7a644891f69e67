// kartina-batch in a pipe: "-.jpg", "-.bmp" and "-" name standard input for
// an open and standard output for a save, the extension deciding the format
// exactly as for a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/Jpeg.h"
#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        WritePicture(dir.File("a.bmp"), 16, 8, Pattern);
        TBitmap picture;
        picture.LoadFromFile(dir.File("a.bmp"));
        TJPEGImage jpeg;
        jpeg.Assign(picture);
        jpeg.SaveToFile(dir.File("a.jpg"));
    }
    ScratchFolder dir;
};

// The pipe of the usage text, checked against the codec's own decoding.
TEST_F(StreamTest, AJpegThroughThePipeComesOutAsItsBmp) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(dir.File("a.jpg"));
    TBitmap decoded(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(decoded);
    decoded.SaveToFile(dir.File("expected.bmp"));
    BatchResult r = RunShell(dir.Path(), "cat a.jpg | \"$BATCH\" open1 -.jpg save1 -.bmp | cmp - expected.bmp");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

struct PipeCase {
    const char *name;
    const char *input;     // the file fed to standard input
    const char *openName;  // the name standard input is opened as
    const char *saveName;  // the name standard output is saved as
    const char *fileName;  // the file the same save writes when it names a file
};

void PrintTo(const PipeCase &c, std::ostream *os) { *os << c.name; }

class PipeTest : public StreamTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeTest, WritesWhatTheSameStepsWriteToAFile) {
    const PipeCase &c = GetParam();
    const std::vector<std::string> edit = {"drag1", "2", "1", "9", "6", "function", "Инверсия", "apply1"};
    std::vector<std::string> toFile = {"open1", c.input};
    toFile.insert(toFile.end(), edit.begin(), edit.end());
    toFile.insert(toFile.end(), {"save1", c.fileName});
    BatchResult reference = RunBatch(dir.Path(), toFile);
    ASSERT_EQ(reference.status, 0) << reference.err;

    std::string pipe = std::string("cat ") + c.input + " | \"$BATCH\" open1 " + c.openName;
    for (const std::string &word : edit) pipe += " " + word;
    pipe += std::string(" save1 ") + c.saveName + " | cmp - " + c.fileName;
    BatchResult r = RunShell(dir.Path(), pipe);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / c.openName));
    EXPECT_FALSE(fs::exists(dir.Path() / (std::string(c.saveName) + ".bmp")));
}

INSTANTIATE_TEST_SUITE_P(Batch, PipeTest,
                         ::testing::Values(PipeCase{"JpegToBmp", "a.jpg", "-.jpg", "-.bmp", "out.bmp"},
                                           PipeCase{"BmpToJpeg", "a.bmp", "-.bmp", "-.jpg", "out.jpg"},
                                           PipeCase{"JpegToJpeg", "a.jpg", "-.jpeg", "-.jpg", "out.jpg"},
                                           PipeCase{"BareDashIsBmpBothWays", "a.bmp", "-", "-", "out.bmp"},
                                           PipeCase{"ExtensionInCapitals", "a.jpg", "-.JPG", "-.BMP", "out.bmp"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct StreamFailureCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> errLines;
};

void PrintTo(const StreamFailureCase &c, std::ostream *os) { *os << c.name; }

class StreamFailureTest : public StreamTest, public ::testing::WithParamInterface<StreamFailureCase> {};

TEST_P(StreamFailureTest, ShowsTheBoxOfTheSameFailureWithAFile) {
    const StreamFailureCase &c = GetParam();
    BatchResult r = RunBatch(dir.Path(), c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ErrLines(), c.errLines);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Batch, StreamFailureTest,
    ::testing::Values(
        StreamFailureCase{"UnsupportedExtension",
                          {"open1", "a.bmp", "save1", "-.png"},
                          "",
                          {"kartina-batch: step 2 (save1 -.png): error: Поддерживаются только JPEG и BMP форматы"}},
        StreamFailureCase{"NotAJpegOnInput",
                          {"open1", "-.jpg"},
                          "not a JPEG",
                          {"kartina-batch: step 1 (open1 -.jpg): error: JPEG error #53."}},
        StreamFailureCase{"EmptyInput",
                          {"open1", "-.jpg", "save1", "-.bmp"},
                          "",
                          {"kartina-batch: step 1 (open1 -.jpg): error: JPEG error #42."}}),
    [](const auto &info) { return std::string(info.param.name); });

// A reader that stops early (head, a closed pipe) makes the save fail with a
// box, as a full disk would; the tool is not killed by the broken pipe.
TEST_F(StreamTest, AReaderThatGoesAwayIsAWriteError) {
    WritePicture(dir.File("big.bmp"), 400, 300, Pattern);
    BatchResult r =
        RunShell(dir.Path(), "{ \"$BATCH\" open1 big.bmp save1 -.bmp; echo $? > status; } | true; cat status");
    EXPECT_EQ(r.OutLines(), std::vector<std::string>{"1"});
    EXPECT_EQ(r.ErrLines(),
              std::vector<std::string>{"kartina-batch: step 2 (save1 -.bmp): error: Stream write error."});
}

// A picture is not written onto a terminal (script gives the tool one).
TEST_F(StreamTest, APictureIsNotWrittenOntoATerminal) {
    BatchResult r = RunShell(dir.Path(), "script -qec '\"$BATCH\" open1 a.bmp save1 -.bmp' /dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("kartina-batch: step 2 (save1 -.bmp): standard output is a terminal; send it to a file or "
                         "a pipe"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("BM"), std::string::npos);
}

// A file whose name starts with a dash is named with its folder.
TEST_F(StreamTest, DotSlashDashIsAFile) {
    BatchResult r = RunBatch(dir.Path(), {"open1", "a.bmp", "save1", "./-.bmp", "open2", "./-.bmp", "save2", "b.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir.File("-.bmp")), ReadFile(dir.File("b.bmp")));
    ExpectPixels(dir.File("-.bmp"), 16, 8, Pattern);
}

}  // namespace
