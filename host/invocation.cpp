#include "host/invocation.h"

#include <atomic>

#include "host/log.h"
#include "host/main_thread.h"

namespace host {

namespace {

constexpr const char* kDropped = "the call ended without an answer";

void deliver_on_main(Reply::Deliver deliver, Result<Json> result) {
    if (on_main_thread()) return deliver(std::move(result));
    auto boxed = std::make_shared<Result<Json>>(std::move(result));
    run_on_main([deliver = std::move(deliver), boxed] { deliver(std::move(*boxed)); });
}

}  // namespace

struct Reply::Slot {
    Deliver deliver;
    std::atomic<bool> answered{false};

    // The last copy of a reply went without an answer: a command body returned
    // early or threw, or a task dropped it. The page is answered all the same, so
    // its promise does not wait for ever and the engine's reply is released.
    ~Slot() {
        if (answered.exchange(true) || !deliver) return;
        HV_WARN("host::bridge", "a call ended without an answer");
        deliver_on_main(std::move(deliver), Result<Json>(Error{kDropped}));
    }
};

Reply::Reply(Deliver deliver) : slot_(std::make_shared<Slot>()) { slot_->deliver = std::move(deliver); }

void Reply::finish(Result<Json> result) const {
    if (!slot_ || slot_->answered.exchange(true)) return;
    deliver_on_main(slot_->deliver, std::move(result));
}

void Reply::ok(Json value) const { finish(Result<Json>(std::move(value))); }
void Reply::err(std::string text) const { finish(Result<Json>(Error{std::move(text)})); }
bool Reply::answered() const { return slot_ && slot_->answered.load(); }

}  // namespace host
