// The desktop shell's tests need a QApplication on the main thread, made before any test runs, speaking
// Chinese as the program does, with settings of their own (the dialogs' last folder) in a fresh folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "shell/qt/TabronApp.h"

int main(int argc, char** argv) {
    QTemporaryDir settings;
    if (!settings.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    PrepareQtApplication();
    QApplication application(argc, argv);
    InstallTranslations();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
