// libcurl is opened at the first use of the network, not at the start: the
// program does not link it, and building the HTTP plugin opens nothing.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>

#include "host/curl_library.h"
#include "host/plugins/http_client.h"
#include "host/url_scope.h"

namespace {

bool mapped(const char* soname) {
    struct Look {
        const char* soname;
        bool found = false;
    } look{soname};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, l->soname)) l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

TEST(CurlLibrary, OpenedAtTheFirstUseOnly) {
    ASSERT_FALSE(mapped("libcurl.so")) << "libcurl is linked again";
    ASSERT_FALSE(mapped("libcrypto.so")) << "OpenSSL is linked again";

    host::HttpOptions options;
    options.extra_ca_file = "/nonexistent/ca.pem";
    host::HttpTransfers transfers(options);
    EXPECT_FALSE(mapped("libcurl.so")) << "the plugin's construction opened libcurl";

    // The first parse opens it; the calls go through to the library.
    auto normal = host::normalized_url("HTTPS://Example.org:8443/a/../b?x=1");
    EXPECT_TRUE(mapped("libcurl.so"));
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ(*normal, "https://Example.org:8443/b?x=1");
    EXPECT_TRUE(host::curl_library::available());
}

}  // namespace
