#include "ui/Unit1.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/AppState.h"
#include "platform/forms/CompactStyle.h"
#include "platform/forms/Glyphs.h"
#include "platform/system/SysUtils.h"
#include "plugins/UseDll.h"
#include "record/Recorder.h"
#include "platform/forms/ModuleWaitBox.h"
#include "ui/Conveniences.h"
#include "ui/ProgramIcon.h"
#include "ui/ToolbarGlyphs.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

TForm1 *Form1 = nullptr;

namespace {
// DejaVu Sans, condensed and fully hinted: at 11 pixels the normal width
// overruns the designed widths of several captions ("Прозрачность" needs 81
// pixels of its 72), the condensed face fits them all with crisp stems.
QFont StripFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::Condensed);
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Tab walks the focusable controls in their designed tab order.
void ApplyTabOrder(std::vector<TControl *> controls) {
    std::erase_if(controls,
                  [](TControl *c) { return c->TabOrder() < 0 || !(c->Widget()->focusPolicy() & Qt::TabFocus); });
    std::stable_sort(controls.begin(), controls.end(),
                     [](TControl *a, TControl *b) { return a->TabOrder() < b->TabOrder(); });
    for (size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}
}  // namespace

TForm1::TForm1(const ProgramOptions &options) : options_(options) {
    SetBorderless(true);
    SetCaption("Kartina");
    setFont(StripFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    SetBounds(0, 0, 1024, 60);
    CreateComponents();
    UseCompactStyle(this);
    ApplyTabOrder(
        {Panel1, ComboBox1, StaticText1, CheckBox1, CheckBox2, CheckBox3, CheckBox4, Edit1, UpDown1, Button1, Button2});
    BindEvents();
}

void TForm1::CreateComponents() {
    QWidget *client = Client();
    OpenPictureDialog1 = Own<TOpenPictureDialog>();
    OpenPictureDialog1->Filter = "BMP и JPEG файлы|*.bmp;*.jpg;*.jpeg|JPEG файлы|*.jpg;*.jpeg|BMP файлы|*.bmp";
    OpenPictureDialog1->FilterIndex = 1;
    SavePictureDialog1 = Own<TSavePictureDialog>();
    SavePictureDialog1->Filter = "Все файлы|*.*|BMP и  JPEG файлы|*.bmp;*.jpg;*.jpeg";
    SavePictureDialog1->FilterIndex = 1;
    ColorDialog1 = Own<TColorDialog>();

    Panel1 = Own<TPanel>(client);
    Panel1->SetBounds(874, 2, 115, 55);
    Panel1->SetCaption("R:255 G:255 B:255:");
    Panel1->SetColor(clNone);
    Panel1->SetTabOrder(0);

    auto speedButton = [this, client](int left, int top, const Glyph &glyph, bool enabled) {
        auto *b = Own<TSpeedButton>(client);
        b->SetBounds(left, top, 23, 22);
        b->SetGlyph(glyph);
        b->SetEnabled(enabled);
        return b;
    };
    SpeedButton1 = speedButton(0, 0, FolderGlyph(), true);
    SpeedButton2 = speedButton(24, 0, FolderGlyph(), true);
    SpeedButton3 = speedButton(48, 0, FloppyGlyph(), false);
    SpeedButton4 = speedButton(72, 0, FloppyGlyph(), false);
    SpeedButton5 = speedButton(994, 0, CrossGlyph(), true);
    SpeedButton6 = speedButton(994, 24, MinimiseGlyph(), true);

    ComboBox1 = Own<TComboBox>(client);
    ComboBox1->SetBounds(120, 24, 265, 21);
    ComboBox1->SetDropDownCount(8);
    ComboBox1->SetItemHeight(13);
    ComboBox1->SetTabOrder(1);

    StaticText1 = Own<TStaticText>(client);
    StaticText1->SetBounds(128, 0, 159, 20);
    StaticText1->SetCaption("Доступные функции:");
    StaticText1->SetFont(13, true);
    StaticText1->SetTabOrder(2);

    auto checkBox = [this, client](int left, int top, int width, const char *caption, int tabOrder) {
        auto *c = Own<TCheckBox>(client);
        c->SetBounds(left, top, width, 17);
        c->SetCaption(caption);
        c->SetTabOrder(tabOrder);
        return c;
    };
    CheckBox1 = checkBox(804, 16, 65, "Окно 1", 3);
    CheckBox2 = checkBox(804, 32, 65, "Окно 2", 4);
    CheckBox3 = checkBox(624, 40, 121, "Режим наложения", 5);
    CheckBox4 = checkBox(624, 24, 177, "Использовать цветовой ключ", 6);

    Edit1 = Own<TEdit>(client);
    Edit1->SetBounds(624, 0, 25, 21);
    Edit1->SetReadOnly(true);
    Edit1->SetText("50");
    Edit1->SetTabOrder(7);

    UpDown1 = Own<TUpDown>(client);
    UpDown1->SetBounds(649, 0, 15, 21);
    UpDown1->SetRange(0, 100);
    UpDown1->SetIncrement(1);
    UpDown1->SetWrap(false);
    UpDown1->SetPosition(50);
    UpDown1->SetAssociate(Edit1);
    UpDown1->SetTabOrder(8);

    Label1 = Own<TLabel>(client);
    Label1->SetBounds(674, 8, 72, 13);
    Label1->SetCaption("Прозрачность");

    auto pushButton = [this, client](int top, const char *caption, int tabOrder) {
        auto *b = Own<TButton>(client);
        b->SetBounds(0, top, 113, 17);
        b->SetCaption(caption);
        b->SetTabOrder(tabOrder);
        return b;
    };
    Button1 = pushButton(24, "Применить к окну 1", 9);
    Button2 = pushButton(40, "Применить к окну 2", 10);

    SpeedButton7 = speedButton(96, 0, UndoGlyph(), false);
}

void TForm1::BindEvents() {
    OnCreate = [this](TObject *s) { FormCreate(s); };
    Panel1->OnDblClick = [this](TObject *s) { Panel1DblClick(s); };
    SpeedButton1->OnClick = [this](TObject *s) { Open1Window(s); };
    SpeedButton2->OnClick = [this](TObject *s) { Open2Window(s); };
    SpeedButton3->OnClick = [this](TObject *s) { Save1Window(s); };
    SpeedButton4->OnClick = [this](TObject *s) { PrSave2Window(s); };
    SpeedButton5->OnClick = [this](TObject *s) { SpeedButton5Click(s); };
    SpeedButton6->OnClick = [this](TObject *s) { SpeedButton6Click(s); };
    SpeedButton7->OnClick = [this](TObject *s) { SpeedButton7Click(s); };
    CheckBox1->OnClick = [this](TObject *s) { CheckBox1Click(s); };
    CheckBox2->OnClick = [this](TObject *s) { CheckBox2Click(s); };
    CheckBox3->OnClick = [this](TObject *s) { CheckBox3Click(s); };
    Button1->OnClick = [this](TObject *s) { Button1Click(s); };
    Button2->OnClick = [this](TObject *s) { Button2Click(s); };
    // The colour key and the transparency do their work when a mix reads
    // them; a change of either by the user is only recorded.
    CheckBox4->OnClick = [this](TObject *) { RecordKey(CheckBox4->Checked()); };
    UpDown1->OnChanging = [this](TObject *) { RecordTransparency(UpDown1->Position()); };
}

void TForm1::FormCreate(TObject *) {
    ScreenWidth = Screen.Width();
    ScreenHeight = Screen.Height();
    OverlayMode = false;
    LayOut(ScreenWidth);
    ClearPicture(Picture1);
    ClearPicture(Picture2);
    // Unless the run says otherwise, a module's call keeps the windows live
    // and can be ended with Escape.
    SetModuleWait(options_.moduleWait ? options_.moduleWait : &TheInteractiveModuleWait());
    if (options_.moduleFolders.empty())
        ShowMessage(UnknownProgramFolderText);
    else
        FillFunctionList(LoadDlls(options_.moduleFolders));
    UndoBitmap = new TBitmap();
}

namespace {
// The designed layout keeps the right-hand group (transparency, overlay and
// key switches, window switches, colour panel, close and minimise: 400
// pixels from the right end) clear of the function list, which ends at 385,
// on screens of at least 785 pixels. Narrower screens (a 1024-pixel screen
// at 150 % or 200 %, a 1366-pixel one at 200 %) first narrow the function
// list and its heading down to NarrowestFunctionList; narrower still, the
// right-hand group goes to a second row and the strip is twice as high.
constexpr int RightGroupWidth = 400;
constexpr int FunctionListLeft = 120, FunctionListWidth = 265, HeadingLeft = 128, HeadingWidth = 159;
constexpr int Gap = 4;
constexpr int NarrowestFunctionList = 150;
constexpr int RowHeight = 60;
}  // namespace

void TForm1::LayOut(int W) {
    const int rightGroupLeft = W - RightGroupWidth;
    const int listRoom = rightGroupLeft - Gap - FunctionListLeft;
    const bool secondRow = listRoom < NarrowestFunctionList;
    const int height = secondRow ? 2 * RowHeight : RowHeight;
    const int down = secondRow ? RowHeight : 0;
    SetBounds(0, 0, W, height);
    SetReservedTop(height);  // a maximised picture window stays below the strip
    PictureWindowTop = height + 1;
    const int listWidth = secondRow ? FunctionListWidth : std::min(FunctionListWidth, listRoom);
    ComboBox1->SetWidth(listWidth);
    StaticText1->SetWidth(secondRow ? HeadingWidth : std::min(HeadingWidth, rightGroupLeft - Gap - HeadingLeft));
    Panel1->SetBounds(W - 150, 2 + down, Panel1->Width(), Panel1->Height());
    SpeedButton5->SetBounds(W - 30, 0 + down, SpeedButton5->Width(), SpeedButton5->Height());
    SpeedButton6->SetBounds(W - 30, 24 + down, SpeedButton6->Width(), SpeedButton6->Height());
    CheckBox1->SetBounds(W - 220, 16 + down, CheckBox1->Width(), CheckBox1->Height());
    CheckBox2->SetBounds(W - 220, 32 + down, CheckBox2->Width(), CheckBox2->Height());
    CheckBox3->SetBounds(W - 400, 40 + down, CheckBox3->Width(), CheckBox3->Height());
    CheckBox4->SetBounds(W - 400, 24 + down, CheckBox4->Width(), CheckBox4->Height());
    Edit1->SetBounds(W - 400, 0 + down, Edit1->Width(), Edit1->Height());
    Label1->SetBounds(W - 350, 8 + down, Label1->Width(), Label1->Height());
}

namespace {
// The relative luminance of an sRGB colour, 0 (black) to 1 (white), as the
// WCAG contrast rule defines it.
double Luminance(int r, int g, int b) {
    auto linear = [](int c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double ContrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The caption is written in the inverted colour. Near the middle of the
// brightness range the inverse is nearly the panel's own colour (#808080
// inverts to #7F7F7F); where the two have a WCAG contrast ratio below 1.5 the
// caption is written in black or white instead, whichever contrasts more.
TColor CaptionColour(int r, int g, int b) {
    constexpr double MinReadableRatio = 1.5;
    const double panel = Luminance(r, g, b);
    if (ContrastRatio(panel, Luminance(255 - r, 255 - g, 255 - b)) >= MinReadableRatio)
        return TColor(255 - r) + 256 * TColor(255 - g) + 65536 * TColor(255 - b);
    return ContrastRatio(panel, 0.0) >= ContrastRatio(panel, 1.0) ? clBlack : clWhite;
}
}  // namespace

void TForm1::SetPanelColor(TColor Color) {
    int r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
    Panel1->SetColor(Color);
    Panel1->SetCaption("R:" + std::to_string(r) + " G:" + std::to_string(g) + " B:" + std::to_string(b));
    Panel1->SetFontColor(CaptionColour(r, g, b));
}

void TForm1::Panel1DblClick(TObject *) {
    if (!ColorDialog1->Execute()) return;
    SetPanelColor(ColorDialog1->Color);
    RecordColor(ColorDialog1->Color);
}

void TForm1::SpeedButton5Click(TObject *) { Form1->Close(); }

void TForm1::SpeedButton6Click(TObject *) { Application.Minimize(); }

void TForm1::CheckBox1Click(TObject *) {
    if (CheckBox1->Checked())
        Form2->Show();
    else
        Form2->Hide();
}

void TForm1::CheckBox2Click(TObject *) {
    if (CheckBox2->Checked())
        Form3->Show();
    else
        Form3->Hide();
}

PictureWindow PictureWindow1() {
    return {Picture1, *Form2, *Form2->Image1, *Form1->SpeedButton3, "Окно 1", Unit2::SaveUndo, Unit2::RestoreUndo};
}

PictureWindow PictureWindow2() {
    return {Picture2, *Form3, *Form3->Image2, *Form1->SpeedButton4, "Окно 2", Unit3::SaveUndo, Unit3::RestoreUndo};
}

PictureWindow PictureWindowOf(int window) { return window == 1 ? PictureWindow1() : PictureWindow2(); }

void ResetProgramWindowsState() {
    ResetProgramState();
    Unit2::ResetWindowState();
    Unit3::ResetWindowState();
}

void CreateProgramWindows(const ProgramOptions &options) {
    ResetProgramWindowsState();
    Application.Initialize();
    UseProgramIcon();
    Application.CreateForm(Form1, options);
    Application.CreateForm(Form2);
    Application.CreateForm(Form3);
    AddDesktopConveniences();
}
