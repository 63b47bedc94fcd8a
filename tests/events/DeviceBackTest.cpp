// A device away long enough for its retry schedule to be at its 500 ms
// step comes back, and the library says so (a connection notice with the
// connection-back value): its waiting view is reopened at once, not at the
// device's next step. The notice comes while the device waits for its next
// attempt, or while an attempt that is about to fail is inside the library.
// By the journal's times (a call hook stamps each start as it comes in):
// the reopen starts before the schedule would have made it.
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "GuardedAdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::eventually;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::StreamDataRecorder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;
constexpr uintptr_t kPort = 80;
constexpr milliseconds kCappedRetry{500};  // the schedule's step once it is at its cap
// A notice made later than this after the attempt it follows is not made:
// the next attempt is awaited instead (a slow machine).
constexpr milliseconds kNoticeWithin{150};

std::mutex gStampsMutex;               // guards gStamps
std::vector<Clock::time_point> gStamps;  // when each ONVIF_SDK_StartRealPlay came in
void stampStart(int32_t, uintptr_t) {
    std::lock_guard<std::mutex> lock(gStampsMutex);
    gStamps.push_back(Clock::now());
}
std::vector<Clock::time_point> stamps() {
    std::lock_guard<std::mutex> lock(gStampsMutex);
    return gStamps;
}

struct BackCase {
    const char *name;
    int32_t blockMs;  // how long each attempt on the away device blocks before it fails
};
const BackCase kBackCases[] = {
    {"while the device waits for its next attempt", 0},
    {"while an attempt is inside the library", 300},
};
void PrintTo(const BackCase &row, std::ostream *out) { *out << row.name; }

class DeviceBackTest : public kvextest::GuardedAdapterTest,
                       public ::testing::WithParamInterface<BackCase> {
protected:
    void SetUp() override {
        GuardedAdapterTest::SetUp();
        std::lock_guard<std::mutex> lock(gStampsMutex);
        gStamps.clear();
    }
};

TEST_P(DeviceBackTest, AViewWaitingForItsDeviceIsReopenedWhenTheLibraryReportsItBack) {
    const BackCase &row = GetParam();
    kvextest::DisconnectRecorder notices;
    notices.registerSelf();
    OnvifStandIn_SetCallHook(kStart, &stampStart, 0);  // before any start: stamp n is start n
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 1), 1);
    OnvifStandIn_SetLoginAway(kLogin, row.blockMs);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // Failed attempts at once, after 100 and 250 ms, then every 500 ms: by
    // the fourth the schedule is at its cap.
    ASSERT_TRUE(eventually([] { return startsOn(kLogin) >= 1 + 4; }, milliseconds(5000)));

    // Right after an attempt has come in, the device is back and the
    // library reports it.
    size_t last = 0;  // the index of that attempt
    Clock::time_point noticeAt{};
    for (int round = 0; round < 8 && last == 0; ++round) {
        const size_t seen = stamps().size();
        ASSERT_TRUE(eventually([seen] { return stamps().size() > seen; }, milliseconds(2000)));
        const std::vector<Clock::time_point> now = stamps();
        if (Clock::now() - now.back() > kNoticeWithin)
            continue;
        last = now.size() - 1;
        OnvifStandIn_SetLoginAway(kLogin, -1);
        noticeAt = Clock::now();
        ASSERT_EQ(OnvifStandIn_FireConnection(static_cast<uintptr_t>(kLogin),
                                              ONVIF_SDK_CONNECTION_BACK, kPort, 0),
                  1);
    }
    ASSERT_NE(last, 0u) << "no notice could follow an attempt closely enough";
    ASSERT_TRUE(eventually([last] { return stamps().size() > last + 1; }, milliseconds(3000)))
        << "the view was never reopened";
    const std::vector<Clock::time_point> at = stamps();
    // The schedule's next attempt: kCappedRetry after the failed one ended,
    // which was no earlier than blockMs after it came in.
    const Clock::time_point scheduled = at[last] + milliseconds(row.blockMs) + kCappedRetry;
    EXPECT_LT(at[last + 1], scheduled)
        << "the reopen waited for the schedule's next step ("
        << std::chrono::duration_cast<milliseconds>(at[last + 1] - noticeAt).count()
        << " ms after the notice)";
    EXPECT_GE(at[last + 1], noticeAt);
    // The view is on its fresh stream again; the application got the notice.
    const uint32_t fresh = startResult(static_cast<int32_t>(last + 1));
    ASSERT_NE(fresh, 0u);
    EXPECT_TRUE(eventually([&] {
        OnvifStandIn_FireStreamData(fresh, 0, 1, 1, 0);
        return view.count() > 0;
    }));
    const auto calls = notices.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, static_cast<uintptr_t>(kLogin));
    EXPECT_EQ(calls[0].second, static_cast<uintptr_t>(ONVIF_SDK_CONNECTION_BACK));
    EXPECT_EQ(calls[0].third, kPort);
}

INSTANTIATE_TEST_SUITE_P(WaitingAndAttempting, DeviceBackTest, ::testing::ValuesIn(kBackCases),
                         [](const ::testing::TestParamInfo<BackCase> &info) {
                             return info.param.blockMs == 0 ? std::string("Waiting")
                                                            : std::string("Attempting");
                         });

}  // namespace
