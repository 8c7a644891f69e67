// Finding and loading modules at start-up: which files load, which are
// reported, and what the function list holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/system/Cp1251.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"

namespace fs = std::filesystem;

namespace {

// "m<i>.dll" (built with append: gcc 12 warns falsely on "literal" + string).
std::string ModuleFileName(int i) { return std::string("m").append(std::to_string(i)).append(".dll"); }

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (int i = 0; i < Form1->ComboBox1->Items().Count(); ++i) names.push_back(Form1->ComboBox1->Items()[i]);
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

int UsedEntries() {
    int used = 0;
    for (int i = 1; i <= MaxDlls; ++i) used += Dll(i).Used;
    return used;
}

struct RegistryCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> modules;  // test module, file name in the folder
    std::vector<std::string> textFiles;
    std::vector<std::string> folders;
    std::vector<std::string> expectedBoxes;
    std::vector<std::string> expectedNames;
    int expectedEntries;
};

void PrintTo(const RegistryCase &c, std::ostream *os) { *os << c.what; }

class Registry : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(Registry, LoadsReportsAndLists) {
    const RegistryCase &c = GetParam();
    TempDir dir;
    for (const auto &[module, file] : c.modules) CopyTestModule(module, dir.Path(), file);
    for (const auto &name : c.textFiles) std::ofstream(dir.File(name)) << "not a library\n";
    for (const auto &name : c.folders) fs::create_directory(dir.Path() / name);
    TestProgram program(dir.Path());
    EXPECT_EQ(Sorted(program.startupBoxes), Sorted(c.expectedBoxes));
    EXPECT_EQ(Sorted(ListedNames()), Sorted(c.expectedNames));
    EXPECT_EQ(UsedEntries(), c.expectedEntries);
    // The occupied entries are 1..k with no gap.
    for (int i = 1; i <= c.expectedEntries; ++i) EXPECT_TRUE(Dll(i).Used) << "entry " << i;
}

const std::string kFail = "Ошибка при загрузке модуля ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Registry,
    ::testing::Values(
        RegistryCase{"no matching file", {}, {"readme.txt", "lib.so"}, {}, {}, {}, 0},
        RegistryCase{"a text file and a folder named like modules",
                     {{"reg_alpha", "alpha.dll"}}, {"notes.dll"}, {"plugins.Dll"},
                     {kFail + "notes.dll", kFail + "plugins.Dll"}, {"alpha1", "alpha2"}, 1},
        RegistryCase{"count 0 without Function_2 loads and lists nothing",
                     {{"reg_count0", "zero.dll"}, {"reg_beta", "beta.dll"}}, {}, {}, {}, {"beta1", "beta2"}, 2},
        RegistryCase{"only the low 8 bits of the count", {{"reg_count259", "wrap.dll"}}, {}, {}, {},
                     {"wrap1", "wrap2", "wrap3"}, 1},
        RegistryCase{"the same name from two modules is listed twice",
                     {{"reg_alpha", "a.dll"}, {"reg_dup", "b.dll"}}, {}, {}, {},
                     {"alpha1", "alpha1", "alpha2", "alpha2"}, 2},
        RegistryCase{"Function_2 faulting on its second name",
                     {{"reg_fault2", "fault.dll"}, {"reg_beta", "beta.dll"}}, {}, {}, {kFail + "fault.dll"},
                     {"beta1", "beta2"}, 1},
        RegistryCase{"no Function_1", {{"reg_nof1", "nof1.dll"}}, {}, {}, {kFail + "nof1.dll"}, {}, 0},
        RegistryCase{"no Function_2 with a count", {{"reg_nof2", "nof2.dll"}}, {}, {}, {kFail + "nof2.dll"}, {}, 0},
        RegistryCase{"Function_2 returning null", {{"reg_null2", "null.dll"}}, {}, {}, {kFail + "null.dll"}, {}, 0},
        RegistryCase{"extension in any letter case",
                     {{"reg_alpha", "UPPER.DLL"}, {"reg_beta", "lower.dll"}}, {}, {}, {},
                     {"alpha1", "alpha2", "beta1", "beta2"}, 2},
        RegistryCase{"other extensions are not modules",
                     {{"reg_alpha", "alpha.dll.bak"}, {"reg_beta", "beta.so"}}, {}, {}, {}, {}, 0},
        RegistryCase{"a module that crashes while loading is reported and skipped",
                     {{"reg_crashload", "crash.dll"}, {"reg_beta", "beta.dll"}}, {}, {}, {kFail + "crash.dll"},
                     {"beta1", "beta2"}, 1}));

TEST(RegistryNames, LongNameIsCutAfter255Characters) {
    TempDir dir;
    CopyTestModule("reg_long", dir.Path(), "long.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    EXPECT_EQ(ListedNames()[0], std::string(255, 'a'));
}

TEST(RegistryNames, CountAbove64KeepsTheFirst64Names) {
    TempDir dir;
    CopyTestModule("reg_count70", dir.Path(), "many.dll");
    TestProgram program(dir.Path());
    auto names = ListedNames();
    ASSERT_EQ(names.size(), 64u);
    EXPECT_EQ(names.front(), "many1");
    EXPECT_EQ(names.back(), "many64");
}

TEST(RegistryNames, Windows1251NamesAreListedReadably) {
    TempDir dir;
    CopyTestModule("reg_cyrillic", dir.Path(), "cyr.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    EXPECT_EQ(ListedNames()[0], "Функция 1");
    // The table keeps the module's own bytes.
    EXPECT_EQ(Dll(1).Name(1).Text(), *Utf8ToCp1251("Функция 1"));
}

TEST(RegistryNames, ANameWithTheUndefinedByteIsListedAndRuns) {
    TempDir dir;
    CopyTestModule("reg_undefined_byte", dir.Path(), "odd.dll");
    TestProgram program(dir.Path());
    ASSERT_EQ(ListedNames().size(), 1u);
    EXPECT_EQ(ListedNames()[0], "\u0098mark1");
    EXPECT_EQ(Dll(1).Name(1).Text(), "\x98mark1");
    PutPicture(1, MakePicture(2, 2, [](int, int) { return clWhite; }));
    Form1->ComboBox1->SetText(ListedNames()[0]);
    Form1->Panel1->SetColor(0x00123456);
    Form1->Button1Click(nullptr);
    EXPECT_TRUE(program.responder.Texts().empty());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), 0x00123456u);
}

TEST(RegistryOrder, NamesFollowTheTableGroupedByModule) {
    TempDir dir;
    CopyTestModule("reg_alpha", dir.Path(), "a.dll");
    CopyTestModule("reg_beta", dir.Path(), "b.dll");
    CopyTestModule("reg_count259", dir.Path(), "c.dll");
    TestProgram program(dir.Path());
    std::vector<std::string> expected;
    for (int i = 1; i <= MaxDlls; ++i)
        for (int n = 1; Dll(i).Used && n <= Dll(i).Count; ++n) expected.push_back(Dll(i).Name(n).Text());
    EXPECT_EQ(ListedNames(), expected);
    EXPECT_EQ(UsedEntries(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(Dll(i).FileName.empty());
}

TEST(RegistryLimits, A65thModuleIsReportedAndSkipped) {
    TempDir dir;
    for (int i = 0; i < 65; ++i) CopyTestModule("reg_count0", dir.Path(), ModuleFileName(i));
    TestProgram program(dir.Path());
    EXPECT_EQ(UsedEntries(), 64);
    ASSERT_EQ(program.startupBoxes.size(), 1u);
    EXPECT_EQ(program.startupBoxes[0].rfind(kFail, 0), 0u);
}

TEST(Startup, FailuresAreReportedOneByOneBeforeAnyWindowAndBeforeTheListIsFilled) {
    TempDir dir;
    CopyTestModule("reg_alpha", dir.Path(), "alpha.dll");
    std::ofstream(dir.File("bad1.dll")) << "x";
    std::ofstream(dir.File("bad2.dll")) << "y";
    int boxes = 0;
    bool windowVisible = false;
    int listedWhileBoxOpen = 0;
    TestProgram program(dir.Path(), [&](const ModalBox &box) {
        ++boxes;
        EXPECT_EQ(box.kind, ModalBox::Kind::Message);
        EXPECT_EQ(box.caption, "Kartina");
        for (TForm *form : Application.Forms()) windowVisible |= form->isVisible();
        listedWhileBoxOpen += Form1->ComboBox1->Items().Count();
    });
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(windowVisible);
    EXPECT_EQ(listedWhileBoxOpen, 0);
    EXPECT_EQ(ListedNames().size(), 2u);
}

}  // namespace
