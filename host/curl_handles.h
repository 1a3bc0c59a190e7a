#pragma once
// Owners of libcurl's handles, and reading one part of a parsed URL.
#include <curl/curl.h>

#include <optional>
#include <string>

#include "base/handle.h"

namespace host {

using CurlUrl = base::Handle<CURLU, curl_url_cleanup>;
using CurlEasy = base::Handle<CURL, curl_easy_cleanup>;
using CurlList = base::Handle<curl_slist, curl_slist_free_all>;
using CurlText = base::Handle<char, curl_free>;  // a string libcurl handed over

// One part of a parsed URL; none when the URL has no such part.
inline std::optional<std::string> curl_url_part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    CurlText owned(raw);
    return std::string(owned.get());
}

}  // namespace host
