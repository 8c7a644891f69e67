// The program as it comes up: state, windows and controls before any action.
#include <gtest/gtest.h>

#include "core/AppState.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "plugins/UseDll.h"

// Builds the program on an empty temporary folder and checks the global state and the controls
// before anything is clicked, then two behaviours that need little setup: how the title follows
// from the executable's name, and how closing a picture window acts on its check box. The title
// test needs no windows, only the global Application.
TEST(Startup, WithoutModulesTheProgramComesUpQuietlyInItsInitialState) {
    TempDir dir;
    TestProgram program(dir.Path());
    EXPECT_TRUE(program.startupBoxes.empty());
    EXPECT_EQ(Form1->ComboBox1->Items().Count(), 0);
    EXPECT_EQ(Form1->ComboBox1->Text(), "");
    EXPECT_EQ(Application.MainForm(), Form1);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_FALSE(Form1->CheckBox2->Checked());
    EXPECT_EQ(Form1->Panel1->Caption(), "R:255 G:255 B:255:");
    EXPECT_EQ(Form1->Panel1->Color(), clNone);
    EXPECT_FALSE(Form1->SpeedButton7->Enabled());
    EXPECT_FALSE(OverlayMode);
    // Stops the test on null, since the next lines dereference it.
    ASSERT_NE(UndoBitmap, nullptr);
    EXPECT_EQ(UndoBitmap->Width(), 0);
    EXPECT_EQ(UndoBitmap->Height(), 0);
    for (LoadingPicture *slot : {&Picture1, &Picture2}) {
        EXPECT_TRUE(slot->FileName.empty());
        EXPECT_EQ(slot->Bitmap, nullptr);
        EXPECT_EQ(slot->X1 | slot->X2 | slot->Y1 | slot->Y2, 0);
    }
    EXPECT_EQ(ScreenWidth, Screen.Width());
    EXPECT_EQ(ScreenHeight, Screen.Height());
}

// The folder and everything from the first dot are dropped, then the first letter is made upper
// case and the rest lower: "/x/KARTINA.bin.old" gives "Kartina".
TEST(Startup, ApplicationTitleComesFromTheProgramFileName) {
    struct Case {
        const char *exe;
        const char *title;
    } cases[] = {
        {"/opt/kartina/kartina", "Kartina"}, {"/x/KARTINA.bin.old", "Kartina"}, {"/x/kartina-batch", "Kartina-batch"}};
    for (const auto &c : cases) {
        Application.SetExeName(c.exe);
        EXPECT_EQ(Application.Title(), c.title) << c.exe;
    }
    // Application is global, so the last made-up name would otherwise stay set for later tests.
    Application.SetExeName({});
}

TEST(Startup, ClosingAPictureWindowOnlyHidesIt) {
    TempDir dir;
    TestProgram program(dir.Path());
    // Ticking the box is what shows the window; closing the window has to untick it again, so that
    // the two agree.
    Form1->CheckBox1->SetChecked(true);
    ASSERT_TRUE(Form2->isVisible());
    Form2->close();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form1->CheckBox1->Checked());
    EXPECT_NE(Form2, nullptr);
}
