// Each test keeps its caches to itself: XDG_CACHE_HOME names a fresh directory of the test's own
// while it runs, so that a lookup without CDDB/Directory never writes under the user's ~/.cache
// and never answers a later test from what an earlier one kept there. Programs a test starts
// inherit it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scratch.h"

namespace testfiles {

class PrivateCacheHome : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (const char* old = ::getenv("XDG_CACHE_HOME"))
            old_ = old;
        else
            old_.reset();
        // A test whose cache cannot be kept apart would write into the user's: none runs.
        if (!scratch_.Make("quillet-cache-home")) {
            std::fprintf(stderr, "no scratch directory for XDG_CACHE_HOME under $TMPDIR\n");
            std::abort();
        }
        ::setenv("XDG_CACHE_HOME", scratch_.path().c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (old_)
            ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        scratch_.Remove();
    }

  private:
    ScratchDir scratch_;
    std::optional<std::string> old_;
};

// Gives every test of the program its own cache home; before RUN_ALL_TESTS.
inline void UsePrivateCacheHomes() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateCacheHome);
}

}  // namespace testfiles
