// The bounds of what kartina-batch reads before it runs anything: a steps
// file and its lines have a largest size, told with the line where it was
// passed, and a picture on standard input is read no further than its
// header allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Jpeg.h"
#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

struct BoundCase {
    const char *name;
    std::string input;  // the steps, fed on standard input
    int status;
    const char *told;  // what standard error says
};

// Lines of 8 bytes each, line ends included.
std::string CommentLines(std::size_t count) {
    std::string lines;
    lines.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) lines += "# 45678\n";
    return lines;
}

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

class StepsBound : public ::testing::TestWithParam<BoundCase> {
protected:
    ScratchFolder dir;
};

TEST_P(StepsBound, IsToldWithItsLine) {
    const BoundCase &c = GetParam();
    BatchResult r = RunBatch(dir.Path(), {"--steps-from", "-"}, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
}

// A line of 1 MiB is still read (and found to be no step); one byte more is
// refused before the rest. The file's bound counts the line ends too.
INSTANTIATE_TEST_SUITE_P(
    Bounds, StepsBound,
    ::testing::Values(BoundCase{"LineOfOneMiB", "state\n" + std::string(kMiB, 'x') + "\n", 2,
                                "standard input:2: step 2 ("},
                      BoundCase{"LineOverOneMiB", "state\n" + std::string(kMiB + 1, 'x') + "\n", 2,
                                "--steps-from -: line 2 is longer than 1 MiB"},
                      BoundCase{"FileOfSixtyFourMiB", CommentLines(64 * kMiB / 8 - 1) + "nostep1\n", 2,
                                "standard input:8388608: step 1 (nostep1): no such step"},
                      BoundCase{"FileOverSixtyFourMiB", CommentLines(64 * kMiB / 8) + "state\n", 2,
                                "--steps-from -: longer than 64 MiB at line 8388609"},
                      BoundCase{"NulInAName", std::string("save1 a\0b.bmp\n", 14), 2,
                                "standard input:1: step 1 (save1 $'a\\x00b.bmp'): a file name cannot hold a NUL byte"}),
    [](const auto &info) { return std::string(info.param.name); });

struct StreamCase {
    const char *name;
    const char *file;      // the picture written first
    const char *openName;  // standard input opened as
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class EndlessPictureStream : public ::testing::TestWithParam<StreamCase> {};

// A picture followed by a stream that never ends opens as the picture: the
// reading stops where a file of that picture would have to end.
TEST_P(EndlessPictureStream, OpensThePictureAndStopsReading) {
    const StreamCase &c = GetParam();
    ScratchFolder dir;
    WritePicture(dir.File("a.bmp"), 16, 8, Pattern);
    TBitmap picture;
    picture.LoadFromFile(dir.File("a.bmp"));
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(dir.File("a.jpg"));
    BatchResult r = RunShell(dir.Path(), std::string("(cat ") + c.file +
                                             "; cat /dev/zero) | timeout 60 \"$BATCH\" open1 " + c.openName + " state");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("picture1 16x8 0 0 16 8"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, EndlessPictureStream,
                         ::testing::Values(StreamCase{"Bmp", "a.bmp", "-"}, StreamCase{"Jpeg", "a.jpg", "-.jpg"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
