// Application side of live views for tests: a recorder per view that keeps
// every stream-data delivery, plus helpers to wait for what another thread
// (the stand-in's, the adapter's worker) does.
#ifndef KVEX_TESTS_STREAM_DATA_RECORDER_H
#define KVEX_TESTS_STREAM_DATA_RECORDER_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "AdapterTest.h"

namespace kvextest {

struct StreamDataCall {
    int32_t playHandle;
    int32_t reserved;
    uintptr_t data, length, user;
};

class StreamDataRecorder {
public:
    static void KVEX_STDCALL callback(int32_t playHandle, int32_t reserved, uintptr_t data,
                                      uintptr_t length, uintptr_t user) {
        auto *self = reinterpret_cast<StreamDataRecorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->calls_.push_back(StreamDataCall{playHandle, reserved, data, length, user});
    }
    // The user value to open a view with.
    uintptr_t user() const { return reinterpret_cast<uintptr_t>(this); }
    // Opens a view on the stand-in that this recorder receives.
    int32_t start(int32_t login, int32_t channel, int32_t streamType = 0) {
        return Kvex_StartRealPlay(login, channel, streamType, 0, &callback, user(), 0);
    }
    std::vector<StreamDataCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }

private:
    std::mutex mutex_;
    std::vector<StreamDataCall> calls_;
};

// Waits until condition() holds, checking every millisecond; false if it
// still does not after `limit`.
template <typename Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kvextest

#endif
