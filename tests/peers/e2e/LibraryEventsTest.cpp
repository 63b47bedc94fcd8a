// The open library's PullPoint subscription against the emulator with its
// times shortened: renewed before it ends (and never lapsing), a pull cut
// short by logout, events delivered on the subscription's thread, and a
// camera that refuses event requests without a wsa:MessageID.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Collector.h"
#include "Emulator.h"
#include "LibraryHarness.h"
#include "support/Settings.h"

namespace {

struct Events {
    std::mutex mutex;  // guards seen
    std::vector<ONVIF_SDK_EventInfo> seen;
    bool has(int32_t channel, int32_t kind, int32_t state) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &e : seen)
            if (e.channel == channel && e.kind == kind && e.state == state)
                return true;
        return false;
    }
};

int32_t KVEX_STDCALL onEvent(int32_t, const ONVIF_SDK_EventInfo *event, void *user) {
    auto *events = static_cast<Events *>(user);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->seen.push_back(*event);
    return 0;
}

TEST(LibraryEvents, RenewedBeforeItEndsAndUnsubscribedAtLogout) {
    peers::Emulator emulator({"address=127.0.0.81 name=Renew port=8080 channels=1 motion_period_ms=-1"});
    ASSERT_TRUE(emulator.ready());
    // Renewed at half the term: 4 s of margin, so that a loaded machine
    // (a 2-core CI run) that stalls the library or the emulator for a
    // second or two does not let the subscription lapse.
    onvifopen::settings().eventTerminationS = 8;
    onvifopen::settings().eventPullMs = 1000;
    {
        peers::Harness harness;
        Events events;
        ONVIF_SDK_SetEventCB(&onEvent, &events);
        const int32_t login = harness.login("127.0.0.81", 8080);
        ASSERT_NE(login, 0);
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
        auto number = [&](const char *key) { return emulator.number("1", std::string("events.") + key); };
        ASSERT_TRUE(peers::waitFor(5000, [&] { return number("subscriptions") == 1; }));
        // Two terminations long: renewed each half, never created again.
        std::this_thread::sleep_for(std::chrono::seconds(16));
        EXPECT_GE(number("renewed"), 3);
        EXPECT_EQ(number("created"), 1);
        EXPECT_EQ(number("subscriptions"), 1);
        ASSERT_TRUE(emulator.post("/event?camera=1&topic=motion&channel=0&state=1"));
        EXPECT_TRUE(peers::waitFor(3000, [&] { return events.has(0, 4, 0); }));
        // Logout ends the long poll at once and unsubscribes.
        const int64_t started = peers::nowMs();
        EXPECT_EQ(ONVIF_SDK_Logout(login), 1);
        EXPECT_LT(peers::nowMs() - started, 900);
        // Sent before Logout returned; a loaded emulator may take it in late.
        EXPECT_TRUE(peers::waitFor(3000, [&] { return number("unsubscribed") == 1; }));
        EXPECT_EQ(number("subscriptions"), 0);
    }
    onvifopen::settings().eventTerminationS = 60;
    onvifopen::settings().eventPullMs = 10000;
}

// A logout while a Renew goes unanswered cuts the Renew short and still
// unsubscribes: the subscription stays the device's until it ends otherwise.
TEST(LibraryEvents, ALogoutDuringAnUnansweredRenewStillUnsubscribes) {
    peers::Emulator emulator(
        {"address=127.0.0.82 name=SilentRenew port=8080 channels=1 motion_period_ms=-1 misbehave=Renew:silent"});
    ASSERT_TRUE(emulator.ready());
    onvifopen::settings().eventTerminationS = 4;  // renewed after about 2 s
    onvifopen::settings().eventPullMs = 500;
    {
        peers::Harness harness;
        const int32_t login = harness.login("127.0.0.82", 8080);
        ASSERT_NE(login, 0);
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
        auto number = [&](const std::string &key) { return emulator.number("1", key); };
        ASSERT_TRUE(peers::waitFor(5000, [&] { return number("events.subscriptions") == 1; }));
        ASSERT_TRUE(peers::waitFor(6000, [&] { return number("requests.Renew!silent") >= 1; }));
        EXPECT_EQ(ONVIF_SDK_Logout(login), 1);
        EXPECT_TRUE(peers::waitFor(3000, [&] { return number("events.unsubscribed") == 1; }));
        EXPECT_EQ(number("events.subscriptions"), 0);
    }
    onvifopen::settings().eventTerminationS = 60;
    onvifopen::settings().eventPullMs = 10000;
}

// A camera that holds WS-Addressing to the letter (strict_addressing=1):
// events come past a renew, and when the camera refuses the Renew the old
// subscription is ended before the next, so that just one is live on the
// camera before the logout (and none after).
TEST(LibraryEvents, AStrictCameraKeepsOneSubscriptionPastARenew) {
    struct Case {
        const char *name;
        const char *address;
        bool renewRefused;
    };
    const Case cases[] = {
        {"renewed", "127.0.0.83", false},
        {"renew refused", "127.0.0.84", true},
    };
    // Renewed at half the term (4 s in); a refused one is followed by a new
    // subscription 200 ms later, while the old one has 4 s left to live.
    onvifopen::settings().eventTerminationS = 8;
    onvifopen::settings().eventPullMs = 1000;
    onvifopen::settings().eventRetryMs = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peers::Emulator emulator({std::string("address=") + c.address +
                                  " port=8080 channels=1 motion_period_ms=-1 strict_addressing=1" +
                                  (c.renewRefused ? " misbehave=Renew:fault" : "")});
        ASSERT_TRUE(emulator.ready());
        peers::Harness harness;
        Events events;
        ONVIF_SDK_SetEventCB(&onEvent, &events);
        const int32_t login = harness.login(c.address, 8080);
        ASSERT_NE(login, 0);
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
        auto number = [&](const std::string &key) { return emulator.number("1", key); };
        ASSERT_TRUE(peers::waitFor(5000, [&] { return number("events.subscriptions") == 1; }));
        if (c.renewRefused) {
            ASSERT_TRUE(peers::waitFor(9000, [&] { return number("events.created") >= 2; }));
            EXPECT_GE(number("requests.Renew!fault"), 1);
        } else {
            ASSERT_TRUE(peers::waitFor(9000, [&] { return number("events.renewed") >= 1; }));
            EXPECT_EQ(number("events.created"), 1);
        }
        ASSERT_TRUE(emulator.post("/event?camera=1&topic=motion&channel=0&state=1"));
        EXPECT_TRUE(peers::waitFor(3000, [&] { return events.has(0, 4, 0); }));
        for (const char *operation : {"CreatePullPointSubscription", "PullMessages", "Renew", "Unsubscribe"})
            EXPECT_EQ(emulator.state("1").count(std::string("requests.") + operation + "!no-message-id"), 0u)
                << operation;
        EXPECT_EQ(number("events.subscriptions"), 1);
        EXPECT_EQ(ONVIF_SDK_Logout(login), 1);
        EXPECT_TRUE(peers::waitFor(3000, [&] { return number("events.subscriptions") == 0; }));
    }
    const onvifopen::Settings defaults;
    onvifopen::settings().eventTerminationS = defaults.eventTerminationS.load();
    onvifopen::settings().eventPullMs = defaults.eventPullMs.load();
    onvifopen::settings().eventRetryMs = defaults.eventRetryMs.load();
}

}  // namespace
