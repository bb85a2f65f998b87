// The tests read the program's own English texts: a developer's locale (a German LANG, say)
// must not turn them into another language. The locale variables are set to the program's own
// language before any test runs, and the programs a test starts inherit it; a test of a
// translation sets its own locale.
#pragma once

#include <stdlib.h>

namespace testfiles {

inline void UseProgramsOwnLanguage() {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C.UTF-8", 1);
}

}  // namespace testfiles
