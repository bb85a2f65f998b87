// The main of the test programs: the tests of each run with a cache home of their own, in the
// program's own language.
#include <gtest/gtest.h>

#include "tests/support/cachehome.h"
#include "tests/support/testlanguage.h"

int main(int argc, char** argv) {
    testfiles::UseProgramsOwnLanguage();
    ::testing::InitGoogleTest(&argc, argv);
    testfiles::UsePrivateCacheHomes();
    return RUN_ALL_TESTS();
}
