// libcurl is opened when the program first reaches the network, not when it
// starts. Linked, libcurl and what it pulls in (OpenSSL, GnuTLS through RTMP,
// LDAP, SSH) cost the start about 10 ms before `main`, for a library the page
// needs only once it asks for prices. So the program does not link it: this
// file defines the libcurl functions the shell calls, each of which opens the
// library on its first use (or waits for a load already under way) and calls
// the library's own.
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include "host/curl_library.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <type_traits>

#include "host/log.h"

namespace host::curl_library {

namespace {

constexpr const char* kTarget = "host::http";
constexpr const char* kSoname = "libcurl.so.4";

struct Api {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
};

template <class F>
bool bind(void* lib, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(lib, name));
    if (!slot) HV_ERROR(kTarget, "{} has no {}: the network stays off", kSoname, name);
    return slot != nullptr;
}

// OpenSSL frees its state from an exit handler by default. The network
// workers are never joined, so a transfer still in flight when the process
// ends would use that freed state and crash the ending process; the system
// takes the memory back at exit anyway. Asked before libcurl starts OpenSSL.
void keep_openssl_at_exit() {
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    auto init =
        crypto ? reinterpret_cast<decltype(&::OPENSSL_init_crypto)>(dlsym(crypto, "OPENSSL_init_crypto")) : nullptr;
    if (init)
        init(OPENSSL_INIT_NO_ATEXIT, nullptr);
    else
        HV_WARN(kTarget, "{} does not use libcrypto.so.3: its exit handler stays", kSoname);
    if (crypto) dlclose(crypto);  // only the reference taken here; libcurl keeps it loaded
}

const Api* load() {
    void* lib = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        HV_ERROR(kTarget, "cannot open {}: {}; the network stays off", kSoname, why ? why : "unknown error");
        return nullptr;
    }
    static Api api{};
    const bool bound =
        bind(lib, api.global_init, "curl_global_init") && bind(lib, api.easy_init, "curl_easy_init") &&
        bind(lib, api.easy_setopt, "curl_easy_setopt") && bind(lib, api.easy_getinfo, "curl_easy_getinfo") &&
        bind(lib, api.easy_cleanup, "curl_easy_cleanup") && bind(lib, api.easy_strerror, "curl_easy_strerror") &&
        bind(lib, api.multi_init, "curl_multi_init") && bind(lib, api.multi_add_handle, "curl_multi_add_handle") &&
        bind(lib, api.multi_remove_handle, "curl_multi_remove_handle") &&
        bind(lib, api.multi_perform, "curl_multi_perform") && bind(lib, api.multi_poll, "curl_multi_poll") &&
        bind(lib, api.multi_wakeup, "curl_multi_wakeup") && bind(lib, api.multi_info_read, "curl_multi_info_read") &&
        bind(lib, api.multi_cleanup, "curl_multi_cleanup") && bind(lib, api.slist_append, "curl_slist_append") &&
        bind(lib, api.slist_free_all, "curl_slist_free_all") && bind(lib, api.url, "curl_url") &&
        bind(lib, api.url_set, "curl_url_set") && bind(lib, api.url_get, "curl_url_get") &&
        bind(lib, api.url_cleanup, "curl_url_cleanup") && bind(lib, api.free, "curl_free");
    if (!bound) return nullptr;  // the library stays open: nothing of it runs
    keep_openssl_at_exit();
    if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        HV_ERROR(kTarget, "curl_global_init failed ({}); the network stays off", static_cast<int>(rc));
        return nullptr;
    }
    return &api;
}

std::once_flag g_once;
const Api* g_api = nullptr;

const Api* api() {
    std::call_once(g_once, [] { g_api = load(); });
    return g_api;
}

}  // namespace

void preload() {
    // Every page load asks; one worker does it.
    static std::atomic<bool> asked{false};
    if (asked.exchange(true)) return;
    std::thread([] { api(); }).detach();
}

bool available() { return api() != nullptr; }

}  // namespace host::curl_library

using host::curl_library::api;

namespace {

template <class Value>
CURLcode set_option(CURL* curl, CURLoption option, va_list ap) {
    return api()->easy_setopt(curl, option, va_arg(ap, Value));
}

}  // namespace

// Hidden: the executable exports its symbols for GModule (--export-dynamic), and
// libcurl's calls to its own public functions would otherwise land here.
#define HV_LIBCURL_OWN __attribute__((visibility("hidden")))

// Without the library every call fails as libcurl's own do when it is out of
// memory or not initialised, and every caller already handles that. The
// loader itself runs curl_global_init; the shell never calls it.
extern "C" {

HV_LIBCURL_OWN CURL* curl_easy_init() { return api() ? api()->easy_init() : nullptr; }

// libcurl reads the third argument by the option's type, which its number
// tells; it is read here the same way and passed on as that type. Numbers and
// sizes are both a long here.
static_assert(std::is_same_v<curl_off_t, long>, "curl_off_t is read as a long");

// The options and infos are enums, promoted when passed; libcurl's own
// definitions start their arguments after them just so.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

HV_LIBCURL_OWN CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    if (!api()) return CURLE_FAILED_INIT;
    using AnyFunction = void (*)();
    const auto kind = static_cast<long>(option);
    const bool number = kind < CURLOPTTYPE_OBJECTPOINT || (kind >= CURLOPTTYPE_OFF_T && kind < CURLOPTTYPE_BLOB);
    const bool function = kind >= CURLOPTTYPE_FUNCTIONPOINT && kind < CURLOPTTYPE_OFF_T;
    va_list ap;
    va_start(ap, option);
    // The rest (objects, strings, lists, blobs) take a pointer.
    const CURLcode rc = number     ? set_option<long>(curl, option, ap)
                        : function ? set_option<AnyFunction>(curl, option, ap)
                                   : set_option<void*>(curl, option, ap);
    va_end(ap);
    return rc;
}

// Every CURLINFO takes one pointer to where the answer goes.
HV_LIBCURL_OWN CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    if (!api()) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return api()->easy_getinfo(curl, info, out);
}

HV_LIBCURL_OWN void curl_easy_cleanup(CURL* curl) {
    if (api()) api()->easy_cleanup(curl);
}

HV_LIBCURL_OWN const char* curl_easy_strerror(CURLcode code) {
    return api() ? api()->easy_strerror(code) : "libcurl could not be opened";
}

HV_LIBCURL_OWN CURLM* curl_multi_init() { return api() ? api()->multi_init() : nullptr; }

HV_LIBCURL_OWN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return api() ? api()->multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return api() ? api()->multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return api() ? api()->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                                         int timeout_ms, int* ret) {
    return api() ? api()->multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN CURLMcode curl_multi_wakeup(CURLM* multi) {
    return api() ? api()->multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    if (!api()) {
        if (left) *left = 0;
        return nullptr;
    }
    return api()->multi_info_read(multi, left);
}

HV_LIBCURL_OWN CURLMcode curl_multi_cleanup(CURLM* multi) {
    return api() ? api()->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

HV_LIBCURL_OWN struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    return api() ? api()->slist_append(list, text) : nullptr;
}

HV_LIBCURL_OWN void curl_slist_free_all(struct curl_slist* list) {
    if (api()) api()->slist_free_all(list);
}

HV_LIBCURL_OWN CURLU* curl_url() { return api() ? api()->url() : nullptr; }

HV_LIBCURL_OWN CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    return api() ? api()->url_set(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

HV_LIBCURL_OWN CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    if (part) *part = nullptr;
    return api() ? api()->url_get(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

HV_LIBCURL_OWN void curl_url_cleanup(CURLU* url) {
    if (api()) api()->url_cleanup(url);
}

HV_LIBCURL_OWN void curl_free(void* p) {
    if (api()) api()->free(p);
}

}  // extern "C"
