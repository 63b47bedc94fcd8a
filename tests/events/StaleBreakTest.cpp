// A reopen-reason break of a stream that no view has is acted on by the
// settler later than it came (kept while a start begun before it is still
// inside the library). A library that hands out a stopped stream's handle
// again may by then have given that very handle to a view started after the
// notice: that view keeps its healthy stream, is not reopened, and a later
// break of its stream names its play handle.
#include <chrono>
#include <future>
#include <thread>

#include "GuardedAdapterTest.h"
#include "HangGuard.h"
#include "Journal.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::mustHappen;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::stopsOf;
using kvextest::StreamDataRecorder;
using kvextest::withinDeadline;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kLoginA = 0x1001;  // the stopped view's device, and the new view's
constexpr int32_t kLoginB = 0x1002;  // the start held in the library
constexpr int32_t kLoginC = 0x1003;  // the probe whose reopen orders the settler's passes
constexpr int32_t kOtherBreak = 3;

using StaleBreakTest = kvextest::GuardedAdapterTest;

TEST_F(StaleBreakTest, AViewStartedAfterABreakKeepsTheReusedStreamHandleItWasGiven) {
    OnvifStandIn_ReuseStreamHandles(1);
    StreamDataRecorder stopped, probe, later;
    ASSERT_EQ(stopped.start(kLoginA, 1), 1);
    ASSERT_EQ(probe.start(kLoginC, 3), 2);
    const uint32_t reused = startResult(0), probeStream = startResult(1);

    // A start on another device is held inside the library: a break that
    // finds no view while it is under way is kept and looked at again.
    OnvifStandIn_HoldNextCall(kStart);
    auto held = std::async(std::launch::async,
                           [] { return Kvex_StartRealPlay(kLoginB, 2, 0, 0, nullptr, 0, 0); });
    mustHappen("the held start entering the library",
               [] { return OnvifStandIn_CountCalls(kStart) == 3; });
    // The view stops; the library reports its stream broken after the stop.
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(reused, ONVIF_SDK_REASON_REOPEN, 0), 1);
    // A view started after the notice is given that same handle.
    ASSERT_EQ(later.start(kLoginA, 4), 3);
    ASSERT_EQ(startResult(3), reused) << "the stand-in did not hand the stopped stream out again";
    // Were that view reopened, its device would refuse: it would be left
    // without a stream.
    OnvifStandIn_SetLoginAway(kLoginA, 0);

    // The held start returns; the kept break is looked at once more. The
    // probe's reopen, from a break made well after that, comes from a pass
    // that has dealt with every break before it.
    OnvifStandIn_ReleaseHeld(kStart);
    withinDeadline("the held start", [&held] { EXPECT_EQ(held.get(), 4); });
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(probeStream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    mustHappen("the probe's reopen", [] { return startsOn(kLoginC) >= 2; });
    std::this_thread::sleep_for(milliseconds(100));

    EXPECT_EQ(stopsOf(reused), 1) << "the new view's healthy stream was closed";
    EXPECT_EQ(startsOn(kLoginA), 2) << "the new view was reopened";
    // Its stream still reaches it, and a break of it names its play handle.
    EXPECT_EQ(OnvifStandIn_FireStreamData(reused, 0, 1, 1, 0), 1);
    EXPECT_EQ(later.count(), 1u);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(reused, kOtherBreak, 0), 1);
    const auto reports = exceptions.calls();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].playHandle, 3) << "the break was reported against no view";
    EXPECT_EQ(reports[0].reason, kOtherBreak);
    OnvifStandIn_SetLoginAway(kLoginA, -1);
}

}  // namespace
