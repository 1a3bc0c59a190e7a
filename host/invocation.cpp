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
    DeliverText deliver_text;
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

Reply::Reply(Deliver deliver, DeliverText deliver_text) : slot_(std::make_shared<Slot>()) {
    slot_->deliver = std::move(deliver);
    slot_->deliver_text = std::move(deliver_text);
}

void Reply::finish(Result<Json> result) const {
    if (!slot_ || slot_->answered.exchange(true)) return;
    deliver_on_main(slot_->deliver, std::move(result));
}

void Reply::ok(Json value) const { finish(Result<Json>(std::move(value))); }

void Reply::ok_json_text(std::string text) const {
    if (!slot_) return;
    if (!slot_->deliver_text) {
        auto value = Json::parse(text, nullptr, false);
        if (value.is_discarded()) return err("the answer is not valid JSON");
        return ok(std::move(value));
    }
    if (slot_->answered.exchange(true)) return;
    if (on_main_thread()) return slot_->deliver_text(std::move(text));
    auto boxed = std::make_shared<std::string>(std::move(text));
    run_on_main([deliver = slot_->deliver_text, boxed] { deliver(std::move(*boxed)); });
}
void Reply::err(std::string text) const { finish(Result<Json>(Error{std::move(text)})); }
bool Reply::answered() const { return slot_ && slot_->answered.load(); }

}  // namespace host
