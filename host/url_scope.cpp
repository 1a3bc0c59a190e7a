/*
 * Decides whether a URL may be requested by comparing its parts, as libcurl parses them, with
 * patterns that are split by hand. Scheme and host are lowered on both sides and ports filled in,
 * so these compare as plain strings; only the path is globbed. Entries are parsed again for each
 * check, and nothing is kept between calls.
 */
#include "host/url_scope.h"

#include "host/curl_handles.h"

#include <cctype>
#include <memory>

namespace host {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

CurlUrl parse(std::string_view text) {
    CurlUrl u(curl_url());
    if (!u) return nullptr;
    const std::string s(text);
    // c_str() ends at the first NUL for curl, which would then judge only the text before it.
    if (s.find('\0') != std::string::npos) return nullptr;
    // With no flags set, curl does not guess a missing scheme, so "example.com/x" is refused.
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return nullptr;
    return u;
}

struct Target {
    std::string scheme, host, port, path;
};

std::optional<Target> target_of(std::string_view url) {
    CurlUrl u = parse(url);
    if (!u) return std::nullopt;
    // "https://api.example@evil/" names the host evil; user information has no
    // place in a request of the page, so any of it puts the URL out of scope.
    if (curl_url_part(u.get(), CURLUPART_USER) || curl_url_part(u.get(), CURLUPART_PASSWORD) ||
        curl_url_part(u.get(), CURLUPART_OPTIONS))
        return std::nullopt;
    auto scheme = curl_url_part(u.get(), CURLUPART_SCHEME);
    auto host = curl_url_part(u.get(), CURLUPART_HOST);
    auto port = curl_url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = curl_url_part(u.get(), CURLUPART_PATH);
    if (!scheme || !host || !port || !path) return std::nullopt;
    // The path keeps its case, and the query is left out, so it plays no part in the match.
    return Target{lower(*scheme), lower(*host), *port, *path};
}

// A pattern is matched as written: scheme, authority (host and optional port,
// nothing else), and a path glob.
struct Pattern {
    std::string scheme, host, port, path;
};

std::optional<Pattern> pattern_of(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    Pattern p;
    p.scheme = lower(std::string(text.substr(0, sep)));
    std::string_view rest = text.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    p.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // A wildcard is refused in the authority, so an entry names exactly one host.
    if (authority.empty() || authority.find_first_of("@*?#") != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    // A colon before the closing bracket belongs to an IPv6 address. In "[::1]" the last colon is
    // at 2 and the bracket at 4, so there is no port; in "[::1]:8443" the colon at 5 starts one.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        p.port = std::string(authority.substr(colon + 1));
        if (p.port.empty()) return std::nullopt;
        for (char c : p.port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    } else if (p.scheme == "https") {
        p.port = "443";
    } else {
        return std::nullopt;
    }
    p.host = lower(std::string(host));
    return p;
}

// `*` matches any run of characters, everything else itself.
bool glob_match(std::string_view pat, std::string_view s) {
    // `star` is the place of the latest `*` in the pattern, `mark` the place in `s` where the text
    // after that `*` is being tried.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < pat.size() && pat[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < pat.size() && pat[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < pat.size() && pat[pi] == '*') ++pi;
    return pi == pat.size();
}

bool matches(const ScopeEntry& entry, const Target& t) {
    auto p = pattern_of(entry.url);
    if (!p) return false;
    return p->scheme == t.scheme && p->host == t.host && p->port == t.port && glob_match(p->path, t.path);
}

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
    auto t = target_of(url);
    // Tested on the URL itself, so an entry with another scheme can never let one through.
    if (!t || t->scheme != "https") return false;
    for (const auto& d : scope.deny)
        if (matches(d, *t)) return false;
    for (const auto& a : scope.allow)
        if (matches(a, *t)) return true;
    return false;
}

std::optional<std::string> normalized_url(std::string_view url) {
    CurlUrl u = parse(url);
    if (!u) return std::nullopt;
    return curl_url_part(u.get(), CURLUPART_URL);
}

}  // namespace host
