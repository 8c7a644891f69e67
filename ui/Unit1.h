// The main window: a borderless toolbar strip across the top of the screen
// that holds every command of the program.
#pragma once

#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TForm1 : public TForm {
public:
    TForm1();

    // components, in their declared order
    TOpenPictureDialog *OpenPictureDialog1;
    TSavePictureDialog *SavePictureDialog1;
    TColorDialog *ColorDialog1;
    TPanel *Panel1;
    TSpeedButton *SpeedButton1;
    TSpeedButton *SpeedButton2;
    TSpeedButton *SpeedButton3;
    TSpeedButton *SpeedButton4;
    TSpeedButton *SpeedButton5;
    TSpeedButton *SpeedButton6;
    TComboBox *ComboBox1;
    TStaticText *StaticText1;
    TCheckBox *CheckBox1;
    TCheckBox *CheckBox2;
    TCheckBox *CheckBox3;
    TCheckBox *CheckBox4;
    TEdit *Edit1;
    TUpDown *UpDown1;
    TLabel *Label1;
    TButton *Button1;
    TButton *Button2;
    TSpeedButton *SpeedButton7;

    // handlers, in their declared order
    void FormCreate(TObject *Sender);
    void Panel1DblClick(TObject *Sender);
    void SpeedButton5Click(TObject *Sender);
    void SpeedButton6Click(TObject *Sender);
    void CheckBox1Click(TObject *Sender);
    void CheckBox2Click(TObject *Sender);
    void Open1Window(TObject *Sender);
    void Open2Window(TObject *Sender);
    void Save1Window(TObject *Sender);
    void PrSave2Window(TObject *Sender);
    void CheckBox3Click(TObject *Sender);
    void Button1Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void SpeedButton7Click(TObject *Sender);

    // Shows a colour on the colour panel: its colour, caption and caption colour.
    void SetPanelColor(TColor Color);

    // The start-up layout for a screen W pixels wide.
    void LayOut(int W);

private:
    void CreateComponents();
    void BindEvents();
};

extern TForm1 *Form1;

// Every window of the program exists: the main window first, then the two
// picture windows (hidden). The program's entry then runs the message loop.
void CreateProgramWindows();
