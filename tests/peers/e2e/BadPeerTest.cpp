// The open OnvifSDK against peers that misbehave (the emulator's scripted
// misbehaviours and its misbehaving RTSP peers): replies that are not XML,
// SOAP faults, truncated and oversized replies, not HTTP at all, a closed
// connection, a peer that never answers; RTSP interleaved frames with lying
// lengths, FU-A sequences with gaps, a frame cut off, an RTSP peer that
// never answers. Each gets the failure result or a reason-7 break within the
// library's time-outs (shortened here), with bounded memory, no crash.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "Emulator.h"
#include "LibraryHarness.h"
#include "support/Settings.h"
#include "OnvifValues.h"

namespace {

using peers::Bytes;
using peers::Collector;
using peers::nowMs;
using peers::waitFor;

constexpr int kConnectMs = 2000;
constexpr int kReplyMs = 2000;
constexpr int kIdleMs = 3000;
// A login is three exchanges; one of them may stall for a whole time-out.
constexpr int kLoginBoundMs = kConnectMs + 3 * kReplyMs + 1500;

// The exchanges of a login; the service addresses come from GetServices
// when GetCapabilities fails, so both misbehave in the second row.
const char *const kLoginOperations[] = {"GetSystemDateAndTime", "GetCapabilities", "GetProfiles"};
const char *const kAlsoMisbehaving[] = {nullptr, "GetServices", nullptr};
const char *const kModes[] = {"not-xml", "fault", "truncated", "oversized", "silent", "not-http",
                              "empty"};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

struct AfterLogin {
    const char *misbehave;
    const char *what;  // which operation is tried
};
const AfterLogin kAfterLogin[] = {
    {"GetStreamUri:not-xml", "start"},     {"GetStreamUri:silent", "start"},
    {"GetStreamUri:fault", "start"},       {"GetStreamUri:oversized", "start"},
    {"ContinuousMove:fault", "ptz"},       {"ContinuousMove:silent", "ptz"},
    {"SetSystemDateAndTime:not-xml", "time"}, {"SetSystemDateAndTime:truncated", "time"},
};

const char *const kMedia[] = {"lying-length", "fua-gaps", "truncated-frame", "silent"};

std::string loginCamera(int op, int mode) {
    return "127.0.1." + std::to_string(10 + op * kModeCount + mode);
}
std::string fallbackCamera(int mode) { return "127.0.4." + std::to_string(10 + mode); }
std::string afterLoginCamera(int i) { return "127.0.2." + std::to_string(10 + i); }
std::string mediaCamera(int i) { return "127.0.3." + std::to_string(10 + i); }

std::unique_ptr<peers::Emulator> gEmulator;

class BadPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> cameras;
        for (int op = 0; op < 3; ++op)
            for (int mode = 0; mode < kModeCount; ++mode)
                cameras.push_back("address=" + loginCamera(op, mode) + " channels=1 misbehave=" +
                                  kLoginOperations[op] + ":" + kModes[mode] +
                                  (kAlsoMisbehaving[op] ? std::string(",") + kAlsoMisbehaving[op] +
                                                              ":" + kModes[mode]
                                                        : std::string()));
        for (int mode = 0; mode < kModeCount; ++mode)
            cameras.push_back("address=" + fallbackCamera(mode) +
                              " channels=1 misbehave=GetCapabilities:" + kModes[mode]);
        for (size_t i = 0; i < sizeof kAfterLogin / sizeof kAfterLogin[0]; ++i)
            cameras.push_back("address=" + afterLoginCamera(static_cast<int>(i)) +
                              " channels=1 misbehave=" + kAfterLogin[i].misbehave);
        for (size_t i = 0; i < sizeof kMedia / sizeof kMedia[0]; ++i)
            cameras.push_back("address=" + mediaCamera(static_cast<int>(i)) + " channels=1 media=" +
                              kMedia[i]);
        gEmulator.reset(new peers::Emulator(cameras));
    }
    static void TearDownTestSuite() { gEmulator.reset(); }

    void SetUp() override {
        ASSERT_TRUE(gEmulator && gEmulator->ready());
        onvifopen::settings().connectMs = kConnectMs;
        onvifopen::settings().replyMs = kReplyMs;
        onvifopen::settings().streamIdleMs = kIdleMs;
    }
};

TEST_F(BadPeers, LoginFailsInTimeOnEveryBadReplyButARefusedClock) {
    const double memoryBefore = peers::peakMemoryMiB();
    for (int op = 0; op < 3; ++op) {
        for (int mode = 0; mode < kModeCount; ++mode) {
            peers::Harness harness;
            const std::string what = std::string(kLoginOperations[op]) + " " + kModes[mode];
            // A clock the camera answers but does not give (a page that is
            // not XML, a fault) means no clock offset, not a failed login.
            const bool clockRefused = op == 0 && (std::string(kModes[mode]) == "not-xml" ||
                                                  std::string(kModes[mode]) == "fault");
            const int64_t begin = nowMs();
            const int32_t login = harness.login(loginCamera(op, mode), 8080);
            EXPECT_EQ(login != 0, clockRefused) << what;
            EXPECT_LT(nowMs() - begin, kLoginBoundMs) << what << ": past the time-outs";
            // The camera did misbehave (the scripted reply was sent).
            const auto state = gEmulator->state(loginCamera(op, mode));
            EXPECT_EQ(state.count("requests." + std::string(kLoginOperations[op]) + "!" + kModes[mode]), 1u)
                << what;
        }
    }
    // 256 MiB were offered three times as oversized replies.
    EXPECT_LT(peers::peakMemoryMiB() - memoryBefore, 64.0) << "memory grew with an oversized reply";
}

TEST_F(BadPeers, LoginFallsBackToGetServicesWhenGetCapabilitiesFails) {
    for (int mode = 0; mode < kModeCount; ++mode) {
        peers::Harness harness;
        const int64_t begin = nowMs();
        const int32_t login = harness.login(fallbackCamera(mode), 8080);
        EXPECT_NE(login, 0) << kModes[mode];
        EXPECT_LT(nowMs() - begin, kLoginBoundMs) << kModes[mode] << ": past the time-outs";
        const auto state = gEmulator->state(fallbackCamera(mode));
        EXPECT_EQ(state.count("requests.GetServices"), 1u) << kModes[mode];
        // And the services it found work: a stream opens.
        Collector *frames = nullptr;
        const uint32_t stream = login ? harness.start(login, 0, 0, &frames) : 0;
        EXPECT_NE(stream, 0u) << kModes[mode];
        if (stream != 0)
            harness.stop(stream);
    }
}

TEST_F(BadPeers, OperationsAfterLoginFailInTime) {
    for (size_t i = 0; i < sizeof kAfterLogin / sizeof kAfterLogin[0]; ++i) {
        const AfterLogin &c = kAfterLogin[i];
        peers::Harness harness;
        const int32_t login = harness.login(afterLoginCamera(static_cast<int>(i)), 8080);
        ASSERT_NE(login, 0) << c.misbehave;
        const int64_t begin = nowMs();
        const std::string what = c.what;
        if (what == "start") {
            Collector *frames = nullptr;
            EXPECT_EQ(harness.start(login, 0, 0, &frames), 0u) << c.misbehave;
        } else if (what == "ptz") {
            EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 3, 32, 0, 0, 0), 0) << c.misbehave;
        } else {
            ONVIF_SDK_TimeConfig config{};
            int32_t length = 0;
            ASSERT_EQ(ONVIF_SDK_GetConfig(login, 1, 0, &config, sizeof config, &length), 1);
            EXPECT_EQ(ONVIF_SDK_SetConfig(login, 3, &config, sizeof config, 5000), 0) << c.misbehave;
        }
        // SetConfig waits as long as it is told (5000 ms) at most.
        EXPECT_LT(nowMs() - begin, kConnectMs + 5000 + 1500) << c.misbehave << ": past the time-outs";
    }
}

// The frame number of a self-describing delivery of the misbehaving RTSP
// peers ('KVX', number and length in hexadecimal, filler), -1 when it is
// not whole; SPS and
// PPS before frame 0 are allowed.
int frameNumber(const Bytes &d) {
    std::vector<std::pair<size_t, size_t>> nals;  // offset, size
    size_t begin = 0;
    for (size_t i = 0; i + 3 <= d.size(); ++i) {
        const bool code3 = d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
        if (!code3)
            continue;
        if (begin > 0)
            nals.emplace_back(begin, (i > 0 && d[i - 1] == 0 ? i - 1 : i) - begin);
        begin = i + 3;
        i += 2;
    }
    if (begin == 0)
        return -1;
    nals.emplace_back(begin, d.size() - begin);
    int number = -1;
    for (const auto &nal : nals) {
        const uint8_t *p = d.data() + nal.first;
        const int type = nal.second > 0 ? (p[0] & 0x1f) : -1;
        if (type == 7 || type == 8 || type == 9)
            continue;
        if ((type != 1 && type != 5) || nal.second < 20 || std::memcmp(p + 1, "KVX", 3) != 0)
            return -1;
        const std::string digits(reinterpret_cast<const char *>(p + 4), 16);
        for (char c : digits)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return -1;
        const unsigned long n = std::stoul(digits.substr(0, 8), nullptr, 16);
        const unsigned long size = std::stoul(digits.substr(8, 8), nullptr, 16);
        if (size != nal.second || number >= 0)
            return -1;
        for (size_t i = 20; i < nal.second; ++i)
            if (p[i] != (0x80 | ((n + (i - 20)) & 0x7f)))
                return -1;
        number = static_cast<int>(n);
    }
    return number;
}

struct MediaRun {
    uint32_t stream = 0;
    Collector *frames = nullptr;
    std::vector<int> numbers;  // frame number of each delivery (-1 not whole)
    bool broke = false;
};

MediaRun runMedia(peers::Harness &harness, int index, int waitMs) {
    MediaRun run;
    const int32_t login = harness.login(mediaCamera(index), 8080);
    EXPECT_NE(login, 0) << kMedia[index];
    const int64_t begin = nowMs();
    run.stream = harness.start(login, 0, 0, &run.frames);
    EXPECT_LT(nowMs() - begin, kConnectMs + 2 * kReplyMs + 1500) << kMedia[index] << ": start took long";
    if (run.stream != 0) {
        run.broke = waitFor(waitMs, [&] { return !harness.breaks(run.stream).empty(); });
        const int64_t stopBegin = nowMs();
        harness.stop(run.stream);
        EXPECT_LT(nowMs() - stopBegin, 3000) << kMedia[index] << ": StopRealPlay took long";
        for (const Bytes &d : run.frames->deliveries())
            run.numbers.push_back(frameNumber(d));
        for (int32_t reason : harness.breaks(run.stream))
            EXPECT_EQ(reason, ONVIF_SDK_REASON_REOPEN) << kMedia[index];
    }
    return run;
}

TEST_F(BadPeers, RtspInterleavedFramesWithLyingLengthsEndInABreak) {
    peers::Harness harness;
    const double memoryBefore = peers::peakMemoryMiB();
    const MediaRun run = runMedia(harness, 0, 3000 + kIdleMs + 4000);
    ASSERT_NE(run.stream, 0u);
    EXPECT_TRUE(run.broke) << "no reason-7 break after the peer lied and closed";
    // The 20 frames before the first lie arrive whole and in order.
    ASSERT_GE(run.numbers.size(), 20u);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(run.numbers[static_cast<size_t>(n)], n);
    EXPECT_LT(peers::peakMemoryMiB() - memoryBefore, 64.0);
}

TEST_F(BadPeers, FuASequencesWithGapsDeliverOnlyWholeFrames) {
    peers::Harness harness;
    const MediaRun run = runMedia(harness, 1, 2000 + 100 * 25 + kIdleMs + 2000);
    ASSERT_NE(run.stream, 0u);
    EXPECT_TRUE(run.broke) << "no reason-7 break after the peer closed";
    int whole = 0;
    for (size_t i = 0; i < run.numbers.size(); ++i) {
        const int n = run.numbers[i];
        ASSERT_GE(n, 0) << "delivery " << i << " is not a whole frame";
        // Frames missing a fragment (n % 5 == 2 and not the doubled start
        // fragment) never arrive; a frame whose start came twice may.
        if (n % 5 == 2) {
            EXPECT_EQ((n / 5) % 4, 3) << "frame " << n << " arrived with a fragment missing";
        }
        if (i > 0) {
            EXPECT_GT(n, run.numbers[i - 1]) << "frames out of order";
        }
        ++whole;
    }
    EXPECT_GE(whole, 2) << "not even the frames before the first gap arrived";
    RecordProperty("whole_frames_delivered", whole);
    std::printf("fua-gaps: %d of 80 undamaged frames delivered\n", whole);
}

TEST_F(BadPeers, AFrameCutOffEndsInABreak) {
    peers::Harness harness;
    const MediaRun run = runMedia(harness, 2, 1000 + kIdleMs + 3000);
    ASSERT_NE(run.stream, 0u);
    EXPECT_TRUE(run.broke);
    ASSERT_EQ(run.numbers.size(), 10u) << "the ten whole frames, not the cut one";
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(run.numbers[static_cast<size_t>(n)], n);
}

TEST_F(BadPeers, RtspPeerThatNeverAnswersFailsOrBreaksInTime) {
    peers::Harness harness;
    const MediaRun run = runMedia(harness, 3, kIdleMs + kReplyMs + 3000);
    if (run.stream != 0) {
        EXPECT_TRUE(run.broke) << "a handle for a stream that never started, and no break";
    }
    if (run.frames != nullptr) {
        EXPECT_EQ(run.frames->count(), 0u);
    }
}

}  // namespace
