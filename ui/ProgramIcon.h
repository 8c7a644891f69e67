// The program's icon, the same pictures as the installed icon theme's.
#pragma once

#include <QIcon>

// Every size of the icon compiled into the program.
QIcon ProgramIcon();

// Makes the icon every window's icon and names the program's desktop entry
// (a Wayland compositor finds the icon through it).
void UseProgramIcon();
