// libcurl, loaded by the first web request instead of with the program: a run that looks
// nothing up (a grab with the AccurateRip check off, a disc read from the cache) neither maps
// libcurl and the TLS, directory and compression libraries it brings (some 6 MB of resident
// memory a process) nor runs their set-up at start.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// The entries the web clients call, each libcurl's own of the same name.
struct CurlApi {
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_free) free;
};

// The library, loaded and globally set up once for the process and kept to its end; nullptr
// when it could not be, with *error saying why ("libcurl could not be set up: ...").
const CurlApi* LoadCurl(std::string* error);

struct CurlEasyDeleter {
    const CurlApi* api = nullptr;
    void operator()(CURL* easy) const { api->easyCleanup(easy); }
};
// A transfer handle of api, cleaned up with it.
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
