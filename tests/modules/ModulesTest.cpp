// The shipped modules: their names as the host reads them, and what each
// function does to small pictures with known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/system/Cp1251.h"
#include "platform/graphics/Graphics.h"
#include "fixtures/ShippedModules.h"
#include "sdk/kartina_module.h"

namespace {

using Pixels = std::vector<std::vector<TColor>>;  // rows, top first

// The pixels a function works on once the selection is clipped to the picture.
struct Clip {
    // A Clip left at its defaults contains no pixel. The flag comes first in the braces, so
    // {false, 0, 0, 6, 5} is a filled one.
    bool empty = true;
    // Both corners are inclusive: x1 and y1 name the last column and row that belong to the clip,
    // which is why the loops over it run with <=.
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool Contains(int x, int y) const { return !empty && x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Right and Bottom count as the last column and row, not one past them. On a 7 x 6 picture Rect(1,
// 1, 4, 3) keeps columns 1 to 4 and rows 1 to 3. Rect(0, 0, 7, 6) also works for the whole
// picture, because its edges are cut back to 6 and 5.
Clip ClipOf(const TRect &s, int width, int height) {
    Clip c{false, std::max(s.Left, 0), std::max(s.Top, 0), std::min(s.Right, width - 1),
           std::min(s.Bottom, height - 1)};
    // A selection beside the picture leaves crossed bounds. Rect(7, 0, 9, 5) on a width of 7 gives
    // x0 = 7 and x1 = 6, and Rect(-5, -5, -1, -1) gives x0 = 0 and x1 = -1.
    c.empty = c.x0 > c.x1 || c.y0 > c.y1;
    return c;
}

// Holds whatever picture the last run left in the reference, and frees it.
class Picture {
public:
    // The width is taken from the first row, so the other rows must be at least as long. No rows
    // at all gives a 0 x 0 bitmap.
    explicit Picture(const Pixels &pixels) {
        const int height = int(pixels.size()), width = height ? int(pixels[0].size()) : 0;
        auto *bitmap = new TBitmap(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, pixels[y][x]);
        picture_ = bitmap;
    }
    ~Picture() {
        // A module function may have destroyed the picture, so the pointer is looked up among the
        // live bitmaps before it is turned back into one and deleted.
        if (TBitmap::IsLive(picture_)) delete TBitmap::FromPicture(picture_);
    }
    // Two copies would both delete the same bitmap.
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // Hands over the selection unclipped, because clipping is the module's job and part of what is
    // tested. An unknown function name throws in Find before the picture is touched.
    void Run(const std::string &function, const TRect &s, TColor color = clNone) {
        KartinaProcedure proc = ShippedModules::Get().Find(function);
        // The function gets the address of a pointer and may put another picture there. Taking the
        // pointer back after the call keeps Read, Raw and the destructor on the picture that is
        // now current.
        KartinaPicture *p = picture_;
        proc(s.Left, s.Top, s.Right, s.Bottom, color, &p);
        picture_ = p;
    }

    KartinaPicture *Raw() const { return picture_; }
    // Needs a live picture. Tests of the replacing functions assert IsLive(Raw()) before they come
    // here.
    TBitmap &Bitmap() const { return *TBitmap::FromPicture(picture_); }

    // The pixels as stored, top byte included.
    Pixels Read() const {
        // Copies row by row through ScanLine, so nothing is assumed about how the rows lie
        // relative to each other in memory. The raw copy also shows a stray top byte that a
        // function may have written.
        const TBitmap &b = Bitmap();
        Pixels out(b.Height(), std::vector<TColor>(b.Width()));
        for (int y = 0; y < b.Height(); ++y) std::memcpy(out[y].data(), b.ScanLine(y), sizeof(TColor) * b.Width());
        return out;
    }

private:
    KartinaPicture *picture_ = nullptr;
};

// Every pixel different from its neighbours, in all three channels.
Pixels Distinct(int width, int height) {
    // One step right adds 37, 7 and 65 to the three channels, one step down adds 3, 53 and 145. A
    // pixel taken from the wrong column or row, or with channels swapped, therefore shows up in a
    // comparison.
    Pixels p(height, std::vector<TColor>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[y][x] = RGB(x * 37 + y * 3 + 11, y * 53 + x * 7 + 5, (x * 13 + y * 29) * 5 + 1);
    return p;
}

// The result for a pixel that has no neighbours. EachPixel uses it as its reference, so the
// in-place tests compare the module with itself there; whether the values are right is settled by
// PointFunction.
TColor RunOnPixel(const std::string &function, TColor pixel, TColor color) {
    Picture one(Pixels{{pixel}});
    one.Run(function, Rect(0, 0, 1, 1), color);
    return one.Read()[0][0];
}

// The names are UTF-8, as Find and Has expect them. A function missing from this list is skipped
// by EveryShippedFunctionIsOffered and by LeaveAMissingPictureAlone, so a new one has to be added
// here.
const char *const kAllFunctions[] = {
    "Инверсия",
    "Оттенки серого",
    "Сепия",
    "Ярче",
    "Темнее",
    "Контрастнее",
    "Постеризация",
    "Заливка цветом",
    "Размытие",
    "Резкость",
    "Отражение слева направо",
    "Отражение сверху вниз",
    "Поворот на 90",
    "Обрезка по выделению",
    "Рамка",
    "Размытие по Гауссу",
};

// ---- names ----

TEST(ShippedModuleNames, EveryModuleListsUsableNamesWithAProcedureEach) {
    for (const ShippedModule &m : ShippedModules::Get().Modules()) {
        SCOPED_TRACE(m.file);
        // A module without names ends the whole test here, so the modules after it are not looked
        // at.
        ASSERT_GE(m.rawNames.size(), 1u);
        EXPECT_LE(m.rawNames.size(), size_t(KARTINA_MAX_FUNCTIONS));
        for (size_t i = 0; i < m.rawNames.size(); ++i) {
            const std::string &raw = m.rawNames[i];
            SCOPED_TRACE(Cp1251ToUtf8(raw));
            EXPECT_FALSE(raw.empty());
            EXPECT_LE(raw.size(), size_t(KARTINA_MAX_NAME));
            // Windows-1251 in the binary: it converts to UTF-8 and back unchanged.
            EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(raw)), raw);
            // Names and procedures are matched by number, counted from 1: rawNames[0] belongs to
            // Procedure_1.
            EXPECT_NE(dlsym(m.handle, ("Procedure_" + std::to_string(i + 1)).c_str()), nullptr);
        }
        // The number after the last name must be free. With three names Procedure_4 may not exist;
        // if it does, a procedure was added without raising the count or giving it a name.
        EXPECT_EQ(dlsym(m.handle, ("Procedure_" + std::to_string(m.rawNames.size() + 1)).c_str()), nullptr);
    }
}

TEST(ShippedModuleNames, TheProgramOffersMoreThanOneModule) { EXPECT_GE(ShippedModules::Get().Modules().size(), 2u); }

TEST(ShippedModuleNames, NoNameIsOfferedTwice) {
    // Counted over the raw names of all modules, because the map in ShippedModules keeps the first
    // entry for a name and drops a second one silently.
    std::multiset<std::string> names;
    for (const ShippedModule &m : ShippedModules::Get().Modules()) names.insert(m.rawNames.begin(), m.rawNames.end());
    for (const std::string &n : names) EXPECT_EQ(names.count(n), 1u) << Cp1251ToUtf8(n);
}

TEST(ShippedModuleNames, EveryShippedFunctionIsOffered) {
    // The first five are names that the documentation and scripts rely on.
    for (const char *name : kAllFunctions) EXPECT_TRUE(ShippedModules::Get().Has(name)) << name;
    // Fixed bytes, one per letter. The round trip in the test above would also pass if both
    // conversions were wrong in the same way.
    EXPECT_EQ(*Utf8ToCp1251("Инверсия"), "\xC8\xED\xE2\xE5\xF0\xF1\xE8\xFF");
}

// ---- functions that change each pixel on its own ----

struct PixelCase {
    const char *function;
    TColor color;                                   // the chosen colour handed in
    std::vector<std::pair<TColor, TColor>> pixels;  // before, after
};

// Each case is a list of pixels with known results, laid side by side in a picture one row high
// and handled in one call.
class PointFunction : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PointFunction, GivesTheKnownValues) {
    const PixelCase &c = GetParam();
    // One row each, filled pixel by pixel from the pairs.
    Pixels before(1), after(1);
    for (auto [in, out] : c.pixels) {
        before[0].push_back(in);
        after[0].push_back(out);
    }
    Picture picture(before);
    picture.Run(c.function, Rect(0, 0, int(before[0].size()), 1), c.color);
    EXPECT_EQ(picture.Read(), after);
}

// The values sit where rounding, steps and limits show. Brighter adds 32 and stops at 255 (240
// gives 255), darker takes 32 and stops at 0 (10 gives 0). Contrast stretches the distance from
// 128 by a half: 100 is 28 below, so it becomes 128 - 42 = 86, and 200 becomes 236. Posterizing
// changes level at 64, 128 and 192: 63 gives 0, 64 gives 85, 128 gives 170, 192 gives 255. The
// grey values agree with weights of 77, 150 and 29 over 256, rounded: (770 + 3000 + 870) / 256
// gives 18 for RGB(10, 20, 30).
INSTANTIATE_TEST_SUITE_P(
    Shipped, PointFunction,
    ::testing::Values(
        PixelCase{"Инверсия", clNone, {{0x000000, 0xFFFFFF}, {0x123456, 0xEDCBA9}, {0xFFFFFF, 0x000000}}},
        PixelCase{"Оттенки серого",
                  clNone,
                  {{RGB(255, 0, 0), RGB(77, 77, 77)},
                   {RGB(0, 255, 0), RGB(149, 149, 149)},
                   {RGB(0, 0, 255), RGB(29, 29, 29)},
                   {RGB(10, 20, 30), RGB(18, 18, 18)},
                   {clWhite, clWhite},
                   {clBlack, clBlack}}},
        PixelCase{
            "Сепия", clNone, {{RGB(100, 50, 20), RGB(82, 73, 57)}, {clWhite, RGB(255, 255, 240)}, {clBlack, clBlack}}},
        PixelCase{
            "Ярче", clNone, {{RGB(10, 240, 100), RGB(42, 255, 132)}, {clBlack, RGB(32, 32, 32)}, {clWhite, clWhite}}},
        PixelCase{"Темнее",
                  clNone,
                  {{RGB(10, 240, 100), RGB(0, 208, 68)}, {clWhite, RGB(223, 223, 223)}, {clBlack, clBlack}}},
        PixelCase{"Контрастнее",
                  clNone,
                  {{RGB(0, 100, 200), RGB(0, 86, 236)}, {RGB(128, 129, 127), RGB(128, 129, 127)}, {clWhite, clWhite}}},
        PixelCase{"Постеризация",
                  clNone,
                  {{RGB(0, 63, 64), RGB(0, 0, 85)},
                   {RGB(127, 128, 255), RGB(85, 170, 255)},
                   {RGB(191, 192, 200), RGB(170, 255, 255)}}},
        PixelCase{"Заливка цветом", 0x00336699, {{clBlack, 0x336699}, {clWhite, 0x336699}}},
        PixelCase{"Заливка цветом", clBlack, {{0x123456, clBlack}}}));

// The functions that draw in the chosen colour.
class DrawWithoutColour : public ::testing::TestWithParam<std::tuple<const char *, TColor>> {};

// The selection covers the whole picture, so a function that took the value for a colour would
// leave visible marks. The comparison includes the top byte.
TEST_P(DrawWithoutColour, ChangesNothing) {
    const auto &[function, colour] = GetParam();
    const Pixels before = Distinct(8, 7);
    Picture picture(before);
    picture.Run(function, Rect(0, 0, 8, 7), colour);
    EXPECT_EQ(picture.Read(), before);
}

// Anything with a non-zero top byte is no colour.
INSTANTIATE_TEST_SUITE_P(Shipped, DrawWithoutColour,
                         ::testing::Combine(::testing::Values("Заливка цветом", "Рамка"),
                                            ::testing::Values(KARTINA_NO_COLOR, KARTINA_INVALID_COLOR, 0x01000000u,
                                                              0x01336699u, 0x80FFFFFFu)));

// ---- every function that works in place, on every kind of selection ----

using Reference = std::function<Pixels(const Pixels &before, const Clip &clip)>;

// The expected result is a function and not a fixed picture, because each case is run with every
// selection in kSelections.
struct InPlaceCase {
    const char *function;
    TColor color;
    Reference expected;  // the picture afterwards, computed pixel by pixel
};

// Reference for functions whose result depends on the pixel and the chosen colour alone. Pixels
// outside the clip stay as they were.
Reference EachPixel(const char *function, TColor color) {
    return [=](const Pixels &before, const Clip &clip) {
        Pixels out = before;
        for (int y = 0; y < int(out.size()); ++y)
            for (int x = 0; x < int(out[y].size()); ++x)
                if (clip.Contains(x, y)) out[y][x] = RunOnPixel(function, before[y][x], color);
        return out;
    };
}

// Reference for functions that take a pixel from elsewhere or mix several. The source reads from
// the untouched picture and not from the one being filled, so the order in which pixels are
// visited makes no difference.
Reference Moved(std::function<TColor(const Pixels &, const Clip &, int x, int y)> source) {
    return [=](const Pixels &before, const Clip &clip) {
        Pixels out = before;
        for (int y = 0; y < int(out.size()); ++y)
            for (int x = 0; x < int(out[y].size()); ++x)
                if (clip.Contains(x, y)) out[y][x] = source(before, clip, x, y);
        return out;
    };
}

// Per channel, the sum over the (2r+1)^2 window around (x, y), edge pixels repeated.
int WindowSum(const Pixels &p, int x, int y, int radius, int shift) {
    // The window is held at the edges of the picture, not of the selection: pixels outside the
    // selection still count towards those inside. At x = 0 with radius 2 the columns read are 0,
    // 0, 0, 1, 2, so the sum has (2r+1)^2 terms everywhere. A shift of 0, 8 or 16 picks red, green
    // or blue.
    const int height = int(p.size()), width = int(p[0].size());
    int sum = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int sx = std::clamp(x + dx, 0, width - 1), sy = std::clamp(y + dy, 0, height - 1);
            sum += int((p[sy][sx] >> shift) & 0xFF);
        }
    return sum;
}

TColor BlurredPixel(const Pixels &p, const Clip &, int x, int y) {
    // Radius 2 makes 25 terms, and adding 12 rounds to the nearest whole number: a sum of 25 gives
    // 37 / 25 = 1, and 250 gives 262 / 25 = 10.
    auto mean = [&](int shift) { return (WindowSum(p, x, y, 2, shift) + 12) / 25; };
    return RGB(mean(0), mean(8), mean(16));
}

// Binomial weights 1 6 15 20 15 6 1 along both axes, over 4096, rounded.
TColor GaussianPixel(const Pixels &p, const Clip &, int x, int y) {
    // The weights add up to 64, so their products over both axes add up to 64 * 64 = 4096.
    static const int weights[] = {1, 6, 15, 20, 15, 6, 1};
    const int height = int(p.size()), width = int(p[0].size());
    auto channel = [&](int shift) {
        int sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int sx = std::clamp(x + dx, 0, width - 1), sy = std::clamp(y + dy, 0, height - 1);
                sum += weights[dy + 3] * weights[dx + 3] * int((p[sy][sx] >> shift) & 0xFF);
            }
        // Adding half of 4096 rounds to nearest. It is done once, at the end; a module that rounds
        // after each axis could differ by one from this.
        return (sum + 2048) / 4096;
    };
    return RGB(channel(0), channel(8), channel(16));
}

// Three pixels wide along the inside of the clipped selection.
Reference Framed(TColor colour) {
    // Reckoned from the inclusive corners: with x0 = 1 and x1 = 8 the columns 1 to 3 and 6 to 8
    // are coloured, 4 and 5 are left. A selection up to six pixels wide or high is filled
    // completely.
    return [=](const Pixels &before, const Clip &c) {
        Pixels out = before;
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                if (x < c.x0 + 3 || x > c.x1 - 3 || y < c.y0 + 3 || y > c.y1 - 3) out[y][x] = colour;
        return out;
    };
}

// Adds to the pixel its difference from the mean of the 3 x 3 window, the pixel itself included. d
// is nine times that difference, which keeps the sum in whole numbers until the division.
TColor SharpenedPixel(const Pixels &p, const Clip &, int x, int y) {
    auto channel = [&](int shift) {
        const int v = int((p[y][x] >> shift) & 0xFF), d = 9 * v - WindowSum(p, x, y, 1, shift);
        // Integer division cuts towards zero, so a negative d is rounded by its size and the sign
        // put back. For 90 among 100s, d = 810 - 890 = -80 and the step is -(84 / 9) = -9, giving
        // 81; (-80 + 4) / 9 would give -8.
        const int step = d >= 0 ? (d + 4) / 9 : -((-d + 4) / 9);
        return std::clamp(v + step, 0, 255);
    };
    return RGB(channel(0), channel(8), channel(16));
}

// A function may stand here once only, since the test names are made from its position. The colour
// is given twice where it matters, once for the call and once for the reference, and the two must
// agree. Mirroring stays within the clip: for columns 1 to 4, column 1 takes its pixel from 1 + 4
// - 1 = 4.
const InPlaceCase kInPlace[] = {
    {"Инверсия", clNone, EachPixel("Инверсия", clNone)},
    {"Оттенки серого", clNone, EachPixel("Оттенки серого", clNone)},
    {"Сепия", clNone, EachPixel("Сепия", clNone)},
    {"Ярче", clNone, EachPixel("Ярче", clNone)},
    {"Темнее", clNone, EachPixel("Темнее", clNone)},
    {"Контрастнее", clNone, EachPixel("Контрастнее", clNone)},
    {"Постеризация", clNone, EachPixel("Постеризация", clNone)},
    {"Заливка цветом", 0x00ABCDEF, EachPixel("Заливка цветом", 0x00ABCDEF)},
    {"Размытие", clNone, Moved(BlurredPixel)},
    {"Размытие по Гауссу", clNone, Moved(GaussianPixel)},
    {"Рамка", 0x00336699, Framed(0x00336699)},
    {"Резкость", clNone, Moved(SharpenedPixel)},
    {"Отражение слева направо", clNone,
     Moved([](const Pixels &p, const Clip &c, int x, int y) { return p[y][c.x0 + c.x1 - x]; })},
    {"Отражение сверху вниз", clNone,
     Moved([](const Pixels &p, const Clip &c, int x, int y) { return p[c.y0 + c.y1 - y][x]; })},
};

// Selections on a picture 7 wide and 6 high, as the host hands them over.
const TRect kSelections[] = {
    Rect(0, 0, 7, 6),      // the whole picture: right and bottom one past the last pixel
    Rect(1, 1, 4, 3),      // dragged inside
    Rect(2, 2, 2, 2),      // one pixel
    Rect(3, 0, 3, 5),      // one column
    Rect(-3, 2, 10, 9),    // reaching out on three sides
    Rect(-4, -4, 1, 1),    // reaching out top-left
    Rect(7, 0, 9, 5),      // right of the picture
    Rect(0, 6, 6, 8),      // below it
    Rect(-5, -5, -1, -1),  // above and left of it
};

// Runs every function in kInPlace with every selection in kSelections.
class InPlaceFunction : public ::testing::TestWithParam<std::tuple<InPlaceCase, TRect>> {};

TEST_P(InPlaceFunction, ChangesTheClippedSelectionOnly) {
    const auto &[c, selection] = GetParam();
    const Pixels before = Distinct(7, 6);
    const Clip clip = ClipOf(selection, 7, 6);
    Picture picture(before);
    // Working in place means the pointer handed in still stands there afterwards.
    KartinaPicture *const original = picture.Raw();
    picture.Run(c.function, selection, c.color);
    ASSERT_EQ(picture.Raw(), original);
    // The whole picture is compared, so a write outside the selection fails as well. An empty clip
    // must leave everything as it was, and the reference is not called for it.
    EXPECT_EQ(picture.Read(), clip.empty ? before : c.expected(before, clip));
}

// Test names may hold only letters, digits and underscores, so a minus sign is written as m:
// Rect(-3, 2, 10, 9) becomes m3_2_10_9.
std::string SelectionName(const TRect &s) {
    auto n = [](int v) { return (v < 0 ? std::string("m") : std::string()).append(std::to_string(v < 0 ? -v : v)); };
    return n(s.Left) + "_" + n(s.Top) + "_" + n(s.Right) + "_" + n(s.Bottom);
}

INSTANTIATE_TEST_SUITE_P(Shipped, InPlaceFunction,
                         ::testing::Combine(::testing::ValuesIn(kInPlace), ::testing::ValuesIn(kSelections)),
                         [](const auto &info) {
                             const InPlaceCase &c = std::get<0>(info.param);
                             // The Cyrillic function name cannot go into the test name, so its
                             // position in kInPlace stands for it: blurring with Rect(2, 2, 2, 2)
                             // is called 8_2_2_2_2.
                             return std::to_string(std::find_if(std::begin(kInPlace), std::end(kInPlace),
                                                                [&](const InPlaceCase &k) {
                                                                    // Compared by text, because equal literals need not
                                                                    // share an address.
                                                                    return std::strcmp(k.function, c.function) == 0;
                                                                }) -
                                                   std::begin(kInPlace)) +
                                    "_" + SelectionName(std::get<1>(info.param));
                         });

// ---- the neighbourhood functions on pictures whose results are known by hand ----

struct NeighbourCase {
    // Run without a chosen colour on the whole picture. The results are written out by hand and so
    // do not depend on the reference functions above.
    const char *function;
    Pixels before, after;
};

class NeighbourFunction : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(NeighbourFunction, GivesTheKnownPicture) {
    const NeighbourCase &c = GetParam();
    Picture picture(c.before);
    // The size comes from the picture before, which must have at least one row.
    picture.Run(c.function, Rect(0, 0, int(c.before[0].size()), int(c.before.size())));
    EXPECT_EQ(picture.Read(), c.after);
}

Pixels Filled(int width, int height, TColor c) { return Pixels(height, std::vector<TColor>(width, c)); }

// Takes the picture by value, so the caller's own stays unchanged.
Pixels WithPixel(Pixels p, int x, int y, TColor c) {
    p[y][x] = c;
    return p;
}

// A bright pixel in the middle of a 7 x 7 black picture spreads over the 5 x 5
// around it; mixing from pixels already blurred would spread it further.
Pixels BlurredImpulse() {
    Pixels p = Filled(7, 7, clBlack);
    // The windows that reach the middle pixel at (3, 3) are those centred on 1 to 5 in both
    // directions. Each holds it once: (250 + 12) / 25 = 10.
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x) p[y][x] = RGB(10, 10, 10);
    return p;
}

// Sharpening a 90 on black gives 90 + (9 * 90 - 90) / 9 = 170, while its neighbours would fall to
// -10 and stay at 0. Among 100s the same 90 drops to 81, and each neighbour has d = 900 - 890 =
// 10, a step of 14 / 9 = 1, hence the 101. Even pictures must come out unchanged, which shows that
// the edges bring in no darker pixels.
INSTANTIATE_TEST_SUITE_P(
    Shipped, NeighbourFunction,
    ::testing::Values(
        NeighbourCase{"Размытие", WithPixel(Filled(7, 7, clBlack), 3, 3, RGB(250, 250, 250)), BlurredImpulse()},
        // On a 5 x 5 picture every window holds the middle pixel once, edges repeated.
        NeighbourCase{"Размытие", WithPixel(Filled(5, 5, clBlack), 2, 2, RGB(250, 0, 25)), Filled(5, 5, RGB(10, 0, 1))},
        NeighbourCase{"Размытие", Filled(4, 3, RGB(7, 77, 177)), Filled(4, 3, RGB(7, 77, 177))},
        NeighbourCase{"Резкость", WithPixel(Filled(3, 3, clBlack), 1, 1, RGB(90, 90, 90)),
                      WithPixel(Filled(3, 3, clBlack), 1, 1, RGB(170, 170, 170))},
        NeighbourCase{"Резкость", WithPixel(Filled(3, 3, RGB(100, 100, 100)), 1, 1, RGB(90, 90, 90)),
                      WithPixel(Filled(3, 3, RGB(101, 101, 101)), 1, 1, RGB(81, 81, 81))},
        NeighbourCase{"Резкость", Filled(4, 3, RGB(7, 77, 177)), Filled(4, 3, RGB(7, 77, 177))},
        // The weights sum to 4096: an even picture stays as it is.
        NeighbourCase{"Размытие по Гауссу", Filled(4, 3, RGB(7, 77, 177)), Filled(4, 3, RGB(7, 77, 177))}));

// ---- the frame ----

TEST(Frame, LeavesTheInsideOfALargeSelection) {
    // The selection below runs from column 1 to 8 and from row 1 to 7, both ends included. Three
    // pixels from each side leave only columns 4 and 5 of row 4 free, and the outer ring shows
    // that nothing is drawn beyond the selection.
    const TColor c = 0x00336699;
    const char *const rows[] = {
        "..........", ".########.", ".########.", ".########.", ".###..###.",
        ".########.", ".########.", ".########.", "..........",
    };
    Pixels expected;
    for (const char *row : rows) {
        expected.emplace_back();
        for (const char *p = row; *p; ++p) expected.back().push_back(*p == '#' ? c : clBlack);
    }
    Picture picture(Filled(10, 9, clBlack));
    picture.Run("Рамка", Rect(1, 1, 8, 7), c);
    EXPECT_EQ(picture.Read(), expected);
}

// ---- functions that replace the picture ----

TEST(Rotate, TurnsA3x2PictureClockwiseWhateverTheSelection) {
    // Small numbers serve as colours that are easy to tell apart in a failure message.
    const TColor a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
    // The whole picture, a single pixel and a selection outside the picture: all three must turn
    // the picture as a whole.
    for (const TRect &selection : {Rect(0, 0, 3, 2), Rect(1, 0, 1, 0), Rect(-5, -5, -1, -1)}) {
        SCOPED_TRACE(SelectionName(selection));
        Picture picture(Pixels{{a, b, c}, {d, e, f}});
        KartinaPicture *const original = picture.Raw();
        picture.Run("Поворот на 90", selection);
        // The function itself has to destroy the picture it replaces. The new one is then owned by
        // Picture, which frees it at the end.
        EXPECT_FALSE(TBitmap::IsLive(original));
        ASSERT_TRUE(TBitmap::IsLive(picture.Raw()));
        EXPECT_EQ(picture.Read(), (Pixels{{d, a}, {e, b}, {f, c}}));
    }
}

TEST(Rotate, MovesEveryPixelOfAPictureWiderThanOneBand) {
    const Pixels before = Distinct(150, 70);
    Picture picture(before);
    picture.Run("Поворот на 90", Rect(0, 0, 150, 70));
    // The sizes are asserted first, since the loops below index the result by them.
    ASSERT_EQ(picture.Bitmap().Width(), 70);
    ASSERT_EQ(picture.Bitmap().Height(), 150);
    const Pixels after = picture.Read();
    // Row y of the old picture becomes column 69 - y of the new one, and column x becomes row x:
    // the top left pixel ends up top right. The assertion stops at the first wrong pixel instead
    // of reporting up to 10500.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 150; ++x) ASSERT_EQ(after[x][69 - y], before[y][x]) << x << "," << y;
}

// The part to be kept is written out by hand and not taken from ClipOf.
struct CropCase {
    TRect selection;
    Clip kept;
};

class Crop : public ::testing::TestWithParam<CropCase> {};

TEST_P(Crop, KeepsTheClippedSelection) {
    const CropCase &c = GetParam();
    const Pixels before = Distinct(7, 6);
    Picture picture(before);
    KartinaPicture *const original = picture.Raw();
    picture.Run("Обрезка по выделению", c.selection);
    Pixels expected;
    // The end of an iterator range is exclusive while x1 is inclusive, hence the + 1. Rect(-3, 2,
    // 10, 9) keeps columns 0 to 6 and rows 2 to 5, a 7 x 4 picture.
    for (int y = c.kept.y0; y <= c.kept.y1; ++y)
        expected.emplace_back(before[y].begin() + c.kept.x0, before[y].begin() + c.kept.x1 + 1);
    // This holds for the whole picture too: cropping to the full size still makes a new picture
    // and destroys the old one.
    EXPECT_FALSE(TBitmap::IsLive(original));
    ASSERT_TRUE(TBitmap::IsLive(picture.Raw()));
    EXPECT_EQ(picture.Read(), expected);
}

INSTANTIATE_TEST_SUITE_P(Shipped, Crop,
                         ::testing::Values(CropCase{Rect(0, 0, 7, 6), {false, 0, 0, 6, 5}},
                                           CropCase{Rect(1, 1, 4, 3), {false, 1, 1, 4, 3}},
                                           CropCase{Rect(2, 2, 2, 2), {false, 2, 2, 2, 2}},
                                           CropCase{Rect(-3, 2, 10, 9), {false, 0, 2, 6, 5}},
                                           CropCase{Rect(-4, -4, 1, 1), {false, 0, 0, 1, 1}}));

// With no pixel inside the selection there is nothing to crop to. The function must keep the same
// picture rather than make an empty one.
TEST(CropOutside, KeepsThePicture) {
    for (const TRect &selection : {Rect(7, 0, 9, 5), Rect(0, 6, 6, 8), Rect(-5, -5, -1, -1)}) {
        SCOPED_TRACE(SelectionName(selection));
        const Pixels before = Distinct(7, 6);
        Picture picture(before);
        KartinaPicture *const original = picture.Raw();
        picture.Run("Обрезка по выделению", selection);
        ASSERT_EQ(picture.Raw(), original);
        EXPECT_EQ(picture.Read(), before);
    }
}

// A picture of the module's own making whose create always refuses.
struct RefusingPicture : KartinaPicture {
    int width = 3, height = 2;
    std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
    // Counts calls instead of freeing anything, since the picture lives on the test's stack.
    int destroyed = 0;
};

// The entries are matched by position, so their order must follow KartinaPictureOps. Each cast
// back to RefusingPicture relies on the table being used with that type only.
const KartinaPictureOps kRefusingOps = {
    sizeof(KartinaPictureOps),
    [](const KartinaPicture *p) -> int32_t { return static_cast<const RefusingPicture *>(p)->width; },
    [](const KartinaPicture *p) -> int32_t { return static_cast<const RefusingPicture *>(p)->height; },
    [](const KartinaPicture *, int32_t, int32_t) -> uint32_t { return KARTINA_INVALID_COLOR; },
    [](KartinaPicture *, int32_t, int32_t, uint32_t) {},
    [](KartinaPicture *, int32_t, int32_t) -> int32_t { return 0; },
    [](KartinaPicture *p, int32_t y) -> uint32_t * {
        auto *r = static_cast<RefusingPicture *>(p);
        // Rows lie one after another, width values apart: row 1 starts at pixels[3]. A row outside
        // the picture gives null.
        return y >= 0 && y < r->height ? r->pixels.data() + y * r->width : nullptr;
    },
    [](int32_t, int32_t) -> KartinaPicture * { return nullptr; },
    [](KartinaPicture *p) { ++static_cast<RefusingPicture *>(p)->destroyed; },
};

// The old picture may be given up only after a new one exists. A function that destroyed it first
// would leave the host without any.
TEST(ReplacingFunctions, KeepThePictureWhenNoNewOneCanBeMade) {
    for (const char *function : {"Поворот на 90", "Обрезка по выделению"}) {
        SCOPED_TRACE(function);
        RefusingPicture refusing;
        refusing.ops = &kRefusingOps;
        KartinaPicture *p = &refusing;
        // Columns 1 to 2 and rows 0 to 1 lie inside the 3 x 2 picture and are smaller than it, so
        // the crop has a reason to ask for a new one.
        ShippedModules::Get().Find(function)(1, 0, 2, 1, clNone, &p);
        EXPECT_EQ(p, &refusing);
        EXPECT_EQ(refusing.destroyed, 0);
        EXPECT_EQ(refusing.pixels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    }
}

// A picture can be missing in two ways: the pointer is null, or there is no pointer at all. The
// colour is a usable one, so the drawing functions cannot pass merely by refusing it.
TEST(AllFunctions, LeaveAMissingPictureAlone) {
    for (const char *function : kAllFunctions) {
        SCOPED_TRACE(function);
        KartinaPicture *none = nullptr;
        ShippedModules::Get().Find(function)(0, 0, 10, 10, 0x00123456, &none);
        EXPECT_EQ(none, nullptr);
        // Nothing is left to compare here; the call passes by returning.
        ShippedModules::Get().Find(function)(0, 0, 10, 10, 0x00123456, nullptr);
    }
}

}  // namespace
