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
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace data_test {

using test_support::TempDir;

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

using Record = test_support::LogRecord;
using test_support::CapturedLog;

}  // namespace data_test
