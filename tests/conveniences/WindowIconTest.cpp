// Every window carries the program's icon, the same pictures as the icon
// theme's, so the window list and the task bar show what the menu shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>

#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

class WindowIcon : public ::testing::Test {
protected:
    TempDir dir;
    TestProgram program{dir.Path()};
};

QImage Pixels(const QIcon &icon, int side) {
    return icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(WindowIcon, EveryWindowShowsTheThemeIconAtEverySize) {
    QMessageBox box;  // a window the program does not make itself
    for (QWidget *window : std::initializer_list<QWidget *>{Form1, Form2, Form3, &box}) {
        SCOPED_TRACE(window->metaObject()->className());
        QIcon icon = window->windowIcon();
        ASSERT_FALSE(icon.isNull());
        for (int side : {16, 24, 32, 48, 64, 128, 256}) {
            QImage theme(QStringLiteral(KARTINA_ICON_DIR "/%1.png").arg(side));
            ASSERT_FALSE(theme.isNull()) << side;
            EXPECT_EQ(Pixels(icon, side), theme.convertToFormat(QImage::Format_ARGB32)) << side;
        }
    }
}

}  // namespace
