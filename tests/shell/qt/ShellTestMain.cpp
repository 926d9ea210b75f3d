// The desktop shell's tests need a QApplication on the main thread, made before any test runs.

#include <gtest/gtest.h>

#include <QApplication>

#include "shell/qt/TabronApp.h"

int main(int argc, char** argv) {
    PrepareQtApplication();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
