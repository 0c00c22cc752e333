#include "tests/support/data_directories.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

// Every test program: offscreen unless told otherwise, with the QApplication made first.
// Every test process gets a home of its own: ctest runs test cases side by side, and the
// log file, preferences and data folders must not be shared between them.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestro-test-XXXXXX"));
    if (home.isValid()) {
        qputenv("HOME", home.path().toUtf8());
        kestro::testing::useDataDirectoriesBelow(home.path());
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestroVPNTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
