// The main window: a borderless toolbar strip across the top of the screen
// that holds every command of the program. Its handlers are split over
// Unit1.cpp (the window itself), Unit1_Files.cpp, Unit1_Functions.cpp and
// Unit1_Overlay.cpp. docs/architecture.md maps every component.
#pragma once

#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "core/PictureWindow.h"
#include "core/ProgramOptions.h"

class TForm1 : public TForm {
public:
    // The strip of a run with these options (its module folders, and what a
    // recording's replay needs).
    explicit TForm1(const ProgramOptions &options);
    const ProgramOptions &Options() const { return options_; }

    // components, in their declared order
    TOpenPictureDialog *OpenPictureDialog1;  // the open dialog of both picture windows
    TSavePictureDialog *SavePictureDialog1;  // the save dialog of both picture windows
    TColorDialog *ColorDialog1;              // the colour dialog (double-click on the panel)
    TPanel *Panel1;                          // the colour panel: the chosen colour and its R G B caption
    TSpeedButton *SpeedButton1;              // open into picture window 1 (yellow folder)
    TSpeedButton *SpeedButton2;              // open into picture window 2 (yellow folder)
    TSpeedButton *SpeedButton3;              // save picture window 1 (floppy)
    TSpeedButton *SpeedButton4;              // save picture window 2 (floppy)
    TSpeedButton *SpeedButton5;              // end the program (cross)
    TSpeedButton *SpeedButton6;              // minimise the program (bar)
    TComboBox *ComboBox1;                    // the function list, editable
    TStaticText *StaticText1;                // "Доступные функции:"
    TCheckBox *CheckBox1;                    // "Окно 1": shows and hides picture window 1
    TCheckBox *CheckBox2;                    // "Окно 2": shows and hides picture window 2
    TCheckBox *CheckBox3;                    // "Режим наложения": overlay mode
    TCheckBox *CheckBox4;        // "Использовать цветовой ключ": the overlay's colour key
    TEdit *Edit1;                // the transparency, read-only, set by UpDown1
    TUpDown *UpDown1;            // the transparency in percent, 0..100
    TLabel *Label1;              // "Прозрачность"
    TButton *Button1;            // "Применить к окну 1"
    TButton *Button2;            // "Применить к окну 2"
    TSpeedButton *SpeedButton7;  // undo (red arrow)

    // handlers, in their declared order; each is a short call into its
    // subsystem, named beside it
    void FormCreate(TObject *Sender);         // Unit1.cpp: program state (core/), modules (plugins/UseDll)
    void Panel1DblClick(TObject *Sender);     // Unit1.cpp
    void SpeedButton5Click(TObject *Sender);  // Unit1.cpp
    void SpeedButton6Click(TObject *Sender);  // Unit1.cpp
    void CheckBox1Click(TObject *Sender);     // Unit1.cpp
    void CheckBox2Click(TObject *Sender);     // Unit1.cpp
    void Open1Window(TObject *Sender);        // Unit1_Files.cpp: pictures/PictureFiles.h
    void Open2Window(TObject *Sender);        // Unit1_Files.cpp
    void Save1Window(TObject *Sender);        // Unit1_Files.cpp
    void PrSave2Window(TObject *Sender);      // Unit1_Files.cpp
    void CheckBox3Click(TObject *Sender);     // Unit1_Overlay.cpp: overlay/Overlay.h
    void Button1Click(TObject *Sender);       // Unit1_Functions.cpp: plugins/Apply.h
    void Button2Click(TObject *Sender);       // Unit1_Functions.cpp
    void SpeedButton7Click(TObject *Sender);  // Unit1_Functions.cpp: the picture windows' undo
    // Ctrl+R: the module folders searched again and the list filled anew,
    // its typed text kept (Unit1_Functions.cpp).
    void ReloadModules();
    void FillFunctionList(const std::vector<std::string> &names);

    // Shows a colour on the colour panel: its colour, caption and caption colour.
    void SetPanelColor(TColor Color);

    // The start-up layout for a screen W pixels wide (in the toolkit's
    // pixels, which a scale factor makes fewer than the screen's): as
    // designed from 785 pixels; narrower, with a narrower function list, or
    // on two rows.
    void LayOut(int W);

    // What the actions after the one under way use (see LaterUse): as
    // the desktop program needs, unless the batch tool, which knows its
    // later steps, says otherwise before a step.
    LaterUse LaterUses() const { return laterUse_; }
    void SetLaterUse(LaterUse later) { laterUse_ = later; }

private:
    ProgramOptions options_;

    void CreateComponents();
    void BindEvents();
    void ApplyToWindow(int window);   // 1 or 2
    void OpenIntoWindow(int window);  // 1 or 2

    LaterUse laterUse_;
};

extern TForm1 *Form1;

// Program state and both picture windows' drag and pass state back to what
// they hold when the program is loaded (start-up does this first).
void ResetProgramWindowsState();

// Every window of the program exists: the main window first, then the two
// picture windows (hidden), the modules of options' folders loaded. The
// program's entry then runs the message loop.
void CreateProgramWindows(const ProgramOptions &options);

// The two picture windows as the subsystems see them (slot, form, image,
// save button, caption, undo): window 1 is Form2 with Image1 and Picture1,
// window 2 is Form3 with Image2 and Picture2.
PictureWindow PictureWindow1();
PictureWindow PictureWindow2();
PictureWindow PictureWindowOf(int window);  // 1 or 2
