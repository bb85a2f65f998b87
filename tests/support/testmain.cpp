// The main of the test programs: the tests of each run with a cache home of their own.
#include <gtest/gtest.h>

#include "tests/support/cachehome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testfiles::UsePrivateCacheHomes();
    return RUN_ALL_TESTS();
}
