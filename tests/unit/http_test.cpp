// The HTTP plugin's transfers against a local HTTPS server on 127.0.0.1 with a
// certificate made for this run.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "host/plugins/http.h"
#include "host/plugins/http_client.h"
#include "host/url_scope.h"
#include "tests/unit/data_test_support.h"

// Runs the HTTP plugin's transfers against a child HTTPS server, then checks the client config
// parser and the built-in scope without a network. A request takes one path throughout: create
// checks the URL against a scope and gives an id, send blocks until the answer or an error, and
// read_body or drop_body lets the body go. The server is shared by the suite, while each test
// builds its own HttpTransfers, so ids and held bodies do not carry over. The last test works on
// forked children, because it is about what happens while a process ends.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using host::FetchRequest;
using host::HttpOptions;
using host::HttpTransfers;
using namespace std::chrono_literals;

// The stand-in server: a child process that prints its port, killed at the end.
class StandIn {
public:
    // The steps depend on each other: the server gets the certificate and key paths as arguments,
    // so openssl must have written them before the spawn. Every early return leaves port_ at 0,
    // which SetUp reports as a server that did not start.
    StandIn() {
        // Two parent_path calls lead from tests/unit/http_test.cpp to tests, so the script is
        // tests/fixtures/https_stand_in.py. Moving this source file to another depth breaks the
        // path.
        const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "https_stand_in.py";
        cert_ = dir_.path() / "cert.pem";
        const fs::path key = dir_.path() / "key.pem";
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            key.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe, which is how the port
        // number gets back here.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string py = "python3", s = script.string(), c = cert_.string(), k = key.string();
        char* argv[] = {py.data(), s.data(), c.data(), k.data(), nullptr};
        const int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent must give up its own write end before reading. While it stayed open, a child
        // that died without printing would never cause an end of file, and fgets would wait
        // forever.
        close(out[1]);
        if (rc != 0) {
            // After a failed spawn the content of pid_ is not defined; 0 keeps the destructor from
            // signalling some other process.
            pid_ = 0;
            close(out[0]);
            return;
        }
        FILE* f = fdopen(out[0], "r");
        char line[32] = {0};
        // Blocks until the child prints a line or ends. "43127\n" gives 43127; no line, or one
        // that does not start with a number, leaves 0.
        if (f && fgets(line, sizeof line, f)) port_ = std::atoi(line);
        // Closing the stream also closes out[0], which fdopen took over.
        if (f) fclose(f);
    }
    // The body runs before the members are destroyed, so the server is gone before dir_, which
    // holds its certificate and key. waitpid reaps the child so that no zombie stays behind, and
    // the check for a positive pid matters because kill with 0 would signal the whole process
    // group.
    ~StandIn() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    const fs::path& cert() const { return cert_; }
    std::string url(const std::string& path, const char* host = "127.0.0.1") const {
        return "https://" + std::string(host) + ":" + std::to_string(port_) + path;
    }
    // Admits one scheme, address and port with any path. The same server reached as localhost is
    // outside it, which gives the tests a reachable URL that must still be refused.
    host::Scope scope() const { return host::Scope{{{"https://127.0.0.1:" + std::to_string(port_) + "/*"}}, {}}; }

private:
    data_test::TempDir dir_;
    fs::path cert_;
    pid_t pid_ = 0;
    int port_ = 0;
};

class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A proxy of the user's environment must not stand between the test and its server.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        server = new StandIn();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against port 0.
    void SetUp() override { ASSERT_GT(server->port(), 0) << "the stand-in server did not start"; }

    // The server's certificate is self-signed, so it serves as its own authority. The default cap
    // is 64 << 20 = 67108864 bytes, far above what the tests fetch; the oversize test passes a
    // small one.
    static HttpOptions trusted(std::size_t cap = 64u << 20) {
        HttpOptions o;
        o.extra_ca_file = server->cert();
        o.max_body_bytes = cap;
        return o;
    }
    static FetchRequest get(const std::string& url, std::optional<std::chrono::milliseconds> timeout = {}) {
        FetchRequest r;
        r.url = url;
        r.timeout = timeout;
        return r;
    }
    // create + send, as the page's fetch and fetch_send do.
    static base::Result<host::FetchResponse> fetch(HttpTransfers& t, const FetchRequest& r,
                                                   bool check_redirects = true) {
        // The scope is the shared server's, so a test that talks to another server has to call
        // create and send itself.
        auto rid = t.create(r, server->scope(), check_redirects);
        // A refusal by create comes back in the same form as a failed send, so callers check one
        // result for both.
        if (!rid) return base::Error{rid.error()};
        return t.send(rid.value());
    }

    static StandIn* server;
};
StandIn* Http::server = nullptr;

TEST_F(Http, FetchesAndHandsTheBodyOutOnce) {
    HttpTransfers t(trusted());
    auto r = fetch(t, get(server->url("/ok")));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().status, 200);
    EXPECT_EQ(r.value().status_text, "OK");
    EXPECT_EQ(r.value().url, server->url("/ok"));
    bool saw_header = false;
    // The |= keeps a match once found, whatever headers come after it.
    for (const auto& [name, value] : r.value().headers) saw_header |= (name == "X-Test" && value == "1");
    EXPECT_TRUE(saw_header);

    const host::Json j = host::to_json(r.value());
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(j["rid"], r.value().body_rid);
    EXPECT_TRUE(j["headers"].is_array() && j["headers"][0].is_array());

    auto body = t.read_body(r.value().body_rid);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body.value(), "hello");
    EXPECT_FALSE(t.read_body(r.value().body_rid).ok()) << "a body is freed once read";

    auto bad = fetch(t, get(server->url("/bad-utf8")));
    ASSERT_TRUE(bad.ok()) << bad.error();
    // EF BF BD is U+FFFD in UTF-8: bytes that are not valid UTF-8 are replaced, and the body is
    // still handed out. The literal is split because "b" is a hex digit and would otherwise be
    // read as part of the \xBD escape.
    EXPECT_EQ(t.read_body(bad.value().body_rid).value(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");

    auto missing = fetch(t, get(server->url("/status/404")));
    ASSERT_TRUE(missing.ok()) << "an error status is an answer, not a failure";
    EXPECT_EQ(missing.value().status, 404);
    EXPECT_EQ(missing.value().status_text, "Not Found");
    EXPECT_TRUE(t.drop_body(missing.value().body_rid).ok());
    EXPECT_FALSE(t.read_body(missing.value().body_rid).ok());
}

TEST_F(Http, RefusesUrlsOutsideTheScopeBeforeConnecting) {
    HttpTransfers t(trusted());
    const std::string port = std::to_string(server->port());
    const std::string urls[] = {server->url("/ok", "localhost"), "http://127.0.0.1:" + port + "/ok",
                                "https://127.0.0.1:1/ok", "https://127.0.0.1@localhost:" + port + "/ok"};
    for (const auto& url : urls) {
        auto rid = t.create(get(url), server->scope(), true);
        ASSERT_FALSE(rid.ok()) << url;
        EXPECT_EQ(rid.error(), "url " + url + " is not allowed by the HTTP scope");
    }
    // The path is 1048576 characters long, yet the message must stay under 400 bytes and still
    // begin with the start of the URL, so that the reader can tell which request it was.
    const std::string long_url = "https://127.0.0.1:1/" + std::string(1 << 20, 'p');
    auto rid = t.create(get(long_url), server->scope(), true);
    ASSERT_FALSE(rid.ok());
    EXPECT_LT(rid.error().size(), 400u);
    EXPECT_EQ(rid.error().rfind("url https://127.0.0.1:1/ppp", 0), 0u) << rid.error().substr(0, 100);
}

TEST_F(Http, VerifiesTheServerCertificate) {
    // Default options name no extra authority, so nothing vouches for the self-signed certificate
    // and the request must fail.
    HttpTransfers untrusting{HttpOptions{}};
    auto r = fetch(untrusting, get(server->url("/ok")));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("failed"), std::string::npos) << r.error();

    // The constructor does not report an unreadable CA file; the error arrives with the request
    // and names the path.
    HttpOptions missing_ca;
    missing_ca.extra_ca_file = "/nonexistent/ca.pem";
    HttpTransfers broken(missing_ca);
    auto b = fetch(broken, get(server->url("/ok")));
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), "cannot read the CA file /nonexistent/ca.pem");
}

TEST_F(Http, TrustsTheSystemStoreAndTheExtraAuthorityTogether) {
    // A second server with a certificate of its own plays a site the system trusts.
    StandIn system_site;
    ASSERT_GT(system_site.port(), 0);
    HttpOptions both;
    both.system_ca_file = system_site.cert();
    both.extra_ca_file = server->cert();
    HttpTransfers t(both);
    for (const StandIn* s : {&system_site, server}) {
        auto rid = t.create(get(s->url("/ok")), s->scope(), true);
        ASSERT_TRUE(rid.ok()) << rid.error();
        auto r = t.send(rid.value());
        EXPECT_TRUE(r.ok()) << s->url("/ok") << ": " << r.error();
    }
    // Here both bundles hold only the shared server's certificate, so nothing vouches for the
    // second server. create still succeeds, which shows that the failure comes from send and not
    // from the scope.
    HttpOptions extra_only = both;
    extra_only.system_ca_file = server->cert();
    HttpTransfers only(extra_only);
    auto rid = only.create(get(system_site.url("/ok")), system_site.scope(), true);
    ASSERT_TRUE(rid.ok());
    EXPECT_FALSE(only.send(rid.value()).ok()) << "a site no bundle vouches for";
}

TEST_F(Http, FollowsRedirectsOnlyInsideTheScope) {
    HttpTransfers t(trusted());
    struct Case {
        std::string location;
        bool check;
        std::string final_url;  // empty: refused
    };
    const std::string off_host = server->url("/ok", "localhost");
    // The first three are the forms a Location can take: an absolute path, a path relative to /to,
    // and a full URL. The .invalid host can never resolve, so a scope message there shows that the
    // hop was refused before a name lookup could fail.
    const Case cases[] = {
        {"/ok", true, server->url("/ok")},
        {"ok", true, server->url("/ok")},
        {server->url("/ok"), true, server->url("/ok")},
        {off_host, true, ""},
        {"https://evil.invalid/ok", true, ""},
        {"http://127.0.0.1:" + std::to_string(server->port()) + "/ok", true, ""},
        {off_host, false, off_host},  // without the redirect check the hop is taken
    };
    for (const auto& c : cases) {
        for (const char* code : {"301", "302", "303", "307", "308"}) {
            // The location goes into the query unescaped, for example /to?code=301&loc=/ok. That
            // works as long as no case contains "&" or "#", which would cut it short.
            const std::string start = server->url("/to?code=" + std::string(code) + "&loc=" + c.location);
            auto r = fetch(t, get(start), c.check);
            if (c.final_url.empty()) {
                ASSERT_FALSE(r.ok()) << c.location;
                EXPECT_NE(r.error().find("is not allowed by the HTTP scope"), std::string::npos) << r.error();
                // The error has to name the URL the page asked for, not only the refused target,
                // which the page never saw.
                EXPECT_NE(r.error().find("redirect from " + start), std::string::npos) << r.error();
            } else {
                ASSERT_TRUE(r.ok()) << c.location << ": " << r.error();
                EXPECT_EQ(r.value().status, 200);
                EXPECT_EQ(r.value().url, c.final_url);
                EXPECT_EQ(t.read_body(r.value().body_rid).value(), "hello");
            }
        }
    }

    auto loop = fetch(t, get(server->url("/loop/0")));
    ASSERT_FALSE(loop.ok());
    // The limit is ten hops, and the message names the first URL of the chain rather than the one
    // where it stopped.
    EXPECT_EQ(loop.error(), "too many redirects (more than 10) from " + server->url("/loop/0"));
}

TEST_F(Http, AStalledBodyIsCutByTheTimeout) {
    HttpTransfers t(trusted());
    const auto start = std::chrono::steady_clock::now();
    // send returns only once the whole body is in, so the timeout covers the body as well and a
    // stall there fails the request itself, not a later read_body.
    auto r = fetch(t, get(server->url("/stall"), 700ms));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "request to " + server->url("/stall") + " timed out after 700 ms");
    EXPECT_LT(took, 10s);
}

TEST_F(Http, AnOversizedBodyFailsTheRequest) {
    // The cap is inclusive: 300000 bytes fail against 100000, while exactly 100000 are delivered
    // whole. The failure comes from send, so no body id is handed out for a cut body.
    HttpTransfers t(trusted(100000));
    for (const char* length : {"0", "1"}) {
        auto r = fetch(t, get(server->url("/big?n=300000&length=" + std::string(length))));
        ASSERT_FALSE(r.ok()) << length;
        EXPECT_NE(r.error().find("exceeds 100000 bytes"), std::string::npos) << r.error();
    }
    auto fits = fetch(t, get(server->url("/big?n=100000")));
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(t.read_body(fits.value().body_rid).value().size(), 100000u);
}

TEST_F(Http, CancelAbortsATransferInFlightOrNotYetSent) {
    HttpTransfers t(trusted());
    auto rid = t.create(get(server->url("/stall"), 30s), server->scope(), true);
    ASSERT_TRUE(rid.ok());
    // send blocks, so it needs a thread of its own. The future is declared after t and its
    // destructor waits for that thread, so t outlives the transfer even when an assertion leaves
    // the test early.
    auto sent = std::async(std::launch::async, [&] { return t.send(rid.value()); });
    // Gives the other thread time to get into the transfer. The 30 s timeout is far beyond the 2 s
    // bound below, so a timeout cannot pass for a cancel.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.cancel(rid.value()).ok());
    ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "a cancel wakes the transfer at once";
    auto r = sent.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "request cancelled");
    EXPECT_FALSE(t.cancel(rid.value()).ok()) << "a finished request is gone";

    // Cancelling before the send does not make the id unknown: the later send is told "request
    // cancelled".
    auto early = t.create(get(server->url("/ok")), server->scope(), true);
    ASSERT_TRUE(early.ok());
    ASSERT_TRUE(t.cancel(early.value()).ok());
    auto e = t.send(early.value());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "request cancelled");
}

// Requests made and bodies not yet read count against one bound; past it a new
// request is refused until something is sent, read, dropped or cancelled, and
// what a cancel or an abandoned page leaves is freed, not kept.
TEST_F(Http, HoldsABoundedNumberOfRequestsAndBodiesAndFreesWhatIsLetGo) {
    HttpTransfers t(trusted());
    // The 32 is written out, so a change of kMaxHeldTransfers needs a change here too.
    const std::string refusal =
        "cannot open another request: 32 requests and unread bodies are held open already, the most a page may "
        "hold; send, read, drop or cancel one first";
    auto body = fetch(t, get(server->url("/ok")));
    ASSERT_TRUE(body.ok()) << body.error();
    std::vector<std::uint64_t> rids;
    // Starts at 1 because the unread body already takes a place: 1 body and 31 unsent requests
    // make 32.
    for (std::size_t i = 1; i < host::kMaxHeldTransfers; ++i) {
        auto rid = t.create(get(server->url("/ok")), server->scope(), true);
        ASSERT_TRUE(rid.ok()) << i << ": " << rid.error();
        rids.push_back(rid.value());
    }
    auto over = t.create(get(server->url("/ok")), server->scope(), true);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), refusal);

    struct Step {
        const char* what;
        std::function<void()> free_one;
    } steps[] = {
        {"reading a body", [&] { ASSERT_TRUE(t.read_body(body.value().body_rid).ok()); }},
        {"cancelling an unsent request", [&] { ASSERT_TRUE(t.cancel(rids[0]).ok()); }},
        {"sending one and dropping its body",
         [&] {
             // Sending alone frees nothing here, since the request's place passes to its unread
             // body; dropping the body gives it back.
             auto r = t.send(rids[1]);
             ASSERT_TRUE(r.ok()) << r.error();
             ASSERT_TRUE(t.drop_body(r.value().body_rid).ok());
         }},
    };
    for (const auto& step : steps) {
        step.free_one();
        auto rid = t.create(get(server->url("/ok")), server->scope(), true);
        ASSERT_TRUE(rid.ok()) << step.what << " makes room: " << rid.error();
        // The create before this one took the freed place, so a second one must be refused again.
        // Together they show that a step frees exactly one place, and they leave the count at 32
        // for the next step.
        EXPECT_EQ(t.create(get(server->url("/ok")), server->scope(), true).error(), refusal) << step.what;
    }
    EXPECT_EQ(t.send(rids[0]).error(), "request cancelled") << "a send after the cancel is told so";

    // Unlike a cancel, this also forgets the ids: rids[2], never sent, is now an unknown request,
    // not a cancelled one. The loop then fills all 32 places, which would fail if even one were
    // still held.
    t.forget_all();
    for (std::size_t i = 0; i < host::kMaxHeldTransfers; ++i)
        ASSERT_TRUE(t.create(get(server->url("/ok")), server->scope(), true).ok()) << "all freed, " << i;
    EXPECT_EQ(t.send(rids[2]).error(), "unknown request " + std::to_string(rids[2]));
}

TEST_F(Http, UnknownIdsAreErrors) {
    // Nothing has been created on this object, so 99 is neither a request nor a body; the two
    // kinds have separate messages.
    HttpTransfers t(trusted());
    EXPECT_EQ(t.send(99).error(), "unknown request 99");
    EXPECT_EQ(t.cancel(99).error(), "unknown request 99");
    EXPECT_EQ(t.read_body(99).error(), "unknown response body 99");
    EXPECT_EQ(t.drop_body(99).error(), "unknown response body 99");
}

TEST_F(Http, SendsThePagesHeaders) {
    HttpTransfers t(trusted());
    // The raw literal ends right after the opening quote of the url value, and the next one starts
    // with its closing quote, so the server's URL lands inside the JSON string.
    auto cfg = host::parse_client_config(
        host::Json::parse(R"({"method":"GET","url":")" + server->url("/echo-headers") +
                          R"(","headers":[["Accept","application/json"],["X-Empty",""]],"timeoutMs":5000})"));
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    EXPECT_EQ(cfg.value().timeout, 5000ms);
    auto r = fetch(t, cfg.value());
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string echoed = t.read_body(r.value().body_rid).value();
    EXPECT_NE(echoed.find("Accept: application/json"), std::string::npos) << echoed;
    // A header with an empty value must still be sent. libcurl takes "X-Empty:" as an order to
    // leave the header out and needs "X-Empty;" to send it empty.
    EXPECT_NE(echoed.find("X-Empty:"), std::string::npos) << echoed;
}

TEST(HttpConfig, TheBuiltInScopeAdmitsTheServiceHostOnly) {
    // Clears a value from the user's environment, which would replace the built-in host.
    unsetenv("HOLVANE_UEX_BASE");
    const host::AppContext ctx = hol_vane_lib::config::build_app_context({}, {});
    EXPECT_TRUE(ctx.plugins.http_scope_redirects);
    for (const char* cmd : {"fetch", "fetch_send", "fetch_cancel", "fetch_read_body", "fetch_cancel_body"}) {
        const host::Scope s = host::http_command_scope(ctx, cmd);
        EXPECT_TRUE(host::url_in_scope(s, "https://api.uexcorp.space/2.0/commodities_prices?id_terminal=1,2")) << cmd;
        EXPECT_FALSE(host::url_in_scope(s, "http://api.uexcorp.space/2.0/commodities")) << cmd;
        // The service's name is only the front of this host, so the host must be compared whole,
        // not by its beginning.
        EXPECT_FALSE(host::url_in_scope(s, "https://api.uexcorp.space.evil.example/2.0/")) << cmd;
    }
    // A command that is not known gets an empty allow list, not the scope of the others.
    EXPECT_TRUE(host::http_command_scope(ctx, "no_such_command").allow.empty());

    setenv("HOLVANE_UEX_BASE", "https://127.0.0.1:8443/2.0", 1);
    const host::AppContext local = hol_vane_lib::config::build_app_context({}, {});
    // The variable is cleared before the scope is used, so its value must have been taken while
    // the context was built.
    unsetenv("HOLVANE_UEX_BASE");
    const host::Scope s = host::http_command_scope(local, "fetch");
    EXPECT_TRUE(host::url_in_scope(s, "https://127.0.0.1:8443/2.0/star_systems"));
    // The variable replaces the built-in host instead of adding to it. The next URL has no port
    // and so means 443, which does not match 8443.
    EXPECT_FALSE(host::url_in_scope(s, "https://api.uexcorp.space/2.0/star_systems"));
    EXPECT_FALSE(host::url_in_scope(s, "https://127.0.0.1/2.0/star_systems"));
}

TEST(HttpConfig, RefusesMalformedClientConfigs) {
    // Each entry is valid JSON, so the refusal comes from parse_client_config and not from
    // Json::parse. The value with \r\n would start a second header line, and "hOsT" shows that
    // header names are compared without regard to case.
    const char* refused[] = {
        R"({"url": 5})",
        R"({"method":"GET"})",
        R"({"method":"DELETE","url":"https://a/"})",
        R"({"url":"https://a/","headers":[["X-A","1\r\nX-Injected: 2"]]})",
        R"({"url":"https://a/","headers":[["Bad Name","1"]]})",
        R"({"url":"https://a/","headers":[["X-A"]]})",
        R"({"url":"https://a/","headers":{"X-A":"1"}})",
        // The host is the address's, checked by the scope; a header must not name another.
        R"({"url":"https://a/","headers":[["Host","b"]]})",
        R"({"url":"https://a/","headers":[["Accept","*/*"],["hOsT","a"]]})",
        R"({"url":"https://a/","timeoutMs":0})",
        R"({"url":"https://a/","timeoutMs":"5"})",
        R"([])",
    };
    for (const char* cfg : refused) EXPECT_FALSE(host::parse_client_config(host::Json::parse(cfg)).ok()) << cfg;
    // A refusal quotes a huge value only in part.
    const std::string huge(4 << 20, 'X');
    // The 4194304 characters stand in turn in the method, in a header name made invalid by a
    // trailing space, and in a valid name whose value has a line break. These are three separate
    // refusals, and each must shorten what it quotes.
    for (const host::Json& cfg :
         {host::Json{{"method", huge}, {"url", "https://a/"}},
          host::Json{{"url", "https://a/"}, {"headers", host::Json::array({host::Json::array({huge + " ", "1"})})}},
          host::Json{{"url", "https://a/"}, {"headers", host::Json::array({host::Json::array({huge, "1\n"})})}}}) {
        auto r = host::parse_client_config(cfg);
        ASSERT_FALSE(r.ok());
        EXPECT_LT(r.error().size(), 400u);
        EXPECT_NE(r.error().find("XXXXXXXXXX"), std::string::npos) << r.error();
    }
    // The method is accepted in lower case and stored in upper case.
    auto head = host::parse_client_config(host::Json::parse(R"({"method":"head","url":"https://a/"})"));
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head.value().method, "HEAD");
}

}  // namespace

// The network workers are never joined: a transfer may still be inside
// OpenSSL when the process ends. Its state must not be freed under it by
// OpenSSL's own exit handler. The child ends with exit() while a thread keeps
// using OpenSSL; before the transfers kept that state, the thread died on
// freed locks in most runs.
TEST(HttpTransfersEnd, OpenSslOutlivesTheProcessEndForWorkersStillInFlight) {
    // Whether the thread is inside OpenSSL at the moment of the exit is a matter of timing, so one
    // round proves little.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host::HttpTransfers transfers;  // sets up curl and OpenSSL, as the plugin does
            std::thread([] {
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                const char text[] = "a worker in the middle of a handshake";
                for (;;) {
                    // Fetching the digest anew in each pass keeps the thread going through
                    // OpenSSL's shared state, not just through the hash computation.
                    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
                    if (md) EVP_Digest(text, sizeof text, digest, &len, md, nullptr);
                    EVP_MD_free(md);
                }
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // exit() runs the exit handlers while the detached thread goes on, which is the
            // situation under test; _exit would skip them. It also does not destroy transfers, a
            // local object, and keeps the child from returning into the test runner.
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A crash in the thread ends the whole child by a signal, so WIFEXITED is false; WTERMSIG
        // is evaluated only then, for the message.
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": the child died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
