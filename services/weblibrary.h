// libcurl, loaded at the first web request (the AccurateRip and MusicBrainz lookups). With its
// own dependencies (TLS, Kerberos, LDAP, SSH, IDN ...) it is some two dozen libraries, whose
// loading and binding would cost every start of every program, the desktop one's first window
// included, while only those lookups use it.
#pragma once

#include <curl/curl.h>

#include <string>

// The entry points the lookups call, bound from the loaded library.
struct WebLibrary {
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_free) free = nullptr;
};

// The library, loaded and globally set up once for the process (from any thread); nullptr when
// it does not load, lacks an entry point or fails its set-up, with the reason in *why.
const WebLibrary* LoadWebLibrary(std::string* why);
