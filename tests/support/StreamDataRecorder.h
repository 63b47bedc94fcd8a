// Application side of live views for tests: a recorder per view that keeps
// every stream-data delivery, plus helpers to wait for what another thread
// (the stand-in's, the adapter's worker) does.
#ifndef KVEX_TESTS_STREAM_DATA_RECORDER_H
#define KVEX_TESTS_STREAM_DATA_RECORDER_H

#include <chrono>
#include <cstdint>
#include <cstring>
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

// The channel in the request block of the nth ONVIF_SDK_StartRealPlay call.
inline int32_t startChannel(int32_t nth) {
    const std::vector<uint8_t> block = blockOf(ONVIF_STUB_OP_START_REAL_PLAY, nth, 0);
    int32_t channel = 0;
    if (block.size() >= sizeof channel)
        std::memcpy(&channel, block.data(), sizeof channel);
    return channel;
}

// The stream handle the nth ONVIF_SDK_StartRealPlay call answered.
inline uint32_t startResult(int32_t nth) {
    OnvifStubCall call{};
    OnvifStub_GetCall(OnvifStub_FindCall(ONVIF_STUB_OP_START_REAL_PLAY, nth), &call);
    return static_cast<uint32_t>(call.result);
}

// Whether the stand-in was asked to stop this stream handle.
inline bool stopCalledFor(uint32_t streamHandle) {
    for (const OnvifStubCall &call : callsOf(ONVIF_STUB_OP_STOP_REAL_PLAY)) {
        if (static_cast<uint32_t>(call.args[0]) == streamHandle)
            return true;
    }
    return false;
}

}  // namespace kvextest

#endif
