// The adapter's exports driven through the open OnvifSDK against the ONVIF
// emulator over real SOAP and RTSP: logins, live views on every channel
// with their frames decoded back, PTZ moving the emulator's heads, time
// synchronisation setting its clock, a camera reboot that breaks the
// streams (reason 7) and the adapter's worker reopening them, and the
// camera's events raising and clearing the application's alarms.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AccessUnits.h"
#include "Collector.h"
#include "Emulator.h"
#include "FrameChecks.h"
#include "KvexOnvif.h"
#include "OnvifValues.h"

namespace {

using peers::Codec;
using peers::Collector;
using peers::Emulator;
using peers::waitFor;

struct Cam {
    const char *index;
    const char *address;
    int port;
    int channels;
};
const Cam kTwo{"1", "127.0.0.61", 8080, 2};
const Cam kSkewed{"2", "127.0.0.62", 8081, 1};
const Cam kReboot{"3", "127.0.0.63", 8080, 2};
const Cam kEvents{"4", "127.0.0.64", 8080, 2};

std::unique_ptr<Emulator> gEmulator;

void KVEX_STDCALL onData(int32_t, int32_t, uintptr_t data, uintptr_t length, uintptr_t user) {
    reinterpret_cast<Collector *>(user)->add(reinterpret_cast<const void *>(data), length);
}

struct Notices {
    std::mutex mutex;  // guards the two vectors
    std::vector<std::vector<uintptr_t>> connection;
    std::vector<std::pair<int32_t, int32_t>> exceptions;
};

void KVEX_STDCALL onConnection(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t user) {
    auto *n = reinterpret_cast<Notices *>(user);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->connection.push_back({first, second, third});
}

void KVEX_STDCALL onException(int32_t play, int32_t reason, uintptr_t user) {
    auto *n = reinterpret_cast<Notices *>(user);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->exceptions.emplace_back(play, reason);
}

int32_t login(const char *address, int port, const char *user = "admin",
              const char *password = "admin") {
    LoginOutputRecord record{};
    return Kvex_LoginDevice(reinterpret_cast<uintptr_t>(address), static_cast<uintptr_t>(port),
                            reinterpret_cast<uintptr_t>(user), reinterpret_cast<uintptr_t>(password),
                            &record, 0);
}

class AdapterEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gEmulator.reset(new Emulator({
            "address=127.0.0.61 name=Two port=8080 channels=2",
            "address=127.0.0.62 name=Skewed port=8081 channels=1 clock_offset_s=3612 "
            "rtsp_auth=digest",
            "address=127.0.0.63 name=Reboot port=8080 channels=2",
            "address=127.0.0.64 name=Events port=8080 channels=2 motion_period_ms=-1",
        }));
    }
    static void TearDownTestSuite() { gEmulator.reset(); }

    void SetUp() override {
        ASSERT_TRUE(gEmulator && gEmulator->ready()) << "the emulator did not start";
        // Through the open library, not the stand-in (whose control
        // interface would be loaded beside the adapter).
        ASSERT_EQ(dlsym(RTLD_DEFAULT, "OnvifStandIn_Reset"), nullptr)
            << "the stand-in OnvifSDK is loaded; LD_LIBRARY_PATH must name the open one";
        ASSERT_TRUE(Kvex_InitSDK(0));
    }
    void TearDown() override { Kvex_UnInitSDK(); }

    Emulator &emulator() { return *gEmulator; }
};

TEST_F(AdapterEndToEnd, LoginsSucceedOnlyWithRightCredentialsAndReachableCameras) {
    struct Case {
        const char *what;
        const char *address;
        int port;
        const char *user;
        const char *password;
        bool ok;
    };
    const Case cases[] = {
        {"right credentials", kTwo.address, kTwo.port, "admin", "admin", true},
        {"camera clock an hour ahead", kSkewed.address, kSkewed.port, "admin", "admin", true},
        {"wrong password", kTwo.address, kTwo.port, "admin", "wrong", false},
        {"wrong user", kTwo.address, kTwo.port, "operator", "admin", false},
        {"nobody on that port", kTwo.address, 8099, "admin", "admin", false},
        {"nobody at that address", "127.0.0.69", 8080, "admin", "admin", false},
        {"empty address", "", 8080, "admin", "admin", false},
    };
    for (const Case &c : cases) {
        const double rejectedBefore = emulator().number(kTwo.index, "auth_rejected");
        LoginOutputRecord record{};
        const int32_t handle =
            Kvex_LoginDevice(reinterpret_cast<uintptr_t>(c.address), static_cast<uintptr_t>(c.port),
                             reinterpret_cast<uintptr_t>(c.user),
                             reinterpret_cast<uintptr_t>(c.password), &record, 0);
        EXPECT_EQ(handle != 0, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(record.first, 1) << c.what;
            EXPECT_EQ(record.second, 2) << c.what;
            EXPECT_EQ(Kvex_Logout(handle), 1) << c.what;
        }
        if (std::string(c.what).rfind("wrong", 0) == 0) {
            EXPECT_GT(emulator().number(kTwo.index, "auth_rejected"), rejectedBefore)
                << c.what << ": the camera refused no token";
        }
    }
}

TEST_F(AdapterEndToEnd, LiveViewOnEveryChannelDeliversWholeDecodableFrames) {
    struct View {
        const Cam *cam;
        int channel;
        int streamType;  // 1 main, 2 sub
        Collector frames;
        int32_t play = 0;
    };
    std::vector<std::unique_ptr<View>> views;
    for (const Cam *cam : {&kTwo, &kSkewed})
        for (int channel = 0; channel < cam->channels; ++channel)
            for (int streamType : {1, 2}) {
                views.emplace_back(new View{cam, channel, streamType, {}, 0});
            }
    const int32_t logins[] = {login(kTwo.address, kTwo.port), login(kSkewed.address, kSkewed.port)};
    ASSERT_NE(logins[0], 0);
    ASSERT_NE(logins[1], 0);
    for (auto &v : views) {
        v->play = Kvex_StartRealPlay(logins[v->cam == &kTwo ? 0 : 1], v->channel, v->streamType, 0,
                                     &onData, reinterpret_cast<uintptr_t>(&v->frames), 0);
        ASSERT_NE(v->play, 0) << v->cam->address << " channel " << v->channel;
    }
    EXPECT_TRUE(waitFor(8000, [&] {
        for (auto &v : views)
            if (v->frames.count() < 60)
                return false;
        return true;
    })) << "every view gets 60 frames";
    for (auto &v : views)
        EXPECT_EQ(Kvex_StopRealPlay(v->play, 0, 0), 1);
    for (auto &v : views) {
        const std::string stream = std::to_string(v->channel) + (v->streamType == 1 ? "/main" : "/sub");
        const auto served = emulator().state(v->cam->index);
        const int width = std::atoi(served.at("streams." + stream + ".width").c_str());
        const int height = std::atoi(served.at("streams." + stream + ".height").c_str());
        // Nothing arrives once the view is stopped.
        const size_t stopped = v->frames.count();
        peers::expectWholeFrames(v->frames.deliveries(), Codec::H264, width, height,
                          std::string(v->cam->address) + " " + stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(v->frames.count(), stopped) << "deliveries after Kvex_StopRealPlay";
    }
}

TEST_F(AdapterEndToEnd, PtzCommandsMoveTheCamerasHead) {
    const int32_t handle = login(kTwo.address, kTwo.port);
    ASSERT_NE(handle, 0);
    auto head = [&](int channel, const char *axis) {
        return emulator().number(kTwo.index, "ptz." + std::to_string(channel) + "." + axis);
    };
    auto send = [&](int channel, int command, int32_t p1, int32_t p2) {
        PtzCtrlParam param{};
        param.param1 = p1;
        param.param2 = p2;
        return Kvex_SendPtzCtrl(handle, channel, command, &param, 0, 0, 0);
    };
    struct Move {
        int command;
        const char *axis;
        double sign;
    };
    // Interface codes: 0 up, 1 down, 2 left, 3 right, 4 zoom in, 5 zoom out; 15 stops.
    const Move moves[] = {{3, "pan", +1}, {2, "pan", -1}, {0, "tilt", +1},
                          {1, "tilt", -1}, {4, "zoom", +1}, {5, "zoom", -1}};
    for (const Move &m : moves) {
        const double before = head(1, m.axis);
        const double otherBefore = head(0, m.axis);
        ASSERT_TRUE(send(1, m.command, 0, 40)) << m.command;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(send(1, 15, 0, 0)) << "stop after " << m.command;
        const double after = head(1, m.axis);
        EXPECT_GT((after - before) * m.sign, 0.02) << "command " << m.command << " on " << m.axis;
        EXPECT_EQ(emulator().number(kTwo.index, "ptz.1.moving"), 0) << "still moving after stop";
        EXPECT_EQ(head(0, m.axis), otherBefore) << "channel 0's head moved";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(head(1, m.axis), after) << "moved on after stop";
    }

    // A preset keeps the position; going home and back to it.
    ASSERT_TRUE(send(0, 3, 0, 64));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(send(0, 15, 0, 0));
    const double stored = head(0, "pan");
    ASSERT_GT(stored, 0.05);
    ASSERT_TRUE(send(0, 37, 7, 0)) << "set preset 7";
    ASSERT_TRUE(send(0, 67, 0, 0)) << "home";
    EXPECT_EQ(head(0, "pan"), 0.0);
    ASSERT_TRUE(send(0, 39, 7, 0)) << "go to preset 7";
    EXPECT_DOUBLE_EQ(head(0, "pan"), stored);
    ASSERT_TRUE(send(0, 38, 7, 0)) << "remove preset 7";
    EXPECT_FALSE(send(0, 39, 7, 0)) << "a removed preset cannot be gone to";
    // Codes the device does not offer (auto scan, focus) fail.
    EXPECT_FALSE(send(0, 11, 0, 0));
    EXPECT_FALSE(send(0, 6, 0, 0));
}

TEST_F(AdapterEndToEnd, TimeSyncSetsTheCamerasClockAndKeepsItsTimeZone) {
    ASSERT_TRUE(emulator().post(std::string("/clock?camera=") + kSkewed.index + "&offset=3612"));
    const auto before = emulator().state(kSkewed.index);
    const int32_t handle = login(kSkewed.address, kSkewed.port);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(Kvex_SynDeviceTime(handle));
    const auto after = emulator().state(kSkewed.index);
    const double offset = std::strtod(after.at("clock.offset_s").c_str(), nullptr);
    // Whole seconds are written: the clock may end up to a second behind.
    EXPECT_GT(offset, -1.5);
    EXPECT_LT(offset, 1.0);
    EXPECT_EQ(std::atoi(after.at("clock.sets").c_str()), std::atoi(before.at("clock.sets").c_str()) + 1);
    EXPECT_EQ(after.at("clock.tz"), before.at("clock.tz"));
    EXPECT_EQ(after.at("clock.dst"), before.at("clock.dst"));
    EXPECT_EQ(after.at("clock.type"), "Manual");
}

TEST_F(AdapterEndToEnd, RebootBreaksTheStreamsAndTheWorkerBringsThemBack) {
    Notices notices;
    Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, reinterpret_cast<KvexMessageCallback>(&onConnection),
                            reinterpret_cast<uintptr_t>(&notices));
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                            reinterpret_cast<KvexMessageCallback>(&onException),
                            reinterpret_cast<uintptr_t>(&notices));
    const int32_t handle = login(kReboot.address, kReboot.port);
    ASSERT_NE(handle, 0);
    Collector frames[2];
    int32_t plays[2];
    for (int c = 0; c < 2; ++c) {
        plays[c] = Kvex_StartRealPlay(handle, c, 1, 0, &onData, reinterpret_cast<uintptr_t>(&frames[c]), 0);
        ASSERT_NE(plays[c], 0);
    }
    ASSERT_TRUE(waitFor(5000, [&] { return frames[0].count() > 25 && frames[1].count() > 25; }));
    const double sessionsBefore = emulator().number(kReboot.index, "rtsp_sessions");
    ASSERT_TRUE(emulator().post(std::string("/reboot?camera=") + kReboot.index + "&seconds=8"));
    const int64_t rebootAt = peers::nowMs();

    // The streams stop; the connection watch reports the camera lost, then back.
    auto notice = [&](uintptr_t state) {
        std::lock_guard<std::mutex> lock(notices.mutex);
        for (const auto &n : notices.connection)
            if (n[0] == static_cast<uintptr_t>(static_cast<uint32_t>(handle)) && n[1] == state &&
                n[2] == static_cast<uintptr_t>(kReboot.port))
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(15000, [&] { return notice(0); })) << "no (login, 0, port) notice";
    size_t atBreak[2] = {frames[0].count(), frames[1].count()};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(frames[0].count(), atBreak[0]) << "frames while the camera is away";
    EXPECT_TRUE(waitFor(30000, [&] {
        return frames[0].count() > atBreak[0] + 25 && frames[1].count() > atBreak[1] + 25;
    })) << "the views did not come back";
    EXPECT_TRUE(waitFor(10000, [&] { return notice(1); })) << "no (login, 1, port) notice";
    EXPECT_GE(emulator().number(kReboot.index, "rtsp_sessions"), sessionsBefore + 2);
    for (int c = 0; c < 2; ++c) {
        // The reopened stream's frames are whole too.
        const auto all = frames[c].deliveries();
        const auto times = frames[c].times();
        std::vector<peers::Bytes> after;
        for (size_t i = 0; i < all.size(); ++i)
            if (times[i] > rebootAt + 8000)
                after.push_back(all[i]);
        peers::expectWholeFrames(after, Codec::H264, 640, 360, "after the reboot, channel " + std::to_string(c));
        EXPECT_EQ(Kvex_StopRealPlay(plays[c], 0, 0), 1);
    }
    std::lock_guard<std::mutex> lock(notices.mutex);
    for (const auto &e : notices.exceptions)
        EXPECT_NE(e.second, ONVIF_SDK_REASON_REOPEN) << "reason 7 reached the application for play " << e.first;
}

struct Alarms {
    std::mutex mutex;  // guards reports
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> reports;  // code, 32 states
    // Whether some report since `from` has this code and this state at channel.
    bool seen(size_t from, int32_t code, int channel, uint8_t state) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = from; i < reports.size(); ++i)
            if (reports[i].first == code && reports[i].second[static_cast<size_t>(channel)] == state)
                return true;
        return false;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports.size();
    }
};

void KVEX_STDCALL onAlarm(int32_t, int32_t code, const uint8_t *states, int32_t length, uintptr_t user) {
    auto *a = reinterpret_cast<Alarms *>(user);
    std::lock_guard<std::mutex> lock(a->mutex);
    a->reports.emplace_back(code, std::vector<uint8_t>(states, states + length));
}

TEST_F(AdapterEndToEnd, CameraEventsRaiseAndClearAlarmsAndComeBackAfterAReboot) {
    Alarms alarms;
    Kvex_SetMessageCallback(KVEX_MSG_ALARM, reinterpret_cast<KvexMessageCallback>(&onAlarm),
                            reinterpret_cast<uintptr_t>(&alarms));
    const int32_t handle = login(kEvents.address, kEvents.port);
    ASSERT_NE(handle, 0);
    auto events = [&](const char *key) { return emulator().number(kEvents.index, std::string("events.") + key); };
    ASSERT_TRUE(waitFor(10000, [&] { return events("subscriptions") == 1; })) << "no PullPoint subscription";
    const double created = events("created");
    struct Row {
        const char *topic;
        int channel;
        int32_t code;  // the alarm code the adapter reports for the topic's kind
    };
    const Row rows[] = {{"motion", 1, 1}, {"motion", 0, 1}, {"input", 0, 3}, {"videoloss", 1, 2}, {"tamper", 0, 5}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.topic);
        for (int state : {1, 0}) {
            const size_t from = alarms.count();
            ASSERT_TRUE(emulator().post(std::string("/event?camera=") + kEvents.index + "&topic=" + r.topic +
                                        "&channel=" + std::to_string(r.channel) + "&state=" + std::to_string(state)));
            EXPECT_TRUE(waitFor(5000, [&] { return alarms.seen(from, r.code, r.channel, static_cast<uint8_t>(state)); }))
                << "state " << state << " did not reach the application";
        }
    }
    // A reboot ends the camera's subscriptions; the library subscribes again
    // by itself and the alarms work as before.
    ASSERT_TRUE(emulator().post(std::string("/reboot?camera=") + kEvents.index + "&seconds=3"));
    EXPECT_TRUE(waitFor(30000, [&] { return events("created") == created + 1 && events("subscriptions") == 1; }))
        << "no new subscription after the reboot";
    const size_t from = alarms.count();
    ASSERT_TRUE(emulator().post(std::string("/event?camera=") + kEvents.index + "&topic=motion&channel=1&state=1"));
    EXPECT_TRUE(waitFor(5000, [&] { return alarms.seen(from, 1, 1, 1); })) << "no alarm after the reboot";
    // Logout unsubscribes.
    const double unsubscribed = events("unsubscribed");
    EXPECT_EQ(Kvex_Logout(handle), 1);
    EXPECT_EQ(events("unsubscribed"), unsubscribed + 1);
    EXPECT_EQ(events("subscriptions"), 0);
}

}  // namespace
