#pragma once
// The HTTP plugin's transfers, usable without the shell: requests checked
// against a URL scope, performed over verified TLS with redirects followed hop by
// hop (each hop checked), a whole-transfer time limit, a body-size cap and
// cancellation; bodies kept until the page reads or drops them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/context.h"
#include "host/json.h"
#include "host/result.h"

namespace host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The most a page may hold open at once: requests made and not yet finished
// (unsent, or in flight) and bodies not yet read or dropped, together. Past it
// a new request is refused until one is sent, read, dropped or cancelled.
inline constexpr std::size_t kMaxHeldTransfers = 32;

struct HttpOptions {
    std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
    std::chrono::milliseconds default_timeout{30000};
    int max_redirects = 10;
    // A certificate authority trusted beside the system's store.
    std::optional<std::filesystem::path> extra_ca_file;
    // The system's store; none means the bundle curl was built to use.
    std::optional<std::filesystem::path> system_ca_file;
};

// The options for the running program: HOLVANE_CA_FILE names the extra authority.
HttpOptions http_options_from_environment();

struct FetchRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::chrono::milliseconds> timeout;
};

// The page's clientConfig {method, url, headers: [[name, value], ...], timeoutMs?}.
[[nodiscard]] Result<FetchRequest> parse_client_config(const Json& config);

struct FetchResponse {
    long status = 0;
    std::string status_text;
    std::string url;  // after redirects
    HeaderList headers;
    std::uint64_t body_rid = 0;
};

// {status, statusText, url, headers: [[name, value], ...], rid}
Json to_json(const FetchResponse& response);

// Thread-safe: every operation may be called from any thread; send() blocks for
// the whole exchange and the others return at once.
class HttpTransfers {
public:
    explicit HttpTransfers(HttpOptions options = {});
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Registers a request whose URL lies in `scope`; redirect targets are checked
    // against the same scope when `check_redirects`. Answers the request's id.
    // Refused while kMaxHeldTransfers requests and bodies are held.
    [[nodiscard]] Result<std::uint64_t> create(FetchRequest request, Scope scope, bool check_redirects);

    // Performs the request; the body is kept under the answer's body_rid.
    [[nodiscard]] Result<FetchResponse> send(std::uint64_t rid);

    // Aborts the request, before or during send(); send() then fails with
    // "request cancelled". A request not yet sent is freed at once.
    [[nodiscard]] Result<void> cancel(std::uint64_t rid);

    // Everything the page held is abandoned (the page loads anew): requests in
    // flight are cancelled, the others and every unread body freed.
    void forget_all();

    // The body as UTF-8 text (invalid bytes replaced), then forgets it.
    [[nodiscard]] Result<std::string> read_body(std::uint64_t body_rid);
    [[nodiscard]] Result<void> drop_body(std::uint64_t body_rid);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace host
