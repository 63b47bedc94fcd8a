// Fixture for the stand-in's virtual camera network, driven through the
// ONVIF_SDK_ operations as the adapter drives them. It never calls
// OnvifStandIn_Reset (which would end network mode for the process): each test
// writes a network configuration, powers the network on with ONVIF_SDK_Init
// and off with ONVIF_SDK_UnInit.
#ifndef KVEX_TESTS_NETWORK_FIXTURE_H
#define KVEX_TESTS_NETWORK_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OnvifSDK.h"
#include "OnvifStandIn.h"
#include "OnvifStandInFrame.h"

namespace kvexnet {

using Clock = std::chrono::steady_clock;

// Generous: these bound waits for things that take milliseconds.
constexpr auto kPatience = std::chrono::seconds(10);

struct Frame {
    uint32_t stream;
    OnvifStandInFrame header;
    uintptr_t length;
    bool payloadOk;  // every payload byte is the sequence's low byte
    bool uniform;    // every byte of the delivery equals its first (a bare payload)
    uint8_t first;   // the delivery's first byte
};

struct Notice {
    uintptr_t login, code, port;
};

struct Event {
    int32_t login;
    ONVIF_SDK_EventInfo info;
};

struct Break {
    uint32_t stream;
    int32_t reason;
};

// Everything the network's threads hand to the registered handlers.
class Recorder {
public:
    template <typename T>
    void add(std::vector<T> Recorder::*list, const T &item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (this->*list).push_back(item);
            ++calls_;
        }
        changed_.notify_all();
    }
    // Waits until done() holds (under the recorder's lock); false on time-out.
    bool waitFor(const std::function<bool(const Recorder &)> &done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return done(*this); });
    }
    template <typename T>
    std::vector<T> copy(std::vector<T> Recorder::*list) {
        std::lock_guard<std::mutex> lock(mutex_);
        return this->*list;
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t framesOf(uint32_t stream) const {
        size_t n = 0;
        for (const Frame &frame : frames)
            n += frame.stream == stream ? 1 : 0;
        return n;
    }

    std::vector<Frame> frames;
    std::vector<Notice> notices;
    std::vector<Event> events;
    std::vector<Break> breaks;

private:
    std::mutex mutex_;  // guards the four lists and calls_
    std::condition_variable changed_;
    size_t calls_ = 0;
};

inline Recorder *&recorder() {
    static Recorder *current = nullptr;
    return current;
}

int32_t KVEX_STDCALL onStreamData(uint32_t stream, int32_t, uintptr_t data, uintptr_t length,
                                  void *user);
int32_t KVEX_STDCALL onBreak(uint32_t stream, int32_t reason, void *user);
void KVEX_STDCALL onNotice(uintptr_t login, uintptr_t code, uintptr_t port, void *user);
int32_t KVEX_STDCALL onEvent(int32_t login, const ONVIF_SDK_EventInfo *event, void *user);

inline void setEnvironment(const char *name, const std::string &value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

class NetworkTest : public ::testing::Test {
protected:
    // Powers the network on with this configuration and registers the
    // handlers in the order the adapter does.
    void powerOn(const std::string &config) {
        writeConfig(config);
        recorder() = &record;
        ASSERT_EQ(ONVIF_SDK_Init(), 1);
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onBreak), &record);
        ONVIF_SDK_SetEventCB(&onEvent, &record);
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onNotice), &record);
        powered = true;
    }
    // Writes the configuration file and points ONVIF_STANDIN_CONFIG at it.
    void writeConfig(const std::string &config) {
        const std::string path = ::testing::TempDir() + "kvex-network-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".conf";
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(config.c_str(), file);
        std::fclose(file);
        setEnvironment("ONVIF_STANDIN_CONFIG", path);
    }
    void TearDown() override {
        if (powered)
            ONVIF_SDK_UnInit();
        EXPECT_EQ(OnvifStandIn_StackFaults(), 0);
    }

    int32_t login(const char *address, uintptr_t port, const char *user, const char *password) {
        uintptr_t parameter = 0;  // the pointer-sized value the journal copies
        return ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(address), port,
                               reinterpret_cast<uintptr_t>(user),
                               reinterpret_cast<uintptr_t>(password), 0, 0, &parameter);
    }
    uint32_t open(int32_t loginHandle, int32_t channel, int32_t streamIndex = 0) {
        ONVIF_SDK_PlayRequest request{};
        request.channel = channel;
        request.streamIndex = streamIndex;
        return ONVIF_SDK_StartRealPlay(loginHandle, &request, &onStreamData, &record);
    }
    bool waitForFrames(uint32_t stream, size_t count) {
        return record.waitFor([&](const Recorder &r) { return r.framesOf(stream) >= count; });
    }

    Recorder record;
    bool powered = false;
};

}  // namespace kvexnet

#endif
