/*
 * Opens libcurl at run time, looks up the entries of CurlApi and runs the global set-up, all on
 * the first LoadCurl call. The outcome, a filled table or an error text, stays in one static
 * object that later calls only read, so a failure lasts as long as a success.
 */
#include "services/curlapi.h"

#include <dlfcn.h>

namespace {

// The soname the development package links against; its interface has been stable since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct LoadedCurl {
    CurlApi api{};
    // Set last, once every entry is found and the global set-up has succeeded; before that api may
    // hold null pointers.
    bool ready = false;
    std::string error;
};

template <typename Entry>
bool Find(void* library, const char* name, Entry* entry, std::string* error) {
    *entry = reinterpret_cast<Entry>(::dlsym(library, name));
    if (*entry == nullptr)
        *error = std::string("libcurl could not be set up: ") + kCurlLibrary + " has no " + name;
    return *entry != nullptr;
}

LoadedCurl Load() {
    LoadedCurl loaded;
    // Never closed: the transfers' threads and libcurl's own state may outlive any owner.
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        loaded.error = std::string("libcurl could not be set up: ") +
                       (why != nullptr ? why : std::string(kCurlLibrary) + " was not found");
        return loaded;
    }
    CurlApi& a = loaded.api;
    // Kept out of CurlApi, so no caller can repeat the set-up through the table.
    decltype(&::curl_global_init) globalInit = nullptr;
    std::string& e = loaded.error;
    // The chain stops at the first missing entry: the error names that one, and the pointers after
    // it stay null.
    if (!Find(library, "curl_global_init", &globalInit, &e) ||
        !Find(library, "curl_easy_init", &a.easyInit, &e) ||
        !Find(library, "curl_easy_setopt", &a.easySetopt, &e) ||
        !Find(library, "curl_easy_perform", &a.easyPerform, &e) ||
        !Find(library, "curl_easy_getinfo", &a.easyGetinfo, &e) ||
        !Find(library, "curl_easy_cleanup", &a.easyCleanup, &e) ||
        !Find(library, "curl_easy_strerror", &a.easyStrerror, &e) ||
        !Find(library, "curl_slist_append", &a.slistAppend, &e) ||
        !Find(library, "curl_slist_free_all", &a.slistFreeAll, &e) ||
        !Find(library, "curl_url", &a.url, &e) || !Find(library, "curl_url_set", &a.urlSet, &e) ||
        !Find(library, "curl_url_get", &a.urlGet, &e) ||
        !Find(library, "curl_url_cleanup", &a.urlCleanup, &e) ||
        !Find(library, "curl_free", &a.free, &e))
        return loaded;
    // Once for the process (thread-safe in the libcurl of Debian 12), before any transfer.
    if (const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        // easyStrerror can be called here because the chain above has already found it.
        e = std::string("libcurl could not be set up: ") + a.easyStrerror(rc);
        return loaded;
    }
    loaded.ready = true;
    return loaded;
}

}  // namespace

const CurlApi* LoadCurl(std::string* error) {
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait until it is done.
    static const LoadedCurl loaded = Load();
    if (!loaded.ready) {
        if (error != nullptr)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}
