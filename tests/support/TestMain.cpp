// Test entry: one application object for the whole test binary, on Qt's
// offscreen platform unless another was asked for.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/forms/Forms.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    Application.Initialize();
    return RUN_ALL_TESTS();
}
