// Test entry: one application object on Qt's offscreen platform with every
// screen scaled by 2, as a desktop set to 200 % scales it.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/forms/Forms.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "2", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    Application.Initialize();
    return RUN_ALL_TESTS();
}
