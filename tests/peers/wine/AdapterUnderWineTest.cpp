// The Windows build end to end under Wine: KvexOnvif.dll through the open
// OnvifSDK.dll against the ONVIF emulator, which runs on Linux on loopback
// (run-with-emulator.py starts it and gives its READY line in
// EMULATOR_READY). Logins, live views with H.264 access units, the clock
// set, alarms from the cameras' scheduled motion, and a scheduled reboot
// that the connection notices and the alarms survive.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KvexOnvif.h"

namespace {

struct Camera {
    std::string address;
    int port = 0;
    std::string name;
};

// The cameras of the READY line: each "address", "port" and "name" field in
// order (the emulator writes them in that order a camera).
std::vector<Camera> camerasOfReadyLine() {
    const char *ready = std::getenv("EMULATOR_READY");
    std::vector<Camera> cameras;
    if (ready == nullptr)
        return cameras;
    const std::string text = ready;
    auto field = [&](size_t from, const std::string &key, size_t *end) {
        const size_t at = text.find("\"" + key + "\": ", from);
        if (at == std::string::npos)
            return std::string();
        size_t start = at + key.size() + 4;
        const bool quoted = text[start] == '"';
        if (quoted)
            ++start;
        const size_t stop = text.find_first_of(quoted ? "\"" : ",}", start);
        *end = stop;
        return text.substr(start, stop - start);
    };
    size_t at = text.find("\"cameras\"");
    while (at != std::string::npos) {
        size_t end = 0;
        Camera c;
        c.name = field(at, "name", &end);
        if (c.name.empty())
            break;
        c.address = field(end, "address", &end);
        c.port = std::atoi(field(end, "port", &end).c_str());
        cameras.push_back(c);
        at = end;
    }
    return cameras;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Pred>
bool waitFor(int ms, Pred pred) {
    for (const int64_t end = nowMs() + ms; nowMs() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

int32_t login(const Camera &c, const char *password = "admin") {
    static const char user[] = "admin";
    LoginOutputRecord record{};
    return Kvex_LoginDevice(reinterpret_cast<uintptr_t>(c.address.c_str()), static_cast<uintptr_t>(c.port),
                            reinterpret_cast<uintptr_t>(user), reinterpret_cast<uintptr_t>(password), &record, 0);
}

struct Frames {
    std::mutex mutex;  // guards the fields below
    size_t count = 0;
    size_t annexB = 0;  // deliveries that start with a 4-byte start code
};

void KVEX_STDCALL onData(int32_t, int32_t, uintptr_t data, uintptr_t length, uintptr_t user) {
    auto *f = reinterpret_cast<Frames *>(user);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::lock_guard<std::mutex> lock(f->mutex);
    ++f->count;
    if (length > 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1)
        ++f->annexB;
}

struct Notices {
    std::mutex mutex;  // guards the vectors
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> alarms;  // code, states
    std::vector<uintptr_t> connection;                              // second value: 0 lost, 1 back
};

void KVEX_STDCALL onAlarm(int32_t, int32_t code, const uint8_t *states, int32_t length, uintptr_t user) {
    auto *n = reinterpret_cast<Notices *>(user);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->alarms.emplace_back(code, std::vector<uint8_t>(states, states + length));
}

void KVEX_STDCALL onConnection(uintptr_t, uintptr_t second, uintptr_t, uintptr_t user) {
    auto *n = reinterpret_cast<Notices *>(user);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->connection.push_back(second);
}

class AdapterUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        cameras = camerasOfReadyLine();
        ASSERT_GE(cameras.size(), 2u) << "no EMULATOR_READY with two cameras";
        ASSERT_TRUE(Kvex_InitSDK(0));
        // The open library, not the stand-in (which exports its control functions).
        const HMODULE onvif = GetModuleHandleA("OnvifSDK.dll");
        ASSERT_NE(onvif, nullptr);
        ASSERT_EQ(reinterpret_cast<void *>(GetProcAddress(onvif, "OnvifStandIn_Reset")), nullptr)
            << "the stand-in OnvifSDK.dll is loaded; WINEPATH must name the open one";
    }
    void TearDown() override { Kvex_UnInitSDK(); }
    std::vector<Camera> cameras;
};

TEST_F(AdapterUnderWine, LoginsLiveViewsAndTheClock) {
    EXPECT_EQ(login(cameras[0], "wrong"), 0);
    int32_t logins[2];
    Frames frames[2];
    int32_t plays[2];
    for (int i = 0; i < 2; ++i) {
        logins[i] = login(cameras[static_cast<size_t>(i)]);
        ASSERT_NE(logins[i], 0) << cameras[static_cast<size_t>(i)].name;
        plays[i] = Kvex_StartRealPlay(logins[i], 0, 1, 0, &onData, reinterpret_cast<uintptr_t>(&frames[i]), 0);
        ASSERT_NE(plays[i], 0);
    }
    EXPECT_TRUE(waitFor(10000, [&] {
        for (Frames &f : frames) {
            std::lock_guard<std::mutex> lock(f.mutex);
            if (f.count < 50)
                return false;
        }
        return true;
    })) << "50 access units on each view";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Kvex_StopRealPlay(plays[i], 0, 0), 1);
        std::lock_guard<std::mutex> lock(frames[i].mutex);
        EXPECT_EQ(frames[i].annexB, frames[i].count) << "every access unit in Annex-B form";
        EXPECT_TRUE(Kvex_SynDeviceTime(logins[i]));
        EXPECT_EQ(Kvex_Logout(logins[i]), 1);
    }
}

TEST_F(AdapterUnderWine, AlarmsFromTheCamerasMotionAlsoAfterItsReboot) {
    // The last camera of the READY line has motion every 1.5 s and reboots
    // 20 s after the emulator started (after this test has seen motion).
    Notices notices;
    Kvex_SetMessageCallback(KVEX_MSG_ALARM, reinterpret_cast<KvexMessageCallback>(&onAlarm),
                            reinterpret_cast<uintptr_t>(&notices));
    Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, reinterpret_cast<KvexMessageCallback>(&onConnection),
                            reinterpret_cast<uintptr_t>(&notices));
    const int32_t handle = login(cameras.back());
    ASSERT_NE(handle, 0);
    auto raisedAndCleared = [&](size_t from) {
        std::lock_guard<std::mutex> lock(notices.mutex);
        bool raised = false;
        for (size_t i = from; i < notices.alarms.size(); ++i) {
            const auto &a = notices.alarms[i];
            const bool any = a.second[0] != 0 || a.second[1] != 0;
            if (a.first == 1 && any)
                raised = true;
            else if (a.first == 1 && raised && !any)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(8000, [&] { return raisedAndCleared(0); })) << "no motion raised and cleared";
    auto notice = [&](uintptr_t state) {
        std::lock_guard<std::mutex> lock(notices.mutex);
        for (uintptr_t s : notices.connection)
            if (s == state)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(30000, [&] { return notice(0); })) << "the reboot was not noticed";
    ASSERT_TRUE(waitFor(20000, [&] { return notice(1); })) << "the camera did not come back";
    size_t from = 0;
    {
        std::lock_guard<std::mutex> lock(notices.mutex);
        from = notices.alarms.size();
    }
    EXPECT_TRUE(waitFor(15000, [&] { return raisedAndCleared(from); })) << "no alarms after the reboot";
    EXPECT_EQ(Kvex_Logout(handle), 1);
}

}  // namespace
