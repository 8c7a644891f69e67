// Kartina: a picture tool whose image operations come from plug-in modules.
// The program takes no command line.
#include "Forms.h"
#include "Unit1.h"
#include "UseDll.h"

int main() {
    InitializeUseDll();
    CreateProgramWindows();
    Application.Run();
    return 0;
}
