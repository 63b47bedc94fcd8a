// The open OnvifSDK's RTSP client against GStreamer's RTSP server (inside
// the emulator): H.264 and H.265, without authentication and with Basic and
// Digest, main and sub streams; every delivery one access unit, decoded
// back by FFmpeg at the served size. A wrong RTSP password opens nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Emulator.h"
#include "FrameChecks.h"
#include "LibraryHarness.h"
#include "OnvifValues.h"

namespace {

using peers::Codec;
using peers::Collector;
using peers::waitFor;

struct Case {
    const char *what;
    const char *camera;  // emulator settings beyond address and name
    Codec codec;
    int streamIndex;
    int width;
    int height;
};

const Case kCases[] = {
    {"H.264, no RTSP authentication", "codec=h264 rtsp_auth=none", Codec::H264, 0, 640, 360},
    {"H.264 sub stream, Digest", "codec=h264 rtsp_auth=digest", Codec::H264, 1, 320, 180},
    {"H.264 1280x720, Basic", "codec=h264 rtsp_auth=basic width=1280 height=720", Codec::H264, 0,
     1280, 720},
    {"H.265, Digest", "codec=h265 rtsp_auth=digest", Codec::H265, 0, 640, 360},
    {"H.265 sub stream, no RTSP authentication", "codec=h265 rtsp_auth=none", Codec::H265, 1, 320,
     180},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

std::unique_ptr<peers::Emulator> gEmulator;

std::string address(int index) { return "127.0.0.7" + std::to_string(index); }

class LibraryRtsp : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> cameras;
        for (int i = 0; i < kCaseCount; ++i)
            cameras.push_back("address=" + address(i) + " name=case" + std::to_string(i) +
                              " port=8080 channels=1 " + kCases[i].camera);
        cameras.push_back("address=127.0.0.79 name=wrong-rtsp-password port=8080 channels=1 "
                          "rtsp_auth=digest rtsp_password=other");
        gEmulator.reset(new peers::Emulator(cameras));
    }
    static void TearDownTestSuite() { gEmulator.reset(); }
};

TEST_P(LibraryRtsp, DeliversWholeAccessUnitsAsServed) {
    ASSERT_TRUE(gEmulator->ready());
    const Case &c = kCases[GetParam()];
    peers::Harness harness;
    const int32_t login = harness.login(address(GetParam()), 8080);
    ASSERT_NE(login, 0) << c.what;
    Collector *frames = nullptr;
    const uint32_t stream = harness.start(login, 0, c.streamIndex, &frames);
    ASSERT_NE(stream, 0u) << c.what;
    EXPECT_TRUE(waitFor(8000, [&] { return frames->count() >= 75; })) << c.what;
    const int64_t before = peers::nowMs();
    harness.stop(stream);
    EXPECT_LT(peers::nowMs() - before, 3000) << "StopRealPlay took long";
    const size_t stopped = frames->count();
    peers::expectWholeFrames(frames->deliveries(), c.codec, c.width, c.height, c.what);
    peers::expectFullRate(frames->times(), 25, c.what);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames->count(), stopped) << "deliveries after StopRealPlay";
    EXPECT_TRUE(harness.breaks(stream).empty()) << "a stream stopped by us is not a break";
}

INSTANTIATE_TEST_SUITE_P(Streams, LibraryRtsp, ::testing::Range(0, kCaseCount));

TEST_F(LibraryRtsp, WrongRtspPasswordOpensNothing) {
    ASSERT_TRUE(gEmulator->ready());
    peers::Harness harness;
    const int32_t login = harness.login("127.0.0.79", 8080);
    ASSERT_NE(login, 0);
    Collector *frames = nullptr;
    const uint32_t stream = harness.start(login, 0, 0, &frames);
    if (stream != 0) {
        // Refused after the handle was handed out: then it must break.
        EXPECT_TRUE(waitFor(15000, [&] { return !harness.breaks(stream).empty(); }));
        harness.stop(stream);
    }
    EXPECT_EQ(frames->count(), 0u);
}

}  // namespace

namespace {

TEST_F(LibraryRtsp, CameraRebootBreaksTheStreamWithReasonSevenOnce) {
    ASSERT_TRUE(gEmulator->ready());
    peers::Harness harness;
    const int32_t login = harness.login(address(0), 8080);
    ASSERT_NE(login, 0);
    Collector *frames = nullptr;
    const uint32_t stream = harness.start(login, 0, 0, &frames);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitFor(5000, [&] { return frames->count() >= 10; }));
    ASSERT_TRUE(gEmulator->post("/reboot?camera=" + address(0) + "&seconds=2"));
    EXPECT_TRUE(waitFor(15000, [&] { return !harness.breaks(stream).empty(); }));
    const size_t atBreak = frames->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(harness.breaks(stream), std::vector<int32_t>{ONVIF_SDK_REASON_REOPEN});
    EXPECT_EQ(frames->count(), atBreak) << "deliveries after the break";
    harness.stop(stream);
    // Back after the reboot: a new stream opens on the same login.
    Collector *again = nullptr;
    uint32_t reopened = 0;
    EXPECT_TRUE(waitFor(10000, [&] {
        if (reopened == 0)
            reopened = harness.start(login, 0, 0, &again);
        return reopened != 0 && again->count() >= 10;
    }));
    if (reopened != 0)
        harness.stop(reopened);
}

}  // namespace
