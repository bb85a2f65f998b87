// The GUI tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/cachehome.h"
#include "tests/support/testlanguage.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testfiles::UseProgramsOwnLanguage();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    testfiles::UsePrivateCacheHomes();
    return RUN_ALL_TESTS();
}
