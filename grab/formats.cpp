// The formats module loaded on first use.
#include "grab/formats.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>

#include "resources/texts.h"
#include "services/installdirs.h"
#include "services/status.h"
#include "services/textstore.h"

// The build sets QUILLET_BUILD_TREE and QUILLET_BUILD_FORMATS_DIR, where the module of that
// build is: its programs and tests use that one, never an installed module of another build.

namespace {

struct LoadedFormats {
    const FormatsApi* api = nullptr;
    std::string error;
};

void ReportMessage(std::int32_t number, va_list args) {
    const std::string text = FormatProgramMessageV(number, args);
    ReportStatus("%s", text.c_str());
}

std::string FormatMessage(std::int32_t number, va_list args) {
    return FormatProgramMessageV(number, args);
}

constexpr FormatsHost kHost{ReportMessage, FormatMessage};

bool InBuildTree(const std::string& dir) {
    const std::string tree = QUILLET_BUILD_TREE;
    return dir == tree || dir.rfind(tree + "/", 0) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

LoadedFormats Load() {
    LoadedFormats loaded;
    std::string tried;  // the last place's reason when the module is nowhere
    for (const std::string& dir : FormatsModuleDirectories()) {
        const std::string path = dir + "/" + kFormatsModuleName;
        // A module that is there but cannot be loaded is said as it is, not passed over for
        // another.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            const std::string reason = why != nullptr ? why : path + ": not loaded";
            if (Exists(path)) {
                loaded.error =
                    FormatProgramMessage(kMsgFormatsNotLoaded, path.c_str(), reason.c_str());
                return loaded;
            }
            tried = FormatProgramMessage(kMsgFormatsNotLoaded, path.c_str(), reason.c_str());
            continue;
        }
        // Never closed: its encoders and the loudness states may be anywhere in the run.
        auto entry = reinterpret_cast<FormatsEntry>(::dlsym(module, kFormatsEntryName));
        const FormatsApi* api = entry != nullptr ? entry(kFormatsVersion, &kHost) : nullptr;
        if (api == nullptr) {
            const std::string reason = entry == nullptr
                                           ? std::string("it has no ") + kFormatsEntryName
                                           : "it was built for another version of the program";
            loaded.error = FormatProgramMessage(kMsgFormatsNotLoaded, path.c_str(), reason.c_str());
            return loaded;
        }
        loaded.api = api;
        return loaded;
    }
    loaded.error = tried;
    return loaded;
}

}  // namespace

std::vector<std::string> FormatsModuleDirectories() {
    std::vector<std::string> dirs;
    auto add = [&dirs](const std::string& dir) {
        if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    };
    const std::string program = ProgramDirectory();
    add(program);
    if (!program.empty() && InBuildTree(program))
        add(QUILLET_BUILD_FORMATS_DIR);
    for (const std::string& dir : PackageLibraryDirectories())
        add(dir);
    return dirs;
}

const FormatsApi* LoadFormats(std::string* error) {
    static const LoadedFormats loaded = Load();
    if (loaded.api == nullptr && error != nullptr)
        *error = loaded.error;
    return loaded.api;
}
