/*
 * Opens libcurl at run time, fills the WebLibrary table with its entry points and runs curl's
 * global set-up. LoadWebLibrary is the way in: its first call runs Load, and the outcome, good or
 * bad, stays in one static record. Later callers get the same table or the same reason, so a
 * reported failure is not tried again.
 */
#include "services/weblibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
    WebLibrary api;
    bool ready = false;
    std::string failure;  // why it is not ready
};

// Fn is deduced from the target pointer, so the cast takes the type declared in curl's header.
// dlsym checks no types: name and target must be paired correctly by the caller.
template <typename Fn>
bool Bind(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return *fn != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // Kept for the life of the process: handles of it may live until its end.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, and a std::string must not be built from that.
        const char* why = ::dlerror();
        loaded.failure = why != nullptr ? why : std::string(kLibraryName) + " does not load";
        return loaded;
    }
    WebLibrary& api = loaded.api;
    decltype(&curl_global_init) globalInit = nullptr;
    // The chain stops at the first missing name and leaves the later pointers null, so the table
    // may be handed out only when ready is set.
    if (!Bind(library, "curl_global_init", &globalInit) ||
        !Bind(library, "curl_easy_init", &api.easyInit) ||
        !Bind(library, "curl_easy_setopt", &api.easySetopt) ||
        !Bind(library, "curl_easy_perform", &api.easyPerform) ||
        !Bind(library, "curl_easy_getinfo", &api.easyGetinfo) ||
        !Bind(library, "curl_easy_cleanup", &api.easyCleanup) ||
        !Bind(library, "curl_easy_strerror", &api.easyStrerror) ||
        !Bind(library, "curl_slist_append", &api.slistAppend) ||
        !Bind(library, "curl_slist_free_all", &api.slistFreeAll) ||
        !Bind(library, "curl_url", &api.url) || !Bind(library, "curl_url_set", &api.urlSet) ||
        !Bind(library, "curl_url_get", &api.urlGet) ||
        !Bind(library, "curl_url_cleanup", &api.urlCleanup) ||
        !Bind(library, "curl_free", &api.free)) {
        loaded.failure = std::string(kLibraryName) + " lacks an entry point";
        return loaded;
    }
    // Must precede every other use of curl's handles; easyStrerror is already bound here and can
    // word a failure.
    const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        loaded.failure = std::string(kLibraryName) + " does not set up: " + api.easyStrerror(rc);
        return loaded;
    }
    loaded.ready = true;
    return loaded;
}

}  // namespace

const WebLibrary* LoadWebLibrary(std::string* why) {
    static Loaded loaded;
    static std::once_flag once;
    // Threads arriving during the first load wait here; afterwards the record is only read, so it
    // needs no lock.
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.ready) {
        if (why != nullptr)
            *why = loaded.failure;
        return nullptr;
    }
    return &loaded.api;
}
