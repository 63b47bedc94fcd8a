// Opening and closing live views: play-handle numbering, the stream-type
// table, the request block as the ONVIF client library receives it, and
// stopping in all its cases.
#include <climits>
#include <cstring>
#include <vector>

#include "AdapterTest.h"
#include "Journal.h"
#include "StreamDataRecorder.h"

namespace {

using kvextest::asInt32;
using kvextest::blockOf;
using kvextest::callsOf;
using kvextest::StreamDataRecorder;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;

class LiveViewTest : public kvextest::InitialisedAdapterTest {
protected:
    StreamDataRecorder view;
};

TEST_F(LiveViewTest, PlayHandlesCountFromOneAndARefusedStartUsesNoNumber) {
    const int32_t answers[] = {0x5001, 0, 0x5002, 0, 0};
    OnvifStandIn_QueueResults(kStart, answers, 5);
    EXPECT_EQ(view.start(kLogin, 0), 1);
    EXPECT_EQ(view.start(kLogin, 0), 0);
    EXPECT_EQ(view.start(kLogin, 0), 2);
    EXPECT_EQ(view.start(kLogin, 0), 0);
    EXPECT_EQ(view.start(kLogin, 0), 0);
    EXPECT_EQ(view.start(kLogin, 0), 3);  // unscripted again: a fresh stream
    // Stopping does not free a number either.
    EXPECT_EQ(Kvex_StopRealPlay(3, 0, 0), 1);
    EXPECT_EQ(view.start(kLogin, 0), 4);
}

TEST_F(LiveViewTest, ARefusedStartLeavesNothingBehind) {
    OnvifStandIn_SetResult(kStart, 0);
    EXPECT_EQ(view.start(kLogin, 0), 0);
    // Nothing was stored under play handle 1: stopping it asks the library
    // to stop stream 0.
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[0], 0u);
}

TEST_F(LiveViewTest, AFreshAdapterStartsAgainFromOne) {
    EXPECT_EQ(view.start(kLogin, 0), 1);
    EXPECT_EQ(view.start(kLogin, 0), 2);
    // The counter belongs to one initialised adapter, not to the process, so 1 is issued a second
    // time after the restart.
    Kvex_UnInitSDK();
    ASSERT_TRUE(Kvex_InitSDK(0));
    EXPECT_EQ(view.start(kLogin, 0), 1);
}

// One stream type as the application passes it, with the index expected at offset 4 of the request
// block.
struct StreamTypeRow {
    int32_t streamType;
    int32_t streamIndex;
};

class StreamTypeTest : public LiveViewTest,
                       public ::testing::WithParamInterface<StreamTypeRow> {};

TEST_P(StreamTypeTest, ReachesTheLibraryAsItsStreamIndex) {
    ASSERT_NE(view.start(kLogin, 3, GetParam().streamType), 0);
    const std::vector<uint8_t> block = blockOf(kStart, 0, 0);
    // Checked before the copy below, which reads bytes 4 to 7 and would run past the end of a
    // shorter block.
    ASSERT_EQ(block.size(), 272u);
    // No row expects -1, so a value that was never filled in cannot pass.
    int32_t streamIndex = -1;
    std::memcpy(&streamIndex, block.data() + 4, 4);
    EXPECT_EQ(streamIndex, GetParam().streamIndex);
}

// Types 2, 3 and 4 become 1, 2 and 3; the other values, type 1 included, become 0. The two
// extremes would expose a mapping that subtracts or indexes without checking the range first.
INSTANTIATE_TEST_SUITE_P(EveryTypeAndSomeOthers, StreamTypeTest,
                         ::testing::Values(StreamTypeRow{0, 0}, StreamTypeRow{1, 0},
                                           StreamTypeRow{2, 1}, StreamTypeRow{3, 2},
                                           StreamTypeRow{4, 3}, StreamTypeRow{5, 0},
                                           StreamTypeRow{100, 0}, StreamTypeRow{-1, 0},
                                           StreamTypeRow{INT32_MIN, 0},
                                           StreamTypeRow{INT32_MAX, 0}));

// The 272 bytes, written out independently of the adapter's own record.
std::vector<uint8_t> expectedRequest(int32_t channel, int32_t streamIndex) {
    // Starting from zeros makes the comparison cover the gaps too: five fields take 20 bytes, and
    // the other 252 must be zero.
    std::vector<uint8_t> bytes(272, 0);
    auto put = [&bytes](size_t offset, int32_t value) {
        // Shifting an unsigned value keeps negative numbers well defined: -1 gives four bytes of
        // 0xFF, and 4000 (0x0FA0) gives A0 0F 00 00.
        const auto v = static_cast<uint32_t>(value);
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));  // little-endian
    };
    put(0, channel);
    put(4, streamIndex);
    // This value and the two after it do not depend on the channel or the stream type.
    put(8, 4000);
    put(12, 3000);
    put(160, 255);
    return bytes;
}

TEST_F(LiveViewTest, RequestBlockByteForByte) {
    struct Row {
        int32_t login, channel, streamType, streamIndex;
    };
    const Row rows[] = {
        {kLogin, 0, 0, 0},
        {0x1234, 7, 4, 3},
        {-5, -1, 2, 1},
        {INT32_MIN, INT32_MAX, 3, 2},
    };
    // Follows the journal index. This holds because each row makes exactly one start call and the
    // journal has no earlier ones.
    int32_t nth = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << row.channel);
        ASSERT_NE(view.start(row.login, row.channel, row.streamType), 0);
        EXPECT_EQ(blockOf(kStart, nth, 0), expectedRequest(row.channel, row.streamIndex));
        const auto call = callsOf(kStart).at(static_cast<size_t>(nth));
        ASSERT_EQ(call.argCount, 4);
        // The login travels as an argument and is not part of the block. It is turned back into a
        // signed value so that -5 and INT32_MIN compare as given.
        EXPECT_EQ(asInt32(call.args[0]), row.login);
        EXPECT_NE(call.args[1], 0u);  // the block's address
        EXPECT_NE(call.args[2], 0u);  // the stream-data handler
        EXPECT_NE(call.args[3], 0u);  // the adapter as user data
        ++nth;
    }
    // Every start hands over the same handler and user data.
    const auto calls = callsOf(kStart);
    // With one handler and one user value for all views, the stream handle is what tells the
    // adapter which view a delivery is for.
    for (const auto &call : calls) {
        EXPECT_EQ(call.args[2], calls[0].args[2]);
        EXPECT_EQ(call.args[3], calls[0].args[3]);
    }
}

TEST_F(LiveViewTest, UnreadArgumentsHaveNoEffect) {
    const uintptr_t any = ~uintptr_t{0};
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 2, 3, 0, &StreamDataRecorder::callback, view.user(), 0),
              1);
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 2, 3, any, &StreamDataRecorder::callback, view.user(),
                                 any),
              2);
    EXPECT_EQ(blockOf(kStart, 0, 0), blockOf(kStart, 1, 0));
    const auto starts = callsOf(kStart);
    EXPECT_EQ(starts[0].args[0], starts[1].args[0]);
    EXPECT_EQ(starts[0].args[2], starts[1].args[2]);
    EXPECT_EQ(starts[0].args[3], starts[1].args[3]);
    // Both views receive their data alike.
    ASSERT_EQ(OnvifStandIn_FireStreamData(static_cast<uint32_t>(starts[0].result), 0, 10, 1, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(static_cast<uint32_t>(starts[1].result), 0, 20, 2, 0), 1);
    const auto calls = view.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].playHandle, 1);
    EXPECT_EQ(calls[1].playHandle, 2);

    EXPECT_EQ(Kvex_StopRealPlay(1, any, any), 1);
    EXPECT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].args[0], starts[0].result);
    EXPECT_EQ(stops[1].args[0], starts[1].result);
}

TEST_F(LiveViewTest, StoppingTwiceAsksTheLibraryTheSecondTimeForStreamZero) {
    OnvifStandIn_SetResult(kStart, 0x7777);
    ASSERT_EQ(view.start(kLogin, 1), 1);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(0x7777), 0);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].args[0], 0x7777u);
    EXPECT_EQ(stops[1].args[0], 0u);
}

TEST_F(LiveViewTest, StoppingAHandleThatWasNeverIssuedPassesStreamZero) {
    ASSERT_EQ(view.start(kLogin, 1), 1);
    for (int32_t playHandle : {0, 2, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(Kvex_StopRealPlay(playHandle, 0, 0), 1);
    }
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 5u);
    for (const auto &stop : stops)
        EXPECT_EQ(stop.args[0], 0u);
    // The open view is untouched.
    EXPECT_EQ(OnvifStandIn_FireStreamData(kvextest::startResult(0), 0, 1, 1, 0), 1);
    EXPECT_EQ(view.count(), 1u);
}

TEST_F(LiveViewTest, AFailingLibraryStopStillClosesTheView) {
    OnvifStandIn_SetResult(kStop, 0);
    ASSERT_EQ(view.start(kLogin, 1), 1);
    const uint32_t stream = kvextest::startResult(0);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 1, 1, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(view.count(), 0u);
}

TEST_F(LiveViewTest, ViewsOutliveTheLogoutOfTheirLogin) {
    LoginOutputRecord record{};
    const int32_t login = Kvex_LoginDevice(1, 2, 3, 4, &record, 0);
    ASSERT_NE(login, 0);
    ASSERT_EQ(view.start(login, 0), 1);
    const uint32_t stream = kvextest::startResult(0);
    EXPECT_EQ(Kvex_Logout(login), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 5, 6, 0), 1);
    EXPECT_EQ(view.count(), 1u);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[0], stream);
}

TEST_F(LiveViewTest, ShutdownDiscardsOpenViewsWithoutStoppingThem) {
    ASSERT_EQ(view.start(kLogin, 0), 1);
    ASSERT_EQ(view.start(kLogin, 1), 2);
    Kvex_UnInitSDK();
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_UNINIT), 1);
}

}  // namespace
