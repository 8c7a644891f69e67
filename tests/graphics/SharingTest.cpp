// Pictures that share their pixels: every way of writing a picture that
// shares leaves the pictures it shares with as they were; new pictures are
// white without memory until written; guarded blocks fault past their end.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include "platform/graphics/Graphics.h"

namespace {

// FillPattern and HasPattern work at this size. With 7 by 5 the largest red is 6 * 30 = 180 and
// the largest green 4 * 40 = 160, so each fits its byte.
constexpr int kW = 7, kH = 5;

// Blue is 7 throughout, so no pattern pixel is black or white and a write of either colour shows:
// (1, 1) holds RGB(30, 40, 7).
void FillPattern(TBitmap &b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, RGB(x * 30, y * 40, 7));
}

// The size is compared first, so the loops never read outside a resized picture, and a change of
// size alone counts as losing the pattern.
bool HasPattern(const TBitmap &b) {
    if (b.Width() != kW || b.Height() != kH) return false;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (b.Pixel(x, y) != RGB(x * 30, y * 40, 7)) return false;
    return true;
}

// Every way a picture is written, each changing pixel (1, 1) or the size.
struct Writer {
    const char *name;
    // Expects a kW by kH picture holding the pattern: index kW + 1 = 8, for one, is pixel (1, 1)
    // in rows of 7. Afterwards HasPattern must be false.
    std::function<void(TBitmap &)> write;
};

const Writer kWriters[] = {
    {"SetPixel", [](TBitmap &b) { b.SetPixel(1, 1, clBlack); }},
    {"ScanLine", [](TBitmap &b) { b.ScanLine(1)[1] = clBlack; }},
    {"Data", [](TBitmap &b) { b.Data()[kW + 1] = clBlack; }},
    {"CanvasPixels", [](TBitmap &b) { b.Canvas()->SetPixels(1, 1, clBlack); }},
    {"FillRect",
     [](TBitmap &b) {
         b.Canvas()->Brush.Color = clBlack;
         b.Canvas()->FillRect(Rect(1, 1, 2, 2));
     }},
    {"Rectangle", [](TBitmap &b) { b.Canvas()->Rectangle(0, 0, 3, 3); }},
    {"LineTo",
     [](TBitmap &b) {
         b.Canvas()->MoveTo(0, 1);
         b.Canvas()->LineTo(kW, 1);
     }},
    {"CopyRect", [](TBitmap &b) { b.Canvas()->CopyRect(Rect(1, 1, 2, 2), *b.Canvas(), Rect(5, 4, 6, 5)); }},
    {"DrawPart",
     [](TBitmap &b) {
         // Smaller than the target, so this Draw changes one pixel and cannot take over the
         // source's pixels whole, as the DrawWhole sharer does.
         TBitmap dot(1, 1);
         dot.SetPixel(0, 0, clBlack);
         b.Canvas()->Draw(1, 1, &dot);
     }},
    {"DrawWholeWhite",
     [](TBitmap &b) {
         // Same size as the target and never written, so it is white without memory. Drawing it
         // replaces the whole pattern, and the sharing must still end and the version still
         // change.
         TBitmap white(kW, kH);
         b.Canvas()->Draw(0, 0, &white);
     }},
    {"Resize", [](TBitmap &b) { b.SetSize(kW + 1, kH); }},
    {"BeginOverwrite", [](TBitmap &b) { std::fill(b.BeginOverwrite(), b.BeginOverwrite() + kW * kH, clBlack); }},
    {"PrepareForModule", [](TBitmap &b) { b.PrepareForModule(), b.ScanLine(1)[1] = clBlack; }},
};

// How a second picture comes to share the first's pixels.
struct Sharer {
    const char *name;
    std::function<void(TBitmap &to, const TBitmap &from)> share;
};

const Sharer kSharers[] = {
    {"Assign", [](TBitmap &to, const TBitmap &from) { to.Assign(from); }},
    {"DrawWhole",
     [](TBitmap &to, const TBitmap &from) {
         // The sizes must match before the Draw, so that it covers the target whole and can share
         // instead of copying.
         to.SetSize(from.Width(), from.Height());
         to.Canvas()->Draw(0, 0, &from);
     }},
};

// The bool picks the picture to write: true for the copy, false for the original. Plain
// TEST(Sharing, ...) cases do not use this fixture; these run under the suite name Ways/Sharing.
class Sharing : public ::testing::TestWithParam<std::tuple<Sharer, Writer, bool>> {};

TEST_P(Sharing, WritingOneLeavesTheOtherUnchanged) {
    const auto &[sharer, writer, writeTheCopy] = GetParam();
    TBitmap original(kW, kH), copy;
    FillPattern(original);
    sharer.share(copy, original);
    ASSERT_TRUE(copy.SharesPixelsWith(original));
    ASSERT_TRUE(HasPattern(copy));
    TBitmap &written = writeTheCopy ? copy : original;
    const TBitmap &other = writeTheCopy ? original : copy;
    // Taken after the sharing, so that a version change made by sharing itself does not count as
    // the writer's.
    const std::uint64_t before = written.Version();
    writer.write(written);
    EXPECT_TRUE(HasPattern(other));
    // Proves that the writer did write; without it, a writer doing nothing would pass the check on
    // the other picture.
    EXPECT_FALSE(HasPattern(written));
    EXPECT_NE(written.Version(), before);
    EXPECT_FALSE(written.SharesPixelsWith(other));
}

INSTANTIATE_TEST_SUITE_P(Ways, Sharing,
                         ::testing::Combine(::testing::ValuesIn(kSharers), ::testing::ValuesIn(kWriters),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             // Builds names such as Assign_SetPixel_Copy. GoogleTest needs them
                             // unique and made of letters, digits and underscores, which the name
                             // fields must respect.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_Copy" : "_Original");
                         });

TEST(Sharing, AConstPointerTakenBeforeAWriteStillReadsTheOldPixels) {
    TBitmap original(kW, kH), copy;
    FillPattern(original);
    copy.Assign(original);
    // The cast picks the const ScanLine. The non-const one counts as a write and would give copy
    // its own pixels, leaving nothing shared to test.
    const TColor *row = static_cast<const TBitmap &>(copy).ScanLine(1);
    // The original has to move to other memory here: row points at the pixels copy still holds, so
    // they may be neither changed nor freed.
    original.SetPixel(1, 1, clBlack);
    EXPECT_EQ(row[1], RGB(30, 40, 7));
    EXPECT_EQ(copy.Pixel(1, 1), RGB(30, 40, 7));
}

TEST(Sharing, AThirdPictureKeepsThePixelsWhenTheFirstTwoAreWritten) {
    TBitmap a(kW, kH), b, c;
    FillPattern(a);
    b.Assign(a);
    c.Assign(b);
    // After this write b and c still share, and after the next c holds the old pixels alone. The
    // pattern has RGB(0, 0, 7) here, so a black pixel leaking into c would show.
    a.SetPixel(0, 0, clBlack);
    b.SetPixel(0, 0, clBlack);
    EXPECT_TRUE(HasPattern(c));
}

// ---- white without memory ----

TEST(LazyWhite, ANewOrResizedPictureIsWhiteAndHoldsNoMemory) {
    TBitmap b(3000, 2000);
    EXPECT_FALSE(b.HasPixelMemory());
    EXPECT_EQ(b.Pixel(2999, 1999), clWhite);
    const TBitmap &view = b;
    EXPECT_EQ(view.ScanLine(1234)[2999], clWhite);
    b.SetSize(4000, 3000);
    EXPECT_FALSE(b.HasPixelMemory());
    TBitmap shown(4000, 3000);
    // Drawing a white picture over a whole one of the same size must not make the target allocate
    // either.
    shown.Canvas()->Draw(0, 0, &b);
    EXPECT_FALSE(shown.HasPixelMemory());
    EXPECT_EQ(shown.Pixel(10, 10), clWhite);
}

TEST(LazyWhite, TheFirstWriteMakesTheRestWhite) {
    TBitmap b(kW, kH);
    b.SetPixel(2, 3, clBlack);
    EXPECT_TRUE(b.HasPixelMemory());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(b.Pixel(x, y), (x == 2 && y == 3) ? clBlack : clWhite);
}

TEST(LazyWhite, AWhiteSourceDrawnInPartWhitensOnlyItsPlace) {
    TBitmap target(kW, kH), white(2, 2);
    // Black first, so that a source skipped for having no memory would leave black where white is
    // expected.
    target.Canvas()->Brush.Color = clBlack;
    target.Canvas()->FillRect(Rect(0, 0, kW, kH));
    target.Canvas()->Draw(1, 1, &white);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ(target.Pixel(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? clWhite : clBlack) << x << "," << y;
}

TEST(LazyWhite, ResizingKeepsTheTopLeftAndWhitensTheRest) {
    TBitmap b(kW, kH);
    FillPattern(b);
    // From 7 by 5 to 9 by 3: pixel (0, 1) moves from index 7 to index 9, so rows must be carried
    // over one by one. Columns 7 and 8 are new.
    b.SetSize(kW + 2, kH - 2);
    for (int y = 0; y < kH - 2; ++y)
        for (int x = 0; x < kW + 2; ++x) EXPECT_EQ(b.Pixel(x, y), x < kW ? RGB(x * 30, y * 40, 7) : clWhite);
    // Growing back must not revive the cut rows: (0, 4) once held RGB(0, 160, 7) and now has to
    // read white.
    b.SetSize(kW + 2, kH);
    EXPECT_EQ(b.Pixel(0, kH - 1), clWhite);
}

// Rows a writer leaves out after BeginOverwrite read white through every
// reader and every copy, though their memory was never filled.
TEST(LazyWhite, RowsLeftOutReadWhiteEverywhere) {
    TBitmap b(kW, kH);
    TColor *rows = b.BeginOverwrite();
    std::fill(rows, rows + 2 * kW, clBlack);
    std::fill(rows + 2 * kW, rows + kH * kW, RGB(1, 2, 3));  // what untouched memory might hold
    // The end row is exclusive: rows 2, 3 and 4 count as white from here on, while their memory
    // still holds RGB(1, 2, 3).
    b.LeaveRowsWhite(2, kH);
    auto expectRows = [](const TBitmap &p, const char *what) {
        for (int y = 0; y < kH; ++y) {
            const TColor want = y < 2 ? clBlack : clWhite;
            EXPECT_EQ(p.Pixel(kW - 1, y), want) << what << " row " << y;
            EXPECT_EQ(p.ScanLine(y)[0], want) << what << " row " << y;
        }
    };
    expectRows(b, "picture");
    TBitmap shared, drawnWhole(kW, kH), drawnShifted(kW + 1, kH), resized, grown;
    shared.Assign(b);
    drawnWhole.Canvas()->Draw(0, 0, &b);
    // One column to the right in a picture 8 wide: source pixel (0, 3), in a row left out, lands
    // on (1, 3), and the black (0, 1) lands on (1, 1).
    drawnShifted.Canvas()->Draw(1, 0, &b);
    TBitmap written;
    written.Assign(b);
    // This pixel is black already, so the expected rows stay the same although the copy is
    // written.
    written.SetPixel(kW - 1, 0, clBlack);
    grown.Assign(b);
    grown.SetSize(kW, kH + 1);
    expectRows(shared, "shared");
    expectRows(drawnWhole, "drawn whole");
    expectRows(written, "written copy");
    expectRows(grown, "grown");
    EXPECT_EQ(drawnShifted.Pixel(1, 3), clWhite);
    EXPECT_EQ(drawnShifted.Pixel(1, 1), clBlack);
    b.SetPixel(0, 0, clBlack);  // filling in place leaves the sharers white there
    expectRows(shared, "shared after the picture was written");
    expectRows(b, "written picture");
    // Index 21 is the first pixel of row 3, one of the rows left out, read through the const
    // Data().
    EXPECT_EQ(static_cast<const TBitmap &>(shared).Data()[3 * kW], clWhite);
}

// ---- memory that faults past its end, and blocks kept for reuse ----

struct BlockCase {
    const char *name;
    std::size_t count;
};

// The fault must come at exactly count, also where the pixels do not fill whole pages: at 4 bytes
// each, 12345 pixels take 49380 bytes, a little over twelve pages of 4096.
class GuardedBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(GuardedBlock, AWriteRightPastTheLastPixelFaults) {
    PixelBlock block(GetParam().count, true);
    ASSERT_TRUE(block.Guarded());
    block.Data()[GetParam().count - 1] = clBlack;  // the last pixel is there
    // The statement runs in a child process, so the fault does not end the tests. Were the write
    // to succeed, _Exit(0) would end the child normally and the match would fail; volatile keeps
    // the store from being optimized away.
    EXPECT_EXIT(
        {
            volatile TColor *past = block.Data() + GetParam().count;
            *past = clBlack;
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GuardedBlock,
                         ::testing::Values(BlockCase{"OnePixel", 1}, BlockCase{"OnePage", 1024},
                                           BlockCase{"Odd", 12345}, BlockCase{"Large", 3000 * 1001}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GuardedPicture, AModulesPictureStaysGuardedThroughResizes) {
    TBitmap b(kW, kH);
    FillPattern(b);
    TBitmap copy;
    copy.Assign(b);
    // The pixels are shared with copy at this point, so b must get a guarded block of its own with
    // the pattern carried into it.
    b.PrepareForModule();
    EXPECT_FALSE(b.SharesPixelsWith(copy));
    EXPECT_TRUE(HasPattern(b));
    b.SetSize(3, 3);
    EXPECT_EQ(b.Pixel(2, 2), RGB(60, 80, 7));
    // ScanLine(2) + 3 is just past the ninth and last pixel, so the shrunken picture must end at a
    // guard again, not at the old end of 35 pixels.
    EXPECT_EXIT(
        {
            volatile TColor *past = b.ScanLine(2) + 3;
            *past = clBlack;
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(KeptBlocks, ALargeFreedBlockServesTheNextOfItsSize) {
    // Drops blocks kept from earlier tests, which could otherwise serve this request or add to the
    // count.
    ReleaseKeptPixelMemory();
    const std::size_t count = 4000 * 3000;
    TColor *first;
    {
        PixelBlock block(count, false);
        first = block.Data();
        block.Data()[0] = 1;
    }
    EXPECT_GT(KeptPixelMemory(), count * sizeof(TColor));
    PixelBlock again(count, false);
    EXPECT_EQ(again.Data(), first);
    // The block again is still in use, so the zero below also shows that a block taken out of the
    // store no longer counts as kept.
    ReleaseKeptPixelMemory();
    EXPECT_EQ(KeptPixelMemory(), 0u);
}

}  // namespace

// A large picture that no other shares moves into the module's memory file a
// piece at a time, giving its own pages back as it goes: every pixel arrives,
// the rows still pending white among them, at sizes whose pieces end
// anywhere.
struct MoveCase {
    const char *name;
    int width, height;
};

class MovedForModule : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MovedForModule, KeepsEveryPixel) {
    const int w = GetParam().width, h = GetParam().height;
    TBitmap b(w, h);
    TColor *out = b.BeginOverwrite();
    // The multiplier is odd, so indexes less than 2^24 apart differ in their low 24 bits. The
    // largest case has 3001 * 1001 = 3004001 pixels, so no two are alike and a misplaced piece
    // shows.
    auto expected = [w](int x, int y) {
        return TColor((std::uint32_t(y) * std::uint32_t(w) + x) * 2654435761u) & 0xFFFFFF;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = expected(x, y);
    // Marked after the fill, so the memory of these rows holds other colours: for height 1001,
    // rows 500 to 502 must arrive white.
    b.LeaveRowsWhite(h / 2, h / 2 + 3);
    b.PrepareForModule();
    ASSERT_GE(b.SharedPixelsFd(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor want = y >= h / 2 && y < h / 2 + 3 ? clWhite : expected(x, y);
            ASSERT_EQ(b.Pixel(x, y), want) << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovedForModule,
                         ::testing::Values(MoveCase{"Small", 37, 21}, MoveCase{"Large", 3001, 1001},
                                           MoveCase{"LargeOddRows", 1237, 2003}),
                         [](const auto &info) { return std::string(info.param.name); });

// A picture read for a module lies in a memory file from the start, made
// present on a thread of its own while it is written: what is written stays,
// the module's memory file needs no copy, and a picture freed before that
// thread is done frees cleanly.
TEST(ModuleMemory, TheWriterKeepsWhatItWroteWhileThePagesAreMadePresent) {
    const int w = 3000, h = 1200;
    TBitmap b(w, h);
    // Has to precede BeginOverwrite, which provides the memory: the descriptor is expected right
    // after it.
    b.SetModuleMemory(true);
    TColor *out = b.BeginOverwrite();
    ASSERT_GE(b.SharedPixelsFd(), 0);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) out[i] = TColor(i * 2654435761u) & 0xFFFFFF;
    const int fd = b.SharedPixelsFd();
    b.PrepareForModule();
    EXPECT_EQ(b.SharedPixelsFd(), fd);
    // 997 has no common factor with the width 3000, so the samples spread over all columns instead
    // of repeating a few.
    for (std::size_t i = 0; i < std::size_t(w) * h; i += 997)
        ASSERT_EQ(b.Data()[i], TColor(i * 2654435761u) & 0xFFFFFF) << i;
}

TEST(ModuleMemory, APictureFreedAtOnceEndsItsPopulation) {
    // Heights run from 3000 to 3019, so no round asks for the size just freed. Each picture is
    // destroyed right after one write; the test passes by neither crashing nor hanging.
    for (int round = 0; round < 20; ++round) {
        TBitmap b(4000, 3000 + round);
        b.SetModuleMemory(true);
        b.BeginOverwrite()[0] = clBlack;
    }
}
