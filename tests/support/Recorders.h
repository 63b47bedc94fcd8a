// Application-side callbacks for tests: each recorder registers a callee-
// cleans function and keeps every call it receives.
#ifndef KVEX_TESTS_RECORDERS_H
#define KVEX_TESTS_RECORDERS_H

#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "AdapterTest.h"

namespace kvextest {

struct AlarmCall {
    int32_t login;
    int32_t code;
    // Held by value, so a record stays valid after the callback's states pointer is gone.
    std::array<uint8_t, 32> states;
    int32_t length;
    uintptr_t user;
};

// Alarm states as 32 bytes with the listed channels set to 1.
inline std::array<uint8_t, 32> statesWith(std::initializer_list<int> channels) {
    std::array<uint8_t, 32> states{};
    // Channels are zero-based and must lie in 0 to 31, as the index is not checked; {0, 3} sets
    // the first and fourth bytes, and a repeated channel changes nothing.
    for (int c : channels)
        states[static_cast<size_t>(c)] = 1;
    return states;
}

// Nothing here unregisters the callback on destruction, so a recorder must outlive the last call
// that can reach it.
class AlarmRecorder {
public:
    // Being static, it has no object of its own and finds the recorder through user, which must be
    // the address given in registerSelf().
    static void KVEX_STDCALL callback(int32_t login, int32_t code, const uint8_t *states,
                                      int32_t length, uintptr_t user) {
        auto *self = reinterpret_cast<AlarmRecorder *>(user);
        AlarmCall call{login, code, {}, length, user};
        // Copies 32 bytes whatever length says, so a non-null states must point to at least that
        // many; with null the record keeps all zeros.
        if (states != nullptr)
            std::memcpy(call.states.data(), states, call.states.size());
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->calls_.push_back(call);
    }
    void registerSelf() {
        Kvex_SetMessageCallback(KVEX_MSG_ALARM, asMessageCallback(&callback),
                                reinterpret_cast<uintptr_t>(this));
    }
    // Returns a copy made under the lock, so a test can walk it while callbacks on other threads
    // still append.
    std::vector<AlarmCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<AlarmCall> calls_;
};

struct DisconnectCall {
    uintptr_t first, second, third, user;
};

// Works as AlarmRecorder does, with the same lifetime rule, but keeps the arguments as raw
// pointer-sized values.
class DisconnectRecorder {
public:
    static void KVEX_STDCALL callback(uintptr_t first, uintptr_t second, uintptr_t third,
                                      uintptr_t user) {
        auto *self = reinterpret_cast<DisconnectRecorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->calls_.push_back(DisconnectCall{first, second, third, user});
    }
    void registerSelf() {
        // The type of callback selects the asMessageCallback overload, so its signature must match
        // KvexDisconnectCallback exactly.
        Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, asMessageCallback(&callback),
                                reinterpret_cast<uintptr_t>(this));
    }
    std::vector<DisconnectCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<DisconnectCall> calls_;
};

struct StreamExceptionCall {
    int32_t playHandle, reason;
    uintptr_t user;
};

// GuardedAdapterTest holds one as a member and shuts the library down in TearDown, before the
// member is destroyed.
class StreamExceptionRecorder {
public:
    static void KVEX_STDCALL callback(int32_t playHandle, int32_t reason, uintptr_t user) {
        auto *self = reinterpret_cast<StreamExceptionRecorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->calls_.push_back(StreamExceptionCall{playHandle, reason, user});
    }
    void registerSelf() {
        Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, asMessageCallback(&callback),
                                reinterpret_cast<uintptr_t>(this));
    }
    std::vector<StreamExceptionCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<StreamExceptionCall> calls_;
};

}  // namespace kvextest

#endif
