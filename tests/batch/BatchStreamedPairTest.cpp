// An open and a save of one window between JPEG and BMP run as one streamed
// conversion when no later step can see the window: the run must write and
// say exactly what the same steps do the ordinary way, which a later step on
// the window (here hiding it, which prints nothing) forces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Jpeg.h"
#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

// One pair of conversions to compare. The source and target names are relative, because the tool
// is started in the scratch folder; prepare fills that folder anew for each of the two runs and
// may leave the source out, as MissingSource does.
struct PairCase {
    const char *name;
    const char *source;  // written by Prepare
    const char *target;
    std::function<void(const ScratchFolder &)> prepare;
};

// GoogleTest finds this overload by argument lookup and shows the case name instead of the
// struct's raw bytes.
void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

// Encodes the pattern by way of a BMP beside the target ("in.jpg" goes through "in.jpg.bmp"),
// which is removed so that only the JPEG is left among the files RunPair collects.
void WriteJpeg(const std::string &path, int width, int height) {
    const std::string bmp = path + ".bmp";
    WritePicture(bmp, width, height, Pattern);
    TBitmap picture;
    picture.LoadFromFile(bmp);
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SaveToFile(path);
    fs::remove(bmp);
}

// Keeps the first bytes only; resize_file would pad with zeros if keep exceeded the file's size.
void Cut(const std::string &path, std::uintmax_t keep) { fs::resize_file(path, keep); }

void WriteText(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// What one run leaves: its status, output, report and files.
struct Outcome {
    int status;
    std::string out, err, report;
    // Path relative to the scratch folder, then the whole contents, so that runs in different
    // folders compare equal.
    std::vector<std::pair<std::string, std::string>> files;
};

// Each call prepares a folder of its own, so nothing the first run wrote can influence the second.
Outcome RunPair(const PairCase &c, bool ordinary) {
    ScratchFolder dir;
    c.prepare(dir);
    // With --keep-going the save is still tried after a failed open, so the messages of both steps
    // are compared.
    std::vector<std::string> args = {"--keep-going", "--report", "report.txt", "open1", c.source, "save1", c.target};
    if (ordinary) args.insert(args.end(), {"window1", "off"});
    const BatchResult r = RunBatch(dir.Path(), args);
    // The two runs have different scratch folders; their paths are replaced by one word before
    // messages and reports are compared.
    Outcome o{r.status,
              r.out,
              Replace(r.err, dir.Path().string(), "DIR"),
              Replace(ReadFile(dir.File("report.txt")), dir.Path().string(), "DIR"),
              {}};
    // Every regular file counts, in subfolders too, so a leftover partial or temporary file in one
    // run shows as a difference. The report is left out here because it is compared with its paths
    // replaced.
    for (const auto &entry : fs::recursive_directory_iterator(dir.Path()))
        if (entry.is_regular_file() && entry.path().filename() != "report.txt")
            o.files.push_back({entry.path().lexically_relative(dir.Path()).string(), ReadFile(entry.path().string())});
    // Directory iteration has no specified order, and the test compares the lists index by index.
    std::sort(o.files.begin(), o.files.end());
    return o;
}

class StreamedPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(StreamedPairTest, WritesAndSaysWhatTheOrdinaryStepsDo) {
    const Outcome streamed = RunPair(GetParam(), false);
    const Outcome ordinary = RunPair(GetParam(), true);
    EXPECT_EQ(streamed.status, ordinary.status);
    EXPECT_EQ(streamed.out, ordinary.out);
    EXPECT_EQ(streamed.err, ordinary.err);
    EXPECT_EQ(streamed.report, ordinary.report);
    // Stops here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(streamed.files.size(), ordinary.files.size());
    for (std::size_t i = 0; i < streamed.files.size(); ++i) {
        EXPECT_EQ(streamed.files[i].first, ordinary.files[i].first);
        // A plain comparison keeps binary contents out of the failure message, which gives the
        // file's name instead.
        EXPECT_TRUE(streamed.files[i].second == ordinary.files[i].second) << streamed.files[i].first;
    }
}

// 61x37 is a multiple of 8 in neither direction (7 * 8 + 5 by 4 * 8 + 5), so the JPEG cases also
// cover partly filled edge blocks.
INSTANTIATE_TEST_SUITE_P(
    Batch, StreamedPairTest,
    ::testing::Values(
        PairCase{"JpegToBmp", "in.jpg", "out.bmp", [](const ScratchFolder &d) { WriteJpeg(d.File("in.jpg"), 61, 37); }},
        PairCase{"BmpToJpeg", "in.bmp", "out.jpg",
                 [](const ScratchFolder &d) { WritePicture(d.File("in.bmp"), 61, 37, Pattern); }},
        PairCase{"JpegEndingEarly", "in.jpg", "out.bmp",
                 [](const ScratchFolder &d) {
                     WriteJpeg(d.File("in.jpg"), 300, 200);
                     Cut(d.File("in.jpg"), fs::file_size(d.File("in.jpg")) / 2);
                 }},
        PairCase{"JpegHeaderOnly", "in.jpg", "out.bmp",
                 [](const ScratchFolder &d) {
                     WriteJpeg(d.File("in.jpg"), 64, 64);
                     Cut(d.File("in.jpg"), 200);
                 }},
        PairCase{"NotAJpeg", "in.jpg", "out.bmp", [](const ScratchFolder &d) { WriteText(d.File("in.jpg"), "BM?"); }},
        PairCase{"BmpEndingEarly", "in.bmp", "out.jpg",
                 [](const ScratchFolder &d) {
                     WritePicture(d.File("in.bmp"), 61, 37, Pattern);
                     // 3000 bytes hold the headers but not all of the 61x37 pixels.
                     Cut(d.File("in.bmp"), 3000);
                 }},
        PairCase{"NotABmp", "in.bmp", "out.jpg", [](const ScratchFolder &d) { WriteText(d.File("in.bmp"), "GIF89a"); }},
        PairCase{"MissingSource", "none.jpg", "out.bmp", [](const ScratchFolder &) {}},
        PairCase{"MissingFolder", "in.bmp", "no/out.jpg",
                 [](const ScratchFolder &d) { WritePicture(d.File("in.bmp"), 8, 8, Pattern); }},
        PairCase{"TargetWithTwoLinks", "in.jpg", "out.bmp",
                 [](const ScratchFolder &d) {
                     WriteJpeg(d.File("in.jpg"), 20, 10);
                     WriteText(d.File("out.bmp"), "old");
                     // The second name tells how the save treats an existing file: link.bmp
                     // changes if the target is written in place and stays "old" if it is
                     // replaced.
                     fs::create_hard_link(d.File("out.bmp"), d.File("link.bmp"));
                 }},
        PairCase{"TargetIsAFolder", "in.bmp", "out.jpg",
                 [](const ScratchFolder &d) {
                     WritePicture(d.File("in.bmp"), 8, 8, Pattern);
                     // Folders are not collected, so this case rests on the status, the messages,
                     // the report and the files left around it.
                     fs::create_directory(d.File("out.jpg"));
                 }}),
    [](const ::testing::TestParamInfo<PairCase> &info) { return info.param.name; });

}  // namespace
