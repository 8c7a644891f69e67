// Modules that misbehave beyond a fault: they break the process's signal
// state and return, end the program, or never return. What the user sees,
// and the line on standard error that says what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/AppState.h"
#include "platform/system/ModuleCall.h"
#include "plugins/UseDll.h"
#include "tests/plugins/StderrRecorder.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

TColor Grey(int, int) { return 0x00808080; }

class MisbehaviourTest : public ::testing::Test {
protected:
    MisbehaviourTest() {
        CopyTestModule("misbehave", dir.Path());
        program = std::make_unique<TestProgram>(dir.Path());
        PutPicture(1, MakePicture(4, 4, Grey));
    }
    void Apply1(const std::string &name) {
        Form1->ComboBox1->SetText(name);
        Form1->Button1->Click();
    }
    std::vector<std::string> Boxes() { return program->responder.Texts(); }
    volatile int *ReleaseFlag() {
        return static_cast<volatile int *>(GetProcAddress(Dll(1).Handle, "kartina_test_release"));
    }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
};

struct SabotageCase {
    const char *sabotage;  // returns normally, leaving the signal state broken
    const char *fault;     // then faults, and must still be caught
    const char *reason;    // what the stderr line says of the fault
};

void PrintTo(const SabotageCase &c, std::ostream *os) { *os << c.sabotage << "_then_" << c.fault; }

class Sabotage : public MisbehaviourTest, public ::testing::WithParamInterface<SabotageCase> {};

TEST_P(Sabotage, TheNextFaultIsStillCaught) {
    const SabotageCase &c = GetParam();
    StderrRecorder err;
    Apply1(c.sabotage);
    EXPECT_TRUE(Boxes().empty());
    Apply1(c.fault);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Ошибка функции"});
    Apply1("ok");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(11));
    std::string text = err.Stop();
    EXPECT_NE(text.find(std::string("the function \"") + c.fault + "\" failed in the module misbehave.dll (Procedure_"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
}

const char *const kNullWrite = "): signal SIGSEGV (Segmentation fault) at address 0x0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Sabotage,
    ::testing::Values(SabotageCase{"resethandlers", "nullwrite", kNullWrite},
                      SabotageCase{"resethandlers", "abort", "(Procedure_7): signal SIGABRT (Aborted)\n"},
                      SabotageCase{"ignoresignals", "nullwrite", kNullWrite},
                      SabotageCase{"blocksignals", "nullwrite", kNullWrite},
                      SabotageCase{"blocksignals", "abort", "(Procedure_7): signal SIGABRT (Aborted)\n"},
                      SabotageCase{"ownhandler", "nullwrite", kNullWrite},
                      // Only the alternate stack lets the handler run at all.
                      SabotageCase{"noaltstack", "overflow", "(Procedure_8): signal SIGSEGV (Segmentation fault) at address 0x"}),
    [](const auto &info) { return std::string(info.param.sabotage) + "_then_" + info.param.fault; });

// exit() inside a function ends the program, with a line that names the
// module and the export, and a status of its own, not the module's 0.
TEST_F(MisbehaviourTest, ExitInsideAFunctionIsTold) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Apply1("exit"), ::testing::ExitedWithCode(ModuleEndedProgramStatus),
                "the module misbehave.dll ended the program during Procedure_9 \\(\"exit\"\\)\n");
}

// A function that does not return keeps the program waiting, as designed;
// after a few seconds standard error says which one it is, and again when it
// comes back.
TEST_F(MisbehaviourTest, AFunctionThatDoesNotReturnIsTold) {
    StderrRecorder err;
    volatile int *release = ReleaseFlag();
    ASSERT_NE(release, nullptr);
    const std::string silent = "the module misbehave.dll has not returned from Procedure_10 (\"hang\") for ";
    bool told = false;
    std::thread releaser([&] {
        told = err.WaitFor(silent, std::chrono::seconds(30));
        *release = 1;
    });
    Apply1("hang");
    releaser.join();
    std::string text = err.Stop();
    EXPECT_TRUE(told) << text;
    EXPECT_NE(text.find(silent + std::to_string(ModuleSilentSeconds) + " s; the program waits for it\n"),
              std::string::npos)
        << text;
    const auto back = text.find("the module misbehave.dll returned from Procedure_10 (\"hang\") after ");
    EXPECT_NE(back, std::string::npos) << text;
    EXPECT_GT(back, text.find(silent));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Form2->Caption(), "Окно 1");
}

// A function that returns in time says nothing.
TEST_F(MisbehaviourTest, AQuickFunctionIsNotTold) {
    StderrRecorder err;
    Apply1("ok");
    EXPECT_EQ(err.Stop(), "");
}

}  // namespace
