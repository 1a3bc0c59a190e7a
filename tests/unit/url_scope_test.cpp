// The HTTP plugin's URL scope: which addresses the page may fetch.
#include <gtest/gtest.h>

#include "host/url_scope.h"

namespace {

host::Scope scope(std::initializer_list<const char*> allow, std::initializer_list<const char*> deny = {}) {
    host::Scope s;
    for (const char* a : allow) s.allow.push_back({a});
    for (const char* d : deny) s.deny.push_back({d});
    return s;
}

TEST(UrlScope, ServiceHostOverHttpsWithAnyPathOnly) {
    const auto s = scope({"https://api.uexcorp.space/*"});
    const std::pair<const char*, bool> cases[] = {
        {"https://api.uexcorp.space/2.0/commodities", true},
        {"https://api.uexcorp.space/2.0/terminals?type=commodity&id_star_system=68", true},
        {"https://api.uexcorp.space/", true},
        {"https://api.uexcorp.space", true},
        {"https://API.UexCorp.Space/2.0/star_systems", true},
        {"https://api.uexcorp.space:443/2.0", true},
        {"https://api.uexcorp.space/2.0/#top", true},
        // scheme
        {"http://api.uexcorp.space/2.0", false},
        {"ftp://api.uexcorp.space/", false},
        {"wss://api.uexcorp.space/", false},
        {"api.uexcorp.space/2.0", false},
        // other and look-alike hosts
        {"https://evil.example/2.0", false},
        {"https://api.uexcorp.space.evil.example/2.0", false},
        {"https://evilapi.uexcorp.space/", false},
        {"https://sub.api.uexcorp.space/", false},
        {"https://uexcorp.space/", false},
        {"https://api.uexcorp.spac/", false},
        {"https://api.uexcorp.space./", false},
        // user information tricks
        {"https://api.uexcorp.space@evil.example/", false},
        {"https://api.uexcorp.space:443@evil.example/", false},
        {"https://user:pw@api.uexcorp.space/", false},
        {"https://evil.example#@api.uexcorp.space/", false},
        {"https://evil.example\\@api.uexcorp.space/", false},
        {"https://evil.example?@api.uexcorp.space/", false},
        // ports
        {"https://api.uexcorp.space:8443/", false},
        {"https://api.uexcorp.space:80/", false},
        // not a URL
        {"", false},
        {"https://", false},
        {"https://api.uexcorp.space\n.evil/", false},
    };
    for (auto [url, in] : cases) EXPECT_EQ(host::url_in_scope(s, url), in) << url;
}

TEST(UrlScope, PatternPortAndPathAreMatchedAsWritten) {
    const auto local = scope({"https://127.0.0.1:8443/*"});
    EXPECT_TRUE(host::url_in_scope(local, "https://127.0.0.1:8443/x"));
    EXPECT_FALSE(host::url_in_scope(local, "https://127.0.0.1/x"));
    EXPECT_FALSE(host::url_in_scope(local, "https://127.0.0.1:8444/x"));
    EXPECT_FALSE(host::url_in_scope(local, "https://localhost:8443/x"));

    const auto versioned = scope({"https://api.uexcorp.space/2.0/*"});
    EXPECT_TRUE(host::url_in_scope(versioned, "https://api.uexcorp.space/2.0/commodities"));
    EXPECT_FALSE(host::url_in_scope(versioned, "https://api.uexcorp.space/3.0/commodities"));
    EXPECT_FALSE(host::url_in_scope(versioned, "https://api.uexcorp.space/2.0/../3.0/commodities"));

    const auto denied = scope({"https://api.uexcorp.space/*"}, {"https://api.uexcorp.space/private/*"});
    EXPECT_TRUE(host::url_in_scope(denied, "https://api.uexcorp.space/2.0/x"));
    EXPECT_FALSE(host::url_in_scope(denied, "https://api.uexcorp.space/private/x"));

    EXPECT_FALSE(host::url_in_scope(scope({}), "https://api.uexcorp.space/"));
    // A malformed or plain-http pattern grants nothing.
    EXPECT_FALSE(host::url_in_scope(scope({"https://user@api.uexcorp.space/*"}), "https://api.uexcorp.space/"));
    EXPECT_FALSE(host::url_in_scope(scope({"http://api.uexcorp.space/*"}), "http://api.uexcorp.space/"));
    EXPECT_FALSE(host::url_in_scope(scope({"https://*.uexcorp.space/*"}), "https://api.uexcorp.space/"));
}

}  // namespace
