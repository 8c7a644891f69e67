// Running a function by its name on a picture: which export is called, with
// what, and how every way a function can go wrong is survived.
#include <gtest/gtest.h>

#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/AppState.h"
#include "platform/system/Cp1251.h"
#include "tests/plugins/StderrRecorder.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "plugins/UseDll.h"

namespace {

TColor Grey(int, int) { return 0x00808080; }

class RunFunctionTest : public ::testing::Test {
protected:
    RunFunctionTest() {
        setenv("KARTINA_TEST_LAST", (dir.Path() / "last-call").c_str(), 1);
        CopyTestModule("run_module", dir.Path());
        CopyTestModule("run_other", dir.Path());
        program = std::make_unique<TestProgram>(dir.Path());
    }

    int EntryOf(const std::string &file) {
        for (int i = 1; i <= MaxDlls; ++i)
            if (Dll(i).Used && Dll(i).FileName == file) return i;
        return 0;
    }
    ~RunFunctionTest() override { unsetenv("KARTINA_TEST_LAST"); }
    // What the module's last marking call received, as it wrote it down.
    const std::int64_t *LastCall() {
        last = {};
        if (FILE *in = std::fopen((dir.Path() / "last-call").c_str(), "rb")) {
            if (std::fread(last.data(), sizeof last, 1, in) != 1) last = {};
            std::fclose(in);
        }
        return last.data();
    }
    void Apply1(const std::string &name) {
        Form1->ComboBox1->SetText(name);
        Form1->Button1->Click();
    }
    std::vector<std::string> Boxes() { return program->responder.Texts(); }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
    std::array<std::int64_t, 6> last = {};
};

struct NameCase {
    const char *name;
    TColor marker;  // what the called function writes at (0, 0); 0: the run fails
};

class RunByName : public RunFunctionTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RunByName, CallsTheRightExport) {
    PutPicture(1, MakePicture(4, 4, Grey));
    Apply1(GetParam().name);
    if (GetParam().marker == 0) {
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Ошибка функции"});
        EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), Grey(0, 0));
    } else {
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), GetParam().marker);
        EXPECT_EQ(Form2->Image1->Canvas()->Pixels(0, 0), GetParam().marker);
    }
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    EXPECT_TRUE(Form1->SpeedButton7->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunByName,
                         ::testing::Values(NameCase{"dup", 5},         // listed at 2 and 5: the later position wins
                                           NameCase{"tenth", 10},      // "Procedure_10"
                                           NameCase{"Функция", 15},    // compared as Windows-1251 bytes
                                           NameCase{"Mark", 0},        // letter case counts
                                           NameCase{"mark ", 0},       // nothing is trimmed
                                           NameCase{"unknown", 0},     // no module offers it
                                           NameCase{"noexport", 0},    // listed, but the module has no Procedure_2
                                           NameCase{"ФункцияΩ", 0}));  // a character Windows-1251 cannot hold

TEST_F(RunFunctionTest, TheLowerTableEntryWinsForANameOfferedTwice) {
    PutPicture(1, MakePicture(4, 4, Grey));
    Apply1("mark");
    bool runModuleFirst = EntryOf("run_module.dll") < EntryOf("run_other.dll");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), runModuleFirst ? TColor(1) : TColor(100));
}

TEST_F(RunFunctionTest, TheFunctionGetsTheOrderedRectangleAndThePanelColour) {
    struct Case {
        int x1, y1, x2, y2;
        bool pickColour;
        std::int64_t l, t, r, b, c;
    } cases[] = {
        {100, 50, 20, 10, false, 20, 10, 100, 50, 0x1FFFFFFF},
        {0, 0, 640, 480, false, 0, 0, 640, 480, 0x1FFFFFFF},
        {-5, 700, 30, -2, true, -5, -2, 30, 700, 0x00336699},
    };
    PutPicture(1, MakePicture(640, 480, Grey));
    for (const Case &c : cases) {
        Picture1.X1 = c.x1, Picture1.Y1 = c.y1, Picture1.X2 = c.x2, Picture1.Y2 = c.y2;
        if (c.pickColour) Form1->SetPanelColor(0x00336699);
        Apply1("tenth");
        const std::int64_t *last = LastCall();
        EXPECT_EQ(last[0], c.l);
        EXPECT_EQ(last[1], c.t);
        EXPECT_EQ(last[2], c.r);
        EXPECT_EQ(last[3], c.b);
        EXPECT_EQ(last[4], c.c);
        // The slot keeps its corners in the dragged order.
        EXPECT_EQ(Picture1.X1, c.x1);
        EXPECT_EQ(Picture1.Y2, c.y2);
    }
}

TEST_F(RunFunctionTest, ArgumentsAreReadAfterTheMessagePump) {
    PutPicture(1, MakePicture(4, 4, Grey));
    Form1->ComboBox1->SetText("unknown");
    QTimer::singleShot(0, [] {
        Form1->ComboBox1->SetText("tenth");
        Picture1.X1 = 3;
    });
    Form1->Button1->Click();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(10));
    EXPECT_EQ(LastCall()[0], 3);  // X1 = 3 and X2 = 4 as they stood after the pump
    EXPECT_EQ(LastCall()[2], 4);
}

TEST_F(RunFunctionTest, TheCaptionSaysTheFunctionRunsUntilTheErrorBoxIsClosed) {
    PutPicture(2, MakePicture(4, 4, Grey));
    std::string captionWhileBoxOpen;
    program->responder.onBox = [&](const ModalBox &) { captionWhileBoxOpen = Form3->Caption(); };
    Form1->ComboBox1->SetText("unknown");
    Form1->Button2->Click();
    EXPECT_EQ(captionWhileBoxOpen, "Выполняется функция...");
    EXPECT_EQ(Form3->Caption(), "Окно 2");
}

TEST_F(RunFunctionTest, NothingHappensWithoutAFileOrWithoutAName) {
    Apply1("mark");  // no picture in window 1
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(Form1->SpeedButton7->Enabled());
    PutPicture(1, MakePicture(4, 4, Grey));
    Apply1("");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(Form1->SpeedButton7->Enabled());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), Grey(0, 0));
}

TEST_F(RunFunctionTest, GrowingThePictureResizesTheControlAndTheDisplayImage) {
    PutPicture(1, MakePicture(640, 480, Grey));
    Picture1.X1 = 1, Picture1.Y1 = 2, Picture1.X2 = 3, Picture1.Y2 = 4;
    Apply1("grow");
    EXPECT_EQ(Picture1.Bitmap->Width(), 800);
    EXPECT_EQ(Picture1.Bitmap->Height(), 600);
    EXPECT_EQ(Form2->Image1->Width(), 800);
    EXPECT_EQ(Form2->Image1->Height(), 600);
    // The new part is shown (and saved) too: the display image is the picture.
    TBitmap *shown = Form2->Image1->Picture().Bitmap();
    EXPECT_EQ(shown->Width(), 800);
    EXPECT_EQ(shown->Height(), 600);
    EXPECT_TRUE(SamePixels(*shown, *Picture1.Bitmap));
    EXPECT_EQ(Picture1.X1, 1);
    EXPECT_EQ(Picture1.Y2, 4);
    // Undo brings the old size back into the slot and into the window.
    Form1->SpeedButton7->Click();
    EXPECT_EQ(Picture1.Bitmap->Width(), 640);
    EXPECT_EQ(Form2->Image1->Width(), 640);
    EXPECT_EQ(Form2->Image1->Picture().Bitmap()->Width(), 640);
}

TEST_F(RunFunctionTest, AReplacedPictureBelongsToTheSlotFromThenOn) {
    PutPicture(1, MakePicture(8, 8, Grey));
    Apply1("replace");
    ASSERT_TRUE(TBitmap::IsLive(Picture1.Bitmap));
    EXPECT_EQ(Picture1.Bitmap->Width(), 5);
    EXPECT_EQ(Picture1.Bitmap->Pixel(4, 3), TColor(0x123456));
    Apply1("tenth");  // later runs get the new object
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(10));
    Form1->SpeedButton7->Click();  // undo restores into the new object
    EXPECT_EQ(Picture1.Bitmap->Width(), 5);
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(0x123456));
}

class Faults : public RunFunctionTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(Faults, AreSurvivedReportedAndUndoable) {
    PutPicture(1, MakePicture(6, 6, Grey));
    TBitmap *before = Picture1.Bitmap;
    Apply1(GetParam());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Ошибка функции"});
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    ASSERT_TRUE(TBitmap::IsLive(Picture1.Bitmap));
    const std::string name = GetParam();
    if (name != "destroynull" && name != "replacefault") {
        EXPECT_EQ(Picture1.Bitmap, before);
    }
    if (name == "replacefault") {  // a picture the module put in place before failing stays with the slot
        EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(0x00654321));
    }
    Form1->SpeedButton7->Click();
    EXPECT_EQ(Picture1.Bitmap->Width(), 6);
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), Grey(0, 0));
    // The program goes on: a good function still runs.
    Apply1("tenth");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(10));
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults,
                         ::testing::Values("nullwrite", "divzero", "abort", "overflow", "throw", "leavenull", "foreign",
                                           "destroynull", "replacefault"));

// Beside "Ошибка функции", one line on standard error says why.
struct ReasonCase {
    const char *name;
    const char *line;  // part of the line on standard error
};

class FailureReasons : public RunFunctionTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailureReasons, AreToldOnStandardError) {
    PutPicture(1, MakePicture(6, 6, Grey));
    StderrRecorder err;
    Apply1(GetParam().name);
    std::string text = err.Stop();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Ошибка функции"});
    EXPECT_NE(text.find(GetParam().line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureReasons,
    ::testing::Values(
        // The faulting instruction is placed in the module, as an author's
        // addr2line wants it.
        ReasonCase{"nullwrite",
                   "the function \"nullwrite\" failed in the module run_module.dll (Procedure_6): signal SIGSEGV "
                   "(Segmentation fault) at address 0x0, instruction at run_module.dll+0x"},
        // The system gives the address of the dividing instruction.
        ReasonCase{"divzero", "(Procedure_7): signal SIGFPE (Floating point exception) at address 0x"},
        ReasonCase{"abort", "(Procedure_8): signal SIGABRT (Aborted)\n"},
        ReasonCase{"throw", "(Procedure_11): the exception \"thrown by a module\"\n"},
        ReasonCase{"leavenull",
                   "the function \"leavenull\" of the module run_module.dll (Procedure_12) left no live picture in "
                   "the picture reference\n"},
        ReasonCase{"foreign", "(Procedure_13) left no live picture in the picture reference\n"},
        ReasonCase{"noexport",
                   "the module run_other.dll lists the function \"noexport\" but has no export Procedure_2\n"},
        ReasonCase{"Функция№", "no module offers the function \"Функция№\"\n"}),
    [](const auto &info) { return std::to_string(info.index); });

}  // namespace
