// Kartina: a picture tool whose image operations come from plug-in modules.
// The program takes no command line.
#include "platform/forms/Forms.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"

int main() {
    InitializeUseDll();
    CreateProgramWindows();
    Application.Run();
    return 0;
}
