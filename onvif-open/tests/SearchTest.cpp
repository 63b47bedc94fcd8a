// The search's loop on 127.0.0.1: its Probe goes by unicast to a test peer
// (AnswerFlood) that answers for two cameras (twice each) and then floods the searcher
// for longer than the search lasts. The search ends at its time, keeps the
// two cameras, and parses no more than its caps allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "AnswerFlood.h"
#include "discovery/SearchSession.h"
#include "support/Limits.h"

using namespace onvifopen;
using testflood::AnswerFlood;
using testflood::Flood;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

ProbeRoute routeTo(uint16_t port) { return {"test", kLoopback, kLoopback, port, false}; }

struct Outcome {
    int32_t found = 0;
    int64_t tookMs = 0;
    SearchTally tally;
    std::vector<std::string> addresses;  // of the records, in order
};

Outcome searchFor(const std::vector<ProbeRoute> &routes, int searchMs, int32_t maxRecords = 100) {
    std::vector<ONVIF_SDK_DeviceInfo> records(static_cast<size_t>(maxRecords));
    Outcome out;
    const auto started = SearchClock::now();
    const auto deadline = started + std::chrono::milliseconds(searchMs);
    out.found = runSearch(routes, records.data(), maxRecords, deadline, &out.tally);
    out.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(SearchClock::now() - started).count();
    for (int32_t i = 0; i < out.found; ++i)
        out.addresses.emplace_back(records[static_cast<size_t>(i)].firstText);
    return out;
}

}  // namespace

TEST(Search, AFloodEndsNoLaterThanTheSearchTimeAndTheAnswersBeforeItStay) {
    struct Case {
        Flood kind;
        int devicesEach;  // new devices in each flood datagram; 0: it does not name our Probe
    };
    const Case cases[] = {{Flood::Junk, 0}, {Flood::OtherSearch, 0}, {Flood::OurAnswers, 1}, {Flood::Large, 1}};
    constexpr int kSearchMs = 700;
    constexpr int kGenuine = 4;  // two cameras' answers, each sent twice
    for (const Case &c : cases) {
        SCOPED_TRACE(testflood::floodName(c.kind));
        AnswerFlood flood(c.kind, {{"127.0.0.5", "Porch", 8080}, {"127.0.0.6", "Shed", 8081}},
                          AnswerFlood::Socket::Loopback, 5000);
        ASSERT_TRUE(flood.ready());
        const Outcome out = searchFor({routeTo(flood.port())}, kSearchMs);
        flood.stop();
        ASSERT_TRUE(flood.probed());
        EXPECT_GE(out.tookMs, kSearchMs - 1);
        EXPECT_LE(out.tookMs, kSearchMs + testflood::searchMarginMs()) << flood.sent() << " datagrams sent";
        ASSERT_GE(out.found, 2);
        EXPECT_EQ(out.addresses[0], "127.0.0.5");
        EXPECT_EQ(out.addresses[1], "127.0.0.6");
        EXPECT_LE(out.tally.parsed, limits::kSearchAnswers);
        EXPECT_LE(out.tally.parsedBytes, limits::kSearchAnswerBytes);
        EXPECT_GT(out.tally.datagrams, 100) << "no flood came";
        if (c.devicesEach > 0) {
            EXPECT_GT(out.tally.overCap, 0) << "the flood did not reach the caps";
            EXPECT_EQ(out.found, std::min<int64_t>(100, 2 + (out.tally.parsed - kGenuine) * c.devicesEach));
        } else {
            EXPECT_EQ(out.tally.parsed, kGenuine) << "a datagram not naming our Probe was parsed";
            EXPECT_EQ(out.found, 2);
        }
    }
}

TEST(Search, EachInterfaceProbesOnceFromItsFirstAddressThatCanSend) {
    AnswerFlood first(Flood::Junk, {{"127.0.0.7", "Gate", 8080}}, AnswerFlood::Socket::Loopback, 0);
    AnswerFlood second(Flood::Junk, {{"127.0.0.8", "Yard", 8080}}, AnswerFlood::Socket::Loopback, 0);
    ASSERT_TRUE(first.ready() && second.ready());
    // Port 0 cannot be sent to: the interface's next route is taken, and
    // its last one is not used.
    const Outcome out = searchFor({routeTo(0), routeTo(first.port()), routeTo(second.port())}, 300);
    first.stop();
    second.stop();
    EXPECT_EQ(out.tally.probes, 1);
    EXPECT_TRUE(first.probed());
    EXPECT_FALSE(second.probed());
    EXPECT_EQ(out.addresses, std::vector<std::string>{"127.0.0.7"});
}

TEST(Search, NoRouteThatCanSendIsAFailure) {
    const Outcome none = searchFor({}, 100);
    EXPECT_EQ(none.found, -1);
    const Outcome unsendable = searchFor({routeTo(0)}, 100);
    EXPECT_EQ(unsendable.found, -1);
    EXPECT_EQ(unsendable.tally.probes, 0);
}
