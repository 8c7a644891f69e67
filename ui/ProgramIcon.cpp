#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QDirIterator>

QIcon ProgramIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/kartina/icons"), {QStringLiteral("*.png")});
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

void UseProgramIcon() {
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kartina"));
}
