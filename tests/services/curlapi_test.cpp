// libcurl is loaded by the first web request, not linked: the test program links the core as
// the programs do, so a core that linked libcurl again would have it mapped from the start.
#include "services/curlapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

bool CurlMapped() {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        ::dlclose(library);  // drops only the reference NOLOAD took
    return library != nullptr;
}

TEST(CurlApi, LoadedByTheFirstRequestOnly) {
    ASSERT_FALSE(CurlMapped()) << "libcurl is mapped before any request asked for it";
    std::string error;
    const CurlApi* api = LoadCurl(&error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_TRUE(CurlMapped());
    EXPECT_EQ(LoadCurl(&error), api);

    // The entries are libcurl's own: a URL is parsed as it says.
    CURLU* url = api->url();
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(api->urlSet(url, CURLUPART_URL, "http://127.0.0.1:8080/x", 0), CURLUE_OK);
    char* port = nullptr;
    ASSERT_EQ(api->urlGet(url, CURLUPART_PORT, &port, 0), CURLUE_OK);
    EXPECT_STREQ(port, "8080");
    api->free(port);
    api->urlCleanup(url);
    EXPECT_STREQ(api->easyStrerror(CURLE_OK), "No error");
}

}  // namespace
