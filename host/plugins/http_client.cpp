/*
 * Keeps the requests and response bodies a page holds, and runs the requests over libcurl.
 * create() checks the URL against the scope and stores a Pending; send() marks it as sending, runs
 * one transfer per hop through perform(), follows redirects itself and leaves the body under a new
 * id for read_body() or drop_body(). The tables share one mutex, which is not held while curl
 * runs, so cancel() and forget_all() can act during a send. They set a flag and wake the transfer,
 * and send() then removes the request itself.
 */
#include "host/plugins/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "host/curl_handles.h"
#include "host/log.h"
#include "host/url_scope.h"
#include "host/utf8.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::http";

// Accepts the characters HTTP allows in a header name. A space, a colon, a control character or a
// non-ASCII byte fails, so "X-Id" passes and "X Id" does not.
bool is_token_char(char c) {
    static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(c) != std::string_view::npos;
}

// Input of nothing but white space gives an empty string. The line end that curl leaves on a
// header line is cut here too.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// HTTP/2 and later send no reason phrase; the page still expects a status text.
std::string canonical_reason(long status) {
    static const std::map<long, const char*> kReasons = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Payload Too Large"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A status not listed, such as 418, gives an empty text, not an error.
    auto it = kReasons.find(status);
    return it == kReasons.end() ? std::string() : it->second;
}

// Uses MiB only when the size divides evenly, so a limit is never shown rounded: 33554432 gives
// "32 MiB", 1500000 gives "1500000 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

// 300 and 304 do not count, so such answers go to the page as they are.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Resolves a Location value against the URL it came from.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    // Setting a URL on a handle that already holds one makes curl resolve it against the first:
    // path /a/b with location c gives /a/c, and an absolute location replaces the base.
    CurlUrl u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
    return curl_url_part(u.get(), CURLUPART_URL);
}

// Null means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// One request from create() to the end of its send(). The table and the running send() share
// ownership. sending changes under the state's mutex and never goes back to false, so a request is
// good for one send.
struct Pending {
    FetchRequest request;
    Scope scope;
    bool check_redirects = true;
    // Atomic because perform() and the progress callback read it without the mutex.
    std::atomic<bool> cancelled{false};
    bool sending = false;
    // The transfer in flight, woken by a cancel; guarded by the state's mutex.
    CURLM* in_flight = nullptr;
};

// What one hop gathers while curl runs.
struct Hop {
    // A Hop lives for one round of the loop in send(), so the headers and body of a redirect never
    // mix with those of the next answer. curl holds bare pointers to it, which send() sets anew
    // each round.
    const Pending* pending = nullptr;
    std::size_t cap = 0;
    std::string body;
    // Tells send() that the write error came from the cap and not from another failure.
    bool too_big = false;
    std::string reason;
    HeaderList headers;

    static size_t on_body(char* data, size_t size, size_t n, void* self) {
        auto* hop = static_cast<Hop*>(self);
        const size_t len = size * n;
        // Tested before the append, so body never grows past cap: with a cap of 10 and 8 bytes
        // held, a chunk of 2 still fits and one of 3 is refused whole.
        if (hop->body.size() + len > hop->cap) {
            hop->too_big = true;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR
        }
        hop->body.append(data, len);
        return len;
    }

    static size_t on_header(char* data, size_t size, size_t n, void* self) {
        auto* hop = static_cast<Hop*>(self);
        const size_t len = size * n;
        std::string_view line(data, len);
        if (line.substr(0, 5) == "HTTP/") {
            // Every status line starts a new answer (interim 1xx, proxy CONNECT).
            hop->headers.clear();
            hop->reason.clear();
            // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
            // Found". An HTTP/2 line has nothing there, so reason stays empty and send() falls
            // back on canonical_reason().
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 != std::string_view::npos) hop->reason = trim(line.substr(sp2 + 1));
            return len;
        }
        // A line that opens with a space or tab continues the header before it, so its text joins
        // that value after one space.
        if ((line[0] == ' ' || line[0] == '\t') && !hop->headers.empty()) {
            hop->headers.back().second += " " + trim(line);
            return len;
        }
        // The blank line that ends the headers has no colon and is dropped here. The name stops at
        // the first colon; later ones stay in the value.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            hop->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        return len;
    }

    // A nonzero result makes curl end the transfer. This catches a cancel while curl is at work;
    // perform() catches one while it waits.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Hop*>(self)->pending->cancelled.load() ? 1 : 0;
    }
};

}  // namespace

namespace {

// Runs one transfer to its end. Waiting in the multi interface lets a cancel
// wake the transfer at once instead of at curl's next progress call.
CURLcode perform(HttpTransfers::State& state, Pending& pending, CURL* easy);

}  // namespace

HttpOptions http_options_from_environment() {
    HttpOptions o;
    if (const char* ca = std::getenv("HOLVANE_CA_FILE"); ca && *ca) o.extra_ca_file = std::filesystem::path(ca);
    return o;
}

// Turns the page's JSON into a FetchRequest, or into an error that names the bad field. method,
// headers and timeoutMs may be missing or null and then keep the defaults of FetchRequest; url is
// required. The scope is not looked at here but in create().
Result<FetchRequest> parse_client_config(const Json& config) {
    if (!config.is_object()) return error("clientConfig must be an object");
    FetchRequest r;
    if (config.contains("method") && !config["method"].is_null()) {
        if (!config["method"].is_string()) return error("clientConfig.method must be text");
        // Upper-cased before the test, so "get" passes as "GET". send() compares with "HEAD"
        // exactly and relies on this form.
        std::string m = config["method"].get<std::string>();
        for (char& c : m)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (m != "GET" && m != "HEAD")
            return error(fmt::format("method {} is not supported; use GET or HEAD", echoed(m)));
        r.method = m;
    }
    if (!config.contains("url") || !config["url"].is_string()) return error("clientConfig.url must be text");
    r.url = config["url"].get<std::string>();
    if (config.contains("headers") && !config["headers"].is_null()) {
        const Json& hs = config["headers"];
        if (!hs.is_array()) return error("clientConfig.headers must be a list of [name, value] pairs");
        for (const Json& h : hs) {
            if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
                return error("clientConfig.headers must be a list of [name, value] pairs");
            std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
            // A name or value that could end the header line would let the page
            // write its own request lines.
            bool name_ok = !name.empty();
            for (char c : name) name_ok = name_ok && is_token_char(c);
            if (!name_ok) return error(fmt::format("invalid header name \"{}\"", echoed(name)));
            if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
                return error(fmt::format("header {} has a line break in its value", echoed(name)));
            // The host comes from the address, which the scope checked; a header
            // of its own would send the request to another virtual host.
            if (ascii_lower(name) == "host") return error("the header Host cannot be set; the address names the host");
            r.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    if (config.contains("timeoutMs") && !config["timeoutMs"].is_null()) {
        const Json& t = config["timeoutMs"];
        // The upper bound is one day, 86400000 ms, which also keeps the value within the range of
        // the cast below.
        if (!t.is_number() || t.get<double>() <= 0 || t.get<double>() > 24.0 * 3600 * 1000)
            return error("clientConfig.timeoutMs must be a positive number of milliseconds");
        r.timeout = std::chrono::milliseconds(static_cast<long long>(t.get<double>()));
    }
    return r;
}

// The texts come from the server as raw bytes and are repaired because JSON has to be valid UTF-8.
// Headers stay a list of pairs, so repeated names keep their order and none is lost.
Json to_json(const FetchResponse& response) {
    Json headers = Json::array();
    for (const auto& [name, value] : response.headers) headers.push_back({to_valid_utf8(name), to_valid_utf8(value)});
    return Json{{"status", response.status},
                {"statusText", to_valid_utf8(response.status_text)},
                {"url", to_valid_utf8(response.url)},
                {"headers", std::move(headers)},
                {"rid", response.body_rid}};
}

// mu guards next_rid, both tables and cancelled_unsent. options does not change after
// construction; ca_blob and ca_error are written once, under trust_prepared, before a send reads
// them.
struct HttpTransfers::State {
    HttpOptions options;
    // The system store and the extra authority together, when one is configured.
    std::optional<std::string> ca_blob;
    std::string ca_error;
    std::once_flag trust_prepared;

    std::mutex mu;
    // One counter serves requests and bodies, so an id never names both: the first request gets 1
    // and, if nothing comes between, its body 2. forget_all() does not reset it, so an id kept
    // from an earlier page cannot hit a newer entry.
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, std::shared_ptr<Pending>> requests;
    std::map<std::uint64_t, std::string> bodies;
    // The last requests cancelled before they were sent, freed already; a send
    // that still comes for one is told it was cancelled.
    std::deque<std::uint64_t> cancelled_unsent;
};

namespace {

// The 65th remembered cancel pushes out the oldest, and a send that still comes for that one is
// told "unknown request".
constexpr std::size_t kRememberedCancels = 64;

// curl trusts one CA file or one in-memory bundle, not both at once, so with
// an extra authority both go into one bundle: the system's default file and
// the extra one. Made at the first send, on a worker: libcurl, which knows the
// system's file, is opened only once the network is used.
void prepare_trust(HttpTransfers::State& state) {
    if (!state.options.extra_ca_file) return;
    std::string bundle;
    // A system file named in the options wins; otherwise a short-lived handle is asked for the
    // path built into libcurl.
    std::optional<std::filesystem::path> system_ca = state.options.system_ca_file;
    if (!system_ca) {
        CurlEasy probe(curl_easy_init());
        char* built_in = nullptr;
        if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &built_in) == CURLE_OK && built_in)
            system_ca = std::filesystem::path(built_in);
    }
    if (system_ca) {
        // The added line break keeps the two files' certificates apart when the system file does
        // not end in one. An unreadable system file is only logged, and the bundle then holds the
        // extra authority alone.
        if (auto sys = read_whole(*system_ca))
            bundle = *sys + "\n";
        else
            HV_WARN(kTarget, "cannot read the system CA bundle {}", system_ca->string());
    } else {
        HV_WARN(kTarget, "no system CA bundle is known; only {} is trusted", state.options.extra_ca_file->string());
    }
    // A missing extra file does not fall back to the system store: ca_error stays set and send()
    // fails with it.
    if (auto extra = read_whole(*state.options.extra_ca_file)) {
        state.ca_blob = bundle + *extra;
    } else {
        state.ca_error = fmt::format("cannot read the CA file {}", state.options.extra_ca_file->string());
        HV_ERROR(kTarget, "{}", state.ca_error);
    }
}

}  // namespace

HttpTransfers::HttpTransfers(HttpOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

HttpTransfers::~HttpTransfers() = default;

Result<std::uint64_t> HttpTransfers::create(FetchRequest request, Scope scope, bool check_redirects) {
    auto normal = normalized_url(request.url);
    if (!normal || !url_in_scope(scope, request.url))
        return error(fmt::format("url {} is not allowed by the HTTP scope", echoed(request.url)));
    // The normalized address replaces the one given, so it is the one send() fetches.
    request.url = *normal;
    auto p = std::make_shared<Pending>();
    p->request = std::move(request);
    p->scope = std::move(scope);
    p->check_redirects = check_redirects;
    std::lock_guard lock(state_->mu);
    // Requests and unread bodies count together. A send ends by trading its request for at most
    // one body, so the total does not grow through sending and is tested only here.
    if (state_->requests.size() + state_->bodies.size() >= kMaxHeldTransfers)
        return error(
            fmt::format("cannot open another request: {} requests and unread bodies are held open already, "
                        "the most a page may hold; send, read, drop or cancel one first",
                        kMaxHeldTransfers));
    const std::uint64_t rid = state_->next_rid++;
    state_->requests.emplace(rid, std::move(p));
    return rid;
}

Result<void> HttpTransfers::cancel(std::uint64_t rid) {
    std::lock_guard lock(state_->mu);
    auto it = state_->requests.find(rid);
    if (it == state_->requests.end()) return error(fmt::format("unknown request {}", rid));
    // The flag is set before the wake-up, so the woken loop in perform() finds it. While in_flight
    // is null there is nothing to wake and the flag alone does the work.
    it->second->cancelled = true;
    if (it->second->in_flight) curl_multi_wakeup(it->second->in_flight);
    if (!it->second->sending) {
        // Nothing will come for it but perhaps a send, which is told below.
        state_->requests.erase(it);
        state_->cancelled_unsent.push_back(rid);
        if (state_->cancelled_unsent.size() > kRememberedCancels) state_->cancelled_unsent.pop_front();
    }
    return success();
}

// Wakes and cancels what is in flight and frees the rest at once. Requests in flight still count
// against kMaxHeldTransfers until their sends end.
void HttpTransfers::forget_all() {
    std::lock_guard lock(state_->mu);
    for (auto it = state_->requests.begin(); it != state_->requests.end();) {
        it->second->cancelled = true;
        if (it->second->in_flight) curl_multi_wakeup(it->second->in_flight);
        // A request in flight is forgotten by its send when it ends.
        it = it->second->sending ? std::next(it) : state_->requests.erase(it);
    }
    state_->bodies.clear();
    state_->cancelled_unsent.clear();
}

// The body moves out under the lock and is repaired after it, so a long text does not hold up
// other calls. Its entry goes too, and a second read of the same id fails.
Result<std::string> HttpTransfers::read_body(std::uint64_t body_rid) {
    std::string body;
    {
        std::lock_guard lock(state_->mu);
        auto it = state_->bodies.find(body_rid);
        if (it == state_->bodies.end()) return error(fmt::format("unknown response body {}", body_rid));
        body = std::move(it->second);
        state_->bodies.erase(it);
    }
    return to_valid_utf8(body);
}

Result<void> HttpTransfers::drop_body(std::uint64_t body_rid) {
    std::lock_guard lock(state_->mu);
    if (!state_->bodies.erase(body_rid)) return error(fmt::format("unknown response body {}", body_rid));
    return success();
}

namespace {

CURLcode perform(HttpTransfers::State& state, Pending& pending, CURL* easy) {
    Multi multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    {
        // Published under the mutex, so cancel() sees either null or a live handle. A cancel that
        // came just before has set the flag, which the loop tests before it first waits.
        std::lock_guard lock(state.mu);
        pending.in_flight = multi.get();
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (pending.cancelled) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits for network activity or a wake-up, at most 1000 ms. A wake-up sent before the wait
        // begins is not lost; it makes this call return at once.
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    {
        // Must come before multi is destroyed on return, or cancel() could wake a freed handle.
        std::lock_guard lock(state.mu);
        pending.in_flight = nullptr;
    }
    // The easy handle has to leave the multi handle before that is cleaned up; send() uses it
    // again for the next hop.
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

Result<FetchResponse> HttpTransfers::send(std::uint64_t rid) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(state_->mu);
        auto it = state_->requests.find(rid);
        if (it == state_->requests.end()) {
            const auto& gone = state_->cancelled_unsent;
            if (std::find(gone.begin(), gone.end(), rid) != gone.end()) return error("request cancelled");
            return error(fmt::format("unknown request {}", rid));
        }
        // Test and mark happen under one lock, so of two sends for the same id only one goes on.
        if (it->second->sending) return error(fmt::format("request {} was already sent", rid));
        it->second->sending = true;
        pending = it->second;
    }
    // The request is forgotten when send() ends, however it ends.
    struct Forget {
        State& s;
        std::uint64_t rid;
        // Takes the mutex itself, so it must run when send() no longer holds it. The later lock in
        // send() sits in an inner block and is released first, even on the successful return.
        ~Forget() {
            std::lock_guard lock(s.mu);
            s.requests.erase(rid);
        }
    } forget{*state_, rid};

    const HttpOptions& opt = state_->options;
    const FetchRequest& req = pending->request;
    if (pending->cancelled) return error("request cancelled");
    // The first send prepares the trust while others wait for it. A failure is kept and not tried
    // again.
    std::call_once(state_->trust_prepared, [this] { prepare_trust(*state_); });
    if (!state_->ca_error.empty()) return error(state_->ca_error);

    const auto limit = req.timeout.value_or(opt.default_timeout);
    const auto deadline = std::chrono::steady_clock::now() + limit;

    CurlEasy easy(curl_easy_init());
    if (!easy) return error("cannot start an HTTP transfer");
    CurlList headers;
    for (const auto& [name, value] : req.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = name + (value.empty() ? ";" : ": ");
        line += value;
        // Returns the head of the extended list, or null with the old list untouched. The holder
        // lets go of its pointer before it takes the new one, since a plain reset would free the
        // list just extended.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return error("out of memory");
        (void)headers.release();
        headers.reset(next);
    }

    std::string url = req.url;
    // Each round is one hop on the same easy handle. A redirect goes round again with a new url;
    // any other outcome returns.
    for (int hop_no = 0;; ++hop_no) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return error(fmt::format("request to {} timed out after {} ms", url, limit.count()));

        Hop hop;
        hop.pending = pending.get();
        hop.cap = opt.max_body_bytes;
        char errbuf[CURL_ERROR_SIZE] = {0};
        CURL* c = easy.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Holds for each hop, so a redirect to plain http fails in curl even when check_redirects
        // is off.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // curl would follow redirects without asking the scope, so this loop does it.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Signals act on the whole process, so curl must not use them for timeouts on a worker
        // thread.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (state_->ca_blob) {
            // With NOCOPY curl reads the bytes straight from ca_blob, which must therefore stay
            // unchanged during the transfer.
            curl_blob blob{state_->ca_blob->data(), state_->ca_blob->size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (req.method == "HEAD")
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        else
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        // curl's timeout covers one transfer, so each hop gets only what is left: with a limit of
        // 30000 ms and 12000 spent, the next has 18000.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // Refuses a body whose announced length is too large; on_body() catches one sent without a
        // length.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.max_body_bytes));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Hop::on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Hop::on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

        const CURLcode rc = perform(*state_, *pending, c);
        // Tested before rc, because a cancel can show as a curl error or come just as the transfer
        // succeeds; the page reads "request cancelled" either way.
        if (pending->cancelled) return error("request cancelled");
        if (rc != CURLE_OK) {
            if (hop.too_big || rc == CURLE_FILESIZE_EXCEEDED)
                return error(fmt::format("response body from {} exceeds {}", url, size_text(opt.max_body_bytes)));
            if (rc == CURLE_OPERATION_TIMEDOUT)
                return error(fmt::format("request to {} timed out after {} ms", url, limit.count()));
            const std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            return error(fmt::format("request to {} failed: {}", url, detail));
        }

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        std::optional<std::string> location;
        // Header names are compared without regard to case. If several Location headers came, the
        // last one counts.
        for (const auto& [name, value] : hop.headers)
            if (ascii_lower(name) == "location") location = value;

        if (is_redirect(status) && location) {
            // hop_no is the number of redirects already followed: with max_redirects at 5, those
            // of hops 0 to 4 are followed and that of hop 5 is refused.
            if (hop_no >= opt.max_redirects)
                return error(fmt::format("too many redirects (more than {}) from {}", opt.max_redirects, req.url));
            auto next = resolve(url, *location);
            if (!next) return error(fmt::format("cannot follow the redirect from {} to {}", url, *location));
            // Checks the resolved address and not the raw Location, so a relative one is judged by
            // the full URL that would be fetched.
            if (pending->check_redirects && !url_in_scope(pending->scope, *next))
                return error(fmt::format("redirect from {} to {} is not allowed by the HTTP scope", url, *next));
            HV_DEBUG(kTarget, "redirect {} from {} to {}", status, url, *next);
            url = std::move(*next);
            continue;
        }

        FetchResponse out;
        out.status = status;
        out.status_text = hop.reason.empty() ? canonical_reason(status) : hop.reason;
        out.url = url;
        out.headers = std::move(hop.headers);
        // The body is in the table before the id is returned, so the page can read it as soon as
        // it learns the id.
        std::lock_guard lock(state_->mu);
        out.body_rid = state_->next_rid++;
        state_->bodies.emplace(out.body_rid, std::move(hop.body));
        return out;
    }
}

}  // namespace host
