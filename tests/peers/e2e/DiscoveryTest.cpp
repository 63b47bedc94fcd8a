// ONVIF_SDK_SearchDevice against the emulator's WS-Discovery answers, only
// inside a network namespace whose one interface is the loopback with
// multicast routed to it (in-loopback-namespace.sh --multicast makes it;
// the test refuses to run anywhere else, so no probe reaches a real
// network).
#include <gtest/gtest.h>

#include <QNetworkInterface>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "AnswerFlood.h"
#include "Collector.h"
#include "Emulator.h"
#include "OnvifSDK.h"

namespace {

bool onlyLoopback() {
    const auto all = QNetworkInterface::allInterfaces();
    return all.size() == 1 && (all[0].flags() & QNetworkInterface::IsLoopBack);
}

struct Found {
    std::string address, name;
    int port;
    int32_t kind;
    bool operator<(const Found &o) const { return address < o.address; }
    bool operator==(const Found &o) const {
        return address == o.address && name == o.name && port == o.port && kind == o.kind;
    }
};

std::vector<Found> search(int32_t maxRecords, int32_t searchMs, int32_t *count, int64_t *tookMs) {
    std::vector<ONVIF_SDK_DeviceInfo> records(100);
    *count = -2;
    const int64_t started = peers::nowMs();
    ONVIF_SDK_SearchDevice(records.data(), maxRecords, count, searchMs);
    *tookMs = peers::nowMs() - started;
    std::vector<Found> found;
    for (int32_t i = 0; i < std::min(*count, maxRecords); ++i)
        found.push_back({records[i].firstText, records[i].secondText, records[i].numericValue, records[i].deviceKind});
    std::sort(found.begin(), found.end());
    return found;
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onlyLoopback())
            GTEST_SKIP() << "not inside a loopback-only network namespace: no probe is sent";
        ONVIF_SDK_Init();
    }
    void TearDown() override { ONVIF_SDK_UnInit(); }
};

TEST_F(Discovery, FindsEachCameraOnceWithAddressPortAndName) {
    peers::Emulator emulator({"address=127.0.0.91 name=Lobby port=8080 channels=1 motion_period_ms=-1",
                              "address=127.0.0.92 name=Dock port=8081 channels=1 motion_period_ms=-1",
                              "address=127.0.0.93 name=Yard port=8082 channels=1 motion_period_ms=-1"},
                             {"--discovery"});
    ASSERT_TRUE(emulator.ready());
    int32_t count = 0;
    int64_t took = 0;
    const std::vector<Found> expected = {
        {"127.0.0.91", "Lobby", 8080, 0}, {"127.0.0.92", "Dock", 8081, 0}, {"127.0.0.93", "Yard", 8082, 0}};
    EXPECT_EQ(search(100, 1000, &count, &took), expected);
    EXPECT_EQ(count, 3);
    // The search lasts the time asked for, not more.
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 2500);

    // No more records than asked for.
    EXPECT_EQ(search(2, 500, &count, &took).size(), 2u);
    EXPECT_EQ(count, 2);

    // A camera that is away does not answer.
    ASSERT_TRUE(emulator.post("/reboot?camera=2&seconds=5"));
    ASSERT_TRUE(peers::waitFor(3000, [&] { return emulator.state("2")["away"] == "1"; }));
    const std::vector<Found> two = {{"127.0.0.91", "Lobby", 8080, 0}, {"127.0.0.93", "Yard", 8082, 0}};
    EXPECT_EQ(search(100, 500, &count, &took), two);
}

TEST_F(Discovery, NobodyAnsweringIsZeroDevicesNotAFailure) {
    int32_t count = 0;
    int64_t took = 0;
    EXPECT_TRUE(search(100, 300, &count, &took).empty());
    EXPECT_EQ(count, 0);
}

// A peer on the discovery group that answers the Probe for two cameras and
// then floods the searcher with answers to another search as fast as it
// can, for longer than the search lasts: the search still ends at its time
// (a margin measured with a steady clock, from the call to its return) and
// has the two cameras.
TEST_F(Discovery, AFloodOfAnswersEndsNoLaterThanTheSearchTime) {
    testflood::AnswerFlood flood(testflood::Flood::OtherSearch,
                                 {{"127.0.0.97", "Porch", 8080}, {"127.0.0.98", "Shed", 8081}},
                                 testflood::AnswerFlood::Socket::DiscoveryGroup, 6000);
    ASSERT_TRUE(flood.ready());
    constexpr int32_t kSearchMs = 800;
    int32_t count = 0;
    int64_t took = 0;
    const std::vector<Found> found = search(100, kSearchMs, &count, &took);
    flood.stop();
    ASSERT_TRUE(flood.probed());
    EXPECT_GT(flood.sent(), 1000) << "no flood";
    EXPECT_EQ(found, (std::vector<Found>{{"127.0.0.97", "Porch", 8080, 0}, {"127.0.0.98", "Shed", 8081, 0}}));
    EXPECT_GE(took, kSearchMs - 1);
    EXPECT_LE(took, kSearchMs + testflood::searchMarginMs()) << flood.sent() << " datagrams sent";
}

}  // namespace
