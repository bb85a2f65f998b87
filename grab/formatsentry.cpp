// The formats module's entry, and the program's status line and catalogue as the module's code
// calls them: through the host the program hands over (only in quillet-formats.so; a test that
// links the module's code has the program's own).
#include "grab/formats.h"
#include "services/status.h"
#include "services/textstore.h"

namespace {

const FormatsHost* host = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) const FormatsApi* quillet_formats(
    std::uint32_t version, const FormatsHost* programHost) {
    if (version != kFormatsVersion || programHost == nullptr)
        return nullptr;
    host = programHost;
    return FormatsTable();
}

void ReportStatusMessage(std::int32_t number, ...) {
    va_list args;
    va_start(args, number);
    host->reportStatusMessage(number, args);
    va_end(args);
}

std::string FormatProgramMessage(std::int32_t number, ...) {
    va_list args;
    va_start(args, number);
    std::string text = host->formatMessage(number, args);
    va_end(args);
    return text;
}
