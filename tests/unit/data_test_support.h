#pragma once
// Helpers for the data-layer tests: a scratch directory, a reply that can be
// waited for, and a log sink that keeps what was written.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/invocation.h"
#include "host/log.h"

namespace data_test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "holvane-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A Reply whose answer can be awaited. Answers from worker threads may arrive
// through the default main context, so waiting also runs that context.
class Pending {
public:
    Pending() : promise_(std::make_shared<std::promise<base::Result<host::Json>>>()), future_(promise_->get_future()) {
        auto p = promise_;
        reply_ = host::Reply([p](base::Result<host::Json> r) { p->set_value(std::move(r)); });
    }
    const host::Reply& reply() const { return reply_; }

    base::Result<host::Json> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (future_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (std::chrono::steady_clock::now() > end) return base::error("test: no answer in time");
        }
        return future_.get();
    }

private:
    std::shared_ptr<std::promise<base::Result<host::Json>>> promise_;
    std::future<base::Result<host::Json>> future_;
    host::Reply reply_;
};

struct Record {
    host::log::Level level;
    std::string target;
    std::string message;
};

// The process's log sink may be installed only once, so every test shares this one.
class CapturedLog {
public:
    static CapturedLog& instance() {
        static CapturedLog* log = [] {
            auto* l = new CapturedLog();
            host::log::set_sink([l](host::log::Level level, std::string_view target, std::string_view message) {
                std::lock_guard lock(l->mu_);
                l->records_.push_back({level, std::string(target), std::string(message)});
            });
            host::log::set_max_level(host::log::Level::Debug);
            return l;
        }();
        return *log;
    }
    void clear() {
        std::lock_guard lock(mu_);
        records_.clear();
    }
    std::vector<Record> records() {
        std::lock_guard lock(mu_);
        return records_;
    }

private:
    std::mutex mu_;
    std::vector<Record> records_;
};

}  // namespace data_test
