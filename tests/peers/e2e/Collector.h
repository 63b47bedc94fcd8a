// What a stream-data handler received: each delivery's bytes and when it
// came (steady-clock ms). Filled on the library's threads, read by the test
// under the same lock; keeps at most kMaxDeliveries.
#ifndef KVEX_PEERS_COLLECTOR_H
#define KVEX_PEERS_COLLECTOR_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "AccessUnits.h"

namespace peers {

inline int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Collector {
public:
    static constexpr size_t kMaxDeliveries = 4000;

    void add(const void *data, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        if (deliveries_.size() >= kMaxDeliveries)
            return;
        const auto *bytes = static_cast<const uint8_t *>(data);
        deliveries_.emplace_back(bytes, bytes + length);
        times_.push_back(nowMs());
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::vector<Bytes> deliveries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }
    std::vector<int64_t> times() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    mutable std::mutex mutex_;  // guards the three fields below
    size_t count_ = 0;
    std::vector<Bytes> deliveries_;
    std::vector<int64_t> times_;
};

// Waits until pred() holds or timeoutMs passed; returns pred().
template <typename Pred>
bool waitFor(int timeoutMs, Pred pred) {
    const int64_t end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

}  // namespace peers

#endif
