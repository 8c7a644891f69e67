// The colour panel: the caption and caption colour a colour gives, how the
// panel paints, and the colour dialog behind a double click.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QTest>

#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"

namespace {
class ColourPanel : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};

    TPanel &Panel() { return *Form1->Panel1; }
    void DoubleClickPanel() { QTest::mouseDClick(Panel().Widget(), Qt::LeftButton, {}, QPoint(57, 27)); }
    // A pixel inside the border, away from the caption.
    QRgb FillPixel() { return Panel().Widget()->grab().toImage().pixel(4, 4); }
};

struct Shown {
    TColor color;
    const char *caption;
    TColor captionColor;
};

const Shown kShown[] = {
    {0x00336699, "R:153 G:102 B:51", 0x00CC9966},
    {0x000000FF, "R:255 G:0 B:0", 0x00FFFF00},  // pure red is written in cyan
    {0x00000000, "R:0 G:0 B:0", 0x00FFFFFF},    // black in white
    {0x00FFFFFF, "R:255 G:255 B:255", 0x00000000},
    {0x00010203, "R:3 G:2 B:1", 0x00FEFDFC},
    // the top byte reaches the panel's colour only
    {0x7F336699, "R:153 G:102 B:51", 0x00CC9966},
    {0xFFFFFFFF, "R:255 G:255 B:255", 0x00000000},  // what a pick outside a picture reads
    {clNone, "R:255 G:255 B:255", 0x00000000},
    // where the inverse is nearly the panel's colour: black or white instead
    {0x00808080, "R:128 G:128 B:128", clBlack},
    {0x00777777, "R:119 G:119 B:119", clBlack},
    {0x00747474, "R:116 G:116 B:116", clWhite},
    {0x008C8C8C, "R:140 G:140 B:140", clBlack},
    {0x00008080, "R:128 G:128 B:0", clBlack},
    {0x00646464, "R:100 G:100 B:100", 0x009B9B9B},  // far enough apart: still the inverse
};

TEST_F(ColourPanel, AColourGivesItsComponentsAsCaptionWrittenInTheInverseColourWhereReadable) {
    for (const Shown &s : kShown) {
        Form1->SetPanelColor(s.color);
        EXPECT_EQ(Panel().Color(), s.color) << std::hex << s.color;
        EXPECT_EQ(Panel().Caption(), s.caption) << std::hex << s.color;
        EXPECT_EQ(Panel().FontColor(), s.captionColor) << std::hex << s.color;
    }
}

TEST_F(ColourPanel, APlainColourFillsThePanelAndNoColourPaintsAsTheButtonFace) {
    QRgb buttonFace = Panel().Widget()->palette().color(QPalette::Button).rgb();
    EXPECT_EQ(FillPixel(), buttonFace) << "clNone at start";
    Form1->SetPanelColor(0x00336699);
    EXPECT_EQ(FillPixel(), qRgb(0x99, 0x66, 0x33));
    Form1->SetPanelColor(clNone);
    EXPECT_EQ(FillPixel(), buttonFace);
}

// Until a colour is chosen the caption follows the system's window-text
// colour (shown here by giving the panel a red one).
TEST_F(ColourPanel, TheInitialCaptionIsWrittenInTheWindowTextColour) {
    QPalette palette = Panel().Widget()->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    Panel().Widget()->setPalette(palette);
    QImage image = Panel().Widget()->grab().toImage();
    int reddest = 0;
    for (int y = 15; y < 40; ++y)
        for (int x = 4; x < 111; ++x) {
            QRgb p = image.pixel(x, y);
            reddest = std::max(reddest, qRed(p) - std::max(qGreen(p), qBlue(p)));
        }
    EXPECT_GT(reddest, 128);
    EXPECT_EQ(Panel().Caption(), "R:255 G:255 B:255:");
}

TEST_F(ColourPanel, AcceptingTheDialogShowsItsColour) {
    program.responder.colorAnswers.push_back(TColor(0x000000FF));
    DoubleClickPanel();
    ASSERT_EQ(program.responder.colorRequests.size(), 1u);
    EXPECT_EQ(program.responder.colorRequests[0], clBlack) << "the first time it opens on black";
    EXPECT_EQ(Panel().Color(), 0x000000FFu);
    EXPECT_EQ(Panel().Caption(), "R:255 G:0 B:0");
    EXPECT_EQ(Panel().FontColor(), 0x00FFFF00u);
}

TEST_F(ColourPanel, CancellingTheDialogChangesNothing) {
    DoubleClickPanel();
    EXPECT_EQ(program.responder.colorRequests.size(), 1u);
    EXPECT_EQ(Panel().Color(), clNone);
    EXPECT_EQ(Panel().Caption(), "R:255 G:255 B:255:");

    Form1->SetPanelColor(0x00123456);
    DoubleClickPanel();
    EXPECT_EQ(Panel().Color(), 0x00123456u);
    EXPECT_EQ(Panel().Caption(), "R:86 G:52 B:18");
}

// A colour picked elsewhere (a picture window's right click) reaches the
// panel, never the dialog: the dialog opens on the colour last accepted in it.
TEST_F(ColourPanel, TheDialogOpensOnTheColourLastAcceptedInIt) {
    auto &r = program.responder;
    r.colorAnswers = {TColor(0x00336699), std::nullopt, TColor(0x0000FF00), std::nullopt};
    DoubleClickPanel();  // accepts 0x336699
    Form1->SetPanelColor(0x00ABCDEF);
    DoubleClickPanel();  // cancelled
    EXPECT_EQ(Panel().Color(), 0x00ABCDEFu);
    DoubleClickPanel();  // accepts green
    Form1->SetPanelColor(0x00000000);
    DoubleClickPanel();  // cancelled
    std::vector<TColor> expected = {clBlack, 0x00336699, 0x00336699, 0x0000FF00};
    EXPECT_EQ(r.colorRequests, expected);
    EXPECT_EQ(Panel().Color(), 0u);
}
}  // namespace
