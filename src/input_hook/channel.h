#pragma once
// A small multi-producer, single-consumer channel between our threads. It is
// closed for the receiver once every sender is gone, and for senders once the
// receiver is gone. Sending never blocks.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hol_vane_lib::input_hook {

namespace channel_detail {
template <class T>
struct Core {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() {
        if (!core_) return;
        std::lock_guard lock(core_->mu);
        if (--core_->senders == 0) core_->cv.notify_all();
    }

    // False when the receiver is gone (the value is dropped).
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mu);
            if (!core_->receiver_alive) return false;
            core_->items.push_back(std::move(value));
        }
        core_->cv.notify_one();
        return true;
    }

    explicit operator bool() const { return core_ != nullptr; }

private:
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mu);
        ++core_->senders;
    }
    std::shared_ptr<channel_detail::Core<T>> core_;
};

enum class RecvStatus { Value, Closed, TimedOut };

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!core_) return;
        std::lock_guard lock(core_->mu);
        core_->receiver_alive = false;
        core_->items.clear();
    }

    // The next value; none once the channel is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(core_->mu);
        core_->cv.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
        return take(lock);
    }

    // As recv(), waiting at most `limit`.
    RecvStatus recv_for(std::chrono::milliseconds limit, std::optional<T>& out) {
        std::unique_lock lock(core_->mu);
        if (!core_->cv.wait_for(lock, limit, [&] { return !core_->items.empty() || core_->senders == 0; }))
            return RecvStatus::TimedOut;
        out = take(lock);
        return out ? RecvStatus::Value : RecvStatus::Closed;
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (core_->items.empty()) return std::nullopt;
        T value = std::move(core_->items.front());
        core_->items.pop_front();
        return value;
    }
    std::shared_ptr<channel_detail::Core<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<channel_detail::Core<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace hol_vane_lib::input_hook
