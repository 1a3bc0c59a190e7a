#include "host/invocation.h"

#include <atomic>

#include "host/main_thread.h"

namespace host {

struct Reply::Slot {
    Deliver deliver;
    std::atomic<bool> answered{false};
};

Reply::Reply(Deliver deliver) : slot_(std::make_shared<Slot>()) { slot_->deliver = std::move(deliver); }

void Reply::finish(Result<Json> result) const {
    if (!slot_ || slot_->answered.exchange(true)) return;
    auto slot = slot_;
    if (on_main_thread()) {
        slot->deliver(std::move(result));
        return;
    }
    auto boxed = std::make_shared<Result<Json>>(std::move(result));
    run_on_main([slot, boxed] { slot->deliver(std::move(*boxed)); });
}

void Reply::ok(Json value) const { finish(Result<Json>(std::move(value))); }
void Reply::err(std::string text) const { finish(Result<Json>(Error{std::move(text)})); }
bool Reply::answered() const { return slot_ && slot_->answered.load(); }

}  // namespace host
