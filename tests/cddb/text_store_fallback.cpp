// Weak stand-ins for the message catalogue, which the status routing links against; the tests
// of this folder report only formatted texts. A real text store in the library takes precedence
// wherever it is linked.
#include "ui/textstore.h"

__attribute__((weak)) TextStore* ProgramTextStore() {
    return nullptr;
}
__attribute__((weak)) const char* LoadText(TextStore*, std::int32_t, int) {
    return nullptr;
}
