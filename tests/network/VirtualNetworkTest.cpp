// The virtual camera network as the adapter meets it: logins by the
// address/port/user/password convention, search, fed streams, reboots,
// motion events, PTZ and camera clocks, and a clean power-off.
#include "NetworkFixture.h"
#include "OnvifValues.h"

namespace kvexnet {
namespace {

const char *const kTwoCameras =
    "network search_ms=300 alarm_period_ms=0\n"
    "camera address=10.1.0.1 name=North kind=2 port=80 user=admin password=pw1 channels=2 "
    "fps=50 setup_ms=0 pan_centi=1000\n"
    "camera address=10.1.0.2 name=South-Entrance1 kind=5 port=8080 user=op password=pw2 "
    "channels=1\n";

TEST_F(NetworkTest, LoginChecksAddressPortUserAndPassword) {
    powerOn(kTwoCameras);
    struct Case {
        const char *address;
        uintptr_t port;
        const char *user;
        const char *password;
        bool admitted;
    } const cases[] = {
        {"10.1.0.1", 80, "admin", "pw1", true},
        {"10.1.0.2", 8080, "op", "pw2", true},
        {"10.1.0.1", 80, "admin", "pw2", false},   // another camera's password
        {"10.1.0.1", 80, "op", "pw1", false},      // wrong user
        {"10.1.0.1", 8080, "admin", "pw1", false}, // wrong port
        {"10.1.0.9", 80, "admin", "pw1", false},   // nobody there
        {"10.1.0.1", 80, "admin", "", false},
        {"10.1.0.1", 80, "ADMIN", "pw1", false},
    };
    for (const Case &c : cases) {
        const int32_t handle = login(c.address, c.port, c.user, c.password);
        EXPECT_EQ(handle != 0, c.admitted) << c.address << ":" << c.port << " " << c.user;
        if (handle != 0) {
            EXPECT_EQ(ONVIF_SDK_ActivateLogin(handle), 1);
            EXPECT_EQ(ONVIF_SDK_Logout(handle), 1);
            EXPECT_EQ(ONVIF_SDK_Logout(handle), 0) << "a handle logs out once";
        }
    }
    // Values that cannot be texts: null and small numbers are refused.
    uintptr_t parameter = 0;
    EXPECT_EQ(ONVIF_SDK_Login(0, 80, 0, 0, 0, 0, &parameter), 0);
    EXPECT_EQ(ONVIF_SDK_Login(1, 80, 2, 3, 0, 0, &parameter), 0);
    // The journal keeps working in network mode: the last login is entered
    // with what it answered.
    OnvifStandInCall last{};
    ASSERT_EQ(OnvifStandIn_GetCall(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGIN,
                                                   OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGIN) - 1),
                                &last),
              1);
    EXPECT_EQ(last.args[0], 1u);
    EXPECT_EQ(last.result, 0);
}

TEST_F(NetworkTest, SearchTakesItsTimeAndFillsTheRecords) {
    powerOn(kTwoCameras);
    std::vector<ONVIF_SDK_DeviceInfo> records(3);
    std::memset(records.data(), 0xAB, records.size() * sizeof records[0]);
    int32_t count = -5;
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(ONVIF_SDK_SearchDevice(records.data(), 3, &count, 0), 1);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].firstText, "10.1.0.1");
    EXPECT_STREQ(records[0].secondText, "North");
    EXPECT_EQ(records[0].numericValue, 80);
    EXPECT_EQ(records[0].deviceKind, 2);
    EXPECT_STREQ(records[1].firstText, "10.1.0.2");
    EXPECT_STREQ(records[1].secondText, "South-Entrance1") << "15 characters, the most a name has";
    EXPECT_EQ(records[1].numericValue, 8080);
    EXPECT_EQ(records[1].deviceKind, 5);
    EXPECT_EQ(records[2].reserved0[0], 0xAB) << "a record past the count is untouched";

    EXPECT_EQ(ONVIF_SDK_SearchDevice(records.data(), 1, &count, 0), 1);
    EXPECT_EQ(count, 1) << "no more records than asked for";
    EXPECT_EQ(ONVIF_SDK_SearchDevice(nullptr, 100, &count, 0), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(NetworkTest, StreamsCarryContinuousFramesUntilStopped) {
    powerOn(kTwoCameras);
    const int32_t handle = login("10.1.0.1", 80, "admin", "pw1");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(open(handle, 2), 0u) << "the camera has channels 0 and 1";
    EXPECT_EQ(open(handle, -1), 0u);
    EXPECT_EQ(open(handle, 0, 4), 0u) << "stream index 0 to 3";
    EXPECT_EQ(ONVIF_SDK_StartRealPlay(handle, nullptr, &onStreamData, &record), 0u);
    EXPECT_EQ(open(0x7777, 0), 0u) << "no such login";

    const uint32_t first = open(handle, 0);
    const uint32_t second = open(handle, 1, 1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(waitForFrames(first, 30) && waitForFrames(second, 30));
    EXPECT_EQ(ONVIF_SDK_StopRealPlay(first), 1);
    EXPECT_EQ(ONVIF_SDK_StopRealPlay(second), 1);
    EXPECT_EQ(ONVIF_SDK_StopRealPlay(second), 0) << "already closed";
    const size_t afterStop = record.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(record.calls(), afterStop) << "no delivery once StopRealPlay has returned";

    for (const uint32_t stream : {first, second}) {
        uint32_t expected = 0;
        int64_t lastTime = 0;
        for (const Frame &frame : record.copy(&Recorder::frames)) {
            if (frame.stream != stream)
                continue;
            EXPECT_EQ(frame.header.magic, ONVIF_STANDIN_FRAME_MAGIC);
            EXPECT_EQ(frame.header.headerBytes, sizeof(OnvifStandInFrame));
            EXPECT_EQ(frame.header.camera, 1);
            EXPECT_EQ(frame.header.channel, stream == first ? 0 : 1);
            EXPECT_EQ(frame.header.streamId, stream);
            EXPECT_EQ(frame.header.sequence, expected++) << "no gaps on a clean link";
            EXPECT_TRUE(frame.payloadOk);
            EXPECT_EQ(frame.header.panCenti, 1000);
            EXPECT_EQ((frame.header.flags & ONVIF_STANDIN_FRAME_KEY) != 0,
                      frame.header.sequence % 50 == 0);
            EXPECT_GE(frame.header.timestampUs, lastTime);
            lastTime = frame.header.timestampUs;
        }
    }
}

TEST_F(NetworkTest, ALossyLinkLeavesGapsInTheSequence) {
    powerOn("camera address=10.1.0.5 name=Far channels=1 fps=100 setup_ms=0 loss_per_mille=300\n");
    const int32_t handle = login("10.1.0.5", 80, "admin", "admin");
    const uint32_t stream = open(handle, 0);
    ASSERT_TRUE(waitForFrames(stream, 60));
    ONVIF_SDK_StopRealPlay(stream);
    const std::vector<Frame> frames = record.copy(&Recorder::frames);
    const uint32_t span = frames.back().header.sequence + 1;
    EXPECT_LT(frames.size(), span * 9 / 10) << "about 30 % lost";
    EXPECT_GT(frames.size(), span / 2);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].header.sequence, frames[i - 1].header.sequence);
}

TEST_F(NetworkTest, ARebootBreaksStreamsWithReason7ThenTakesThemAgain) {
    powerOn("network search_ms=0 alarm_period_ms=0\n"
            "camera address=10.1.0.7 name=Boot port=81 channels=2 setup_ms=0 reboot_at_ms=500 "
            "reboot_ms=700\n");
    const int32_t handle = login("10.1.0.7", 81, "admin", "admin");
    ASSERT_NE(handle, 0);
    const uint32_t streams[] = {open(handle, 0), open(handle, 1)};
    ASSERT_TRUE(record.waitFor([](const Recorder &r) { return r.breaks.size() == 2; }));
    for (const Break &b : record.copy(&Recorder::breaks)) {
        EXPECT_EQ(b.reason, ONVIF_SDK_REASON_REOPEN);
        EXPECT_TRUE(b.stream == streams[0] || b.stream == streams[1]);
    }
    ASSERT_TRUE(record.waitFor([](const Recorder &r) { return !r.notices.empty(); }));
    const Notice lost = record.copy(&Recorder::notices).front();
    EXPECT_EQ(lost.login, static_cast<uintptr_t>(handle));
    EXPECT_EQ(lost.code, static_cast<uintptr_t>(ONVIF_STANDIN_NOTICE_LOST));
    EXPECT_EQ(lost.port, 81u);

    // Away: nothing opens, nobody logs in, no command is taken.
    const size_t framesAtBreak = record.copy(&Recorder::frames).size();
    EXPECT_EQ(open(handle, 0), 0u);
    EXPECT_EQ(login("10.1.0.7", 81, "admin", "admin"), 0);
    EXPECT_EQ(ONVIF_SDK_PTZControl(handle, 0, 3, 1, 0, 0, 0), 0);
    int32_t count = -1;
    std::vector<ONVIF_SDK_DeviceInfo> records(4);
    ONVIF_SDK_SearchDevice(records.data(), 4, &count, 0);
    EXPECT_EQ(count, 0) << "a rebooting camera does not answer a search";
    EXPECT_EQ(record.copy(&Recorder::frames).size(), framesAtBreak) << "no frame after the break";
    EXPECT_EQ(ONVIF_SDK_StopRealPlay(streams[0]), 1) << "a broken stream can still be closed";

    ASSERT_TRUE(record.waitFor([](const Recorder &r) { return r.notices.size() == 2; }));
    EXPECT_EQ(record.copy(&Recorder::notices).back().code,
              static_cast<uintptr_t>(ONVIF_STANDIN_NOTICE_BACK));
    const uint32_t reopened = open(handle, 0);
    ASSERT_NE(reopened, 0u) << "the old login is good again";
    EXPECT_NE(reopened, streams[0]) << "stream handles are not reused";
    EXPECT_TRUE(waitForFrames(reopened, 5));
}

TEST_F(NetworkTest, MotionIsReportedToLoginsAndEnds) {
    powerOn("network alarm_period_ms=100 alarm_hold_ms=200 seed=3\n"
            "camera address=10.1.0.1 name=A channels=3\n"
            "camera address=10.1.0.2 name=B channels=3\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(record.copy(&Recorder::events).empty()) << "nobody logged in, nobody told";
    const int32_t handle = login("10.1.0.2", 80, "admin", "admin");
    ASSERT_TRUE(record.waitFor([](const Recorder &r) {
        for (const Event &e : r.events) {
            if (e.info.state != 0)
                return true;  // an end has come
        }
        return false;
    }));
    ONVIF_SDK_Logout(handle);
    std::vector<bool> active(3, false);
    for (const Event &event : record.copy(&Recorder::events)) {
        EXPECT_EQ(event.login, handle);
        EXPECT_EQ(event.info.kind, ONVIF_STANDIN_EVENT_MOTION);
        ASSERT_TRUE(event.info.channel >= 0 && event.info.channel < 3);
        const bool starts = event.info.state == 0;
        EXPECT_NE(active[static_cast<size_t>(event.info.channel)], starts)
            << "a motion starts, then ends, on its channel";
        active[static_cast<size_t>(event.info.channel)] = starts;
    }
}

TEST_F(NetworkTest, PtzCommandsMoveTheHeadSeenInFrames) {
    powerOn("camera address=10.1.0.3 name=Dome channels=1 fps=50 setup_ms=0\n");
    const int32_t handle = login("10.1.0.3", 80, "admin", "admin");
    const uint32_t stream = open(handle, 0);
    struct Step {
        int32_t code, first;
        int32_t accepted;
        int32_t pan, tilt, zoom;  // where the head is afterwards
    } const steps[] = {
        {3, 5, 1, 500, 0, 100},      // pan right by 5
        {0, 2, 1, 500, 200, 100},    // tilt up by 2
        {8, 4, 1, 500, 200, 140},    // zoom in by 0.4
        {25, 1, 1, 500, 200, 140},   // preset 1 here
        {6, 10, 1, -500, -800, 140}, // down and left by 10
        {27, 1, 1, 500, 200, 140},   // back to preset 1
        {27, 9, 0, 500, 200, 140},   // no preset 9
        {9, 64, 1, 500, 200, 100},   // zoom out, held at 1x
        {40, 1, 0, 500, 200, 100},   // no such command
        {-1, 0, 1, 500, 200, 100},   // stop
    };
    for (const Step &step : steps) {
        EXPECT_EQ(ONVIF_SDK_PTZControl(handle, 0, step.code, step.first, 0, 0, 0), step.accepted)
            << "code " << step.code;
        const size_t seen = record.copy(&Recorder::frames).size();
        ASSERT_TRUE(waitForFrames(stream, seen + 2));
        const OnvifStandInFrame head = record.copy(&Recorder::frames).back().header;
        EXPECT_EQ(head.panCenti, step.pan) << "code " << step.code;
        EXPECT_EQ(head.tiltCenti, step.tilt) << "code " << step.code;
        EXPECT_EQ(head.zoomCenti, step.zoom) << "code " << step.code;
    }
    EXPECT_EQ(ONVIF_SDK_PTZControl(0x7777, 0, 3, 1, 0, 0, 0), 0) << "no such login";
}

TEST_F(NetworkTest, TheClockIsReadWithCode1AndSetWithCode3) {
    powerOn("camera address=10.1.0.4 name=Clock channels=1 clock_offset_s=-86400\n");
    const int32_t handle = login("10.1.0.4", 80, "admin", "admin");
    ONVIF_SDK_TimeConfig block{};
    std::memset(block.tail, 0x5A, sizeof block.tail);
    int32_t length = 0;
    const auto dayAgo = std::chrono::system_clock::now() - std::chrono::hours(24);
    ASSERT_EQ(ONVIF_SDK_GetConfig(handle, 1, 0, &block, 96, &length), 1);
    EXPECT_EQ(length, 96);
    EXPECT_EQ(block.tail[0], 0x5A) << "bytes outside the fields are the caller's";
    const std::time_t then = std::chrono::system_clock::to_time_t(dayAgo);
    const std::tm *utc = std::gmtime(&then);
    EXPECT_EQ(block.year, utc->tm_year + 1900);
    EXPECT_EQ(block.month, utc->tm_mon + 1);
    EXPECT_EQ(block.dayOfWeek, utc->tm_wday == 0 ? 7 : utc->tm_wday);

    // Sunday 4 May 2031, 10:20:30.
    ONVIF_SDK_TimeConfig set = block;
    set.year = 2031, set.month = 5, set.day = 4, set.dayOfWeek = 7;
    set.hour = 10, set.minute = 20, set.second = 30;
    ASSERT_EQ(ONVIF_SDK_SetConfig(handle, 3, &set, 96, 5000), 1);
    ASSERT_EQ(ONVIF_SDK_GetConfig(handle, 1, 0, &block, 96, &length), 1);
    EXPECT_EQ(block.year, 2031);
    EXPECT_EQ(block.month, 5);
    EXPECT_EQ(block.day, 4);
    EXPECT_EQ(block.dayOfWeek, 7);
    EXPECT_EQ(block.hour, 10);
    EXPECT_EQ(block.minute, 20);
    EXPECT_LE(block.second - 30, 2) << "the clock runs on from the second it was set to";

    struct Bad {
        const char *what;
        int32_t code, size;
        int32_t day, month, hour, dayOfWeek;
    } const bad[] = {
        {"30 February", 3, 96, 30, 2, 10, 7}, {"month 13", 3, 96, 4, 13, 10, 7},
        {"hour 24", 3, 96, 4, 5, 24, 7},      {"day of week 0", 3, 96, 4, 5, 10, 0},
        {"code 2", 2, 96, 4, 5, 10, 7},       {"short block", 3, 95, 4, 5, 10, 7},
    };
    for (const Bad &b : bad) {
        ONVIF_SDK_TimeConfig wrong = set;
        wrong.day = b.day, wrong.month = b.month, wrong.hour = b.hour, wrong.dayOfWeek = b.dayOfWeek;
        EXPECT_EQ(ONVIF_SDK_SetConfig(handle, b.code, &wrong, b.size, 5000), 0) << b.what;
    }
    EXPECT_EQ(ONVIF_SDK_SetConfig(handle, 3, nullptr, 96, 5000), 0);
    EXPECT_EQ(ONVIF_SDK_GetConfig(handle, 2, 0, &block, 96, &length), 0);
    EXPECT_EQ(ONVIF_SDK_GetConfig(handle, 1, 0, nullptr, 96, &length), 0);
    ASSERT_EQ(ONVIF_SDK_GetConfig(handle, 1, 0, &block, 96, nullptr), 1);
    EXPECT_EQ(block.year, 2031) << "a refused setting left the clock alone";
}

TEST_F(NetworkTest, UnInitStopsEveryThreadAndNoHandlerRunsAfterIt) {
    powerOn("network alarm_period_ms=50 alarm_hold_ms=50\n"
            "camera address=10.1.0.1 name=A channels=4 fps=100 setup_ms=0 reboot_at_ms=300 "
            "reboot_ms=100\n"
            "camera address=10.1.0.2 name=B channels=4 fps=100 setup_ms=0\n");
    for (const char *address : {"10.1.0.1", "10.1.0.2"}) {
        const int32_t handle = login(address, 80, "admin", "admin");
        for (int32_t channel = 0; channel < 4; ++channel)
            ASSERT_NE(open(handle, channel), 0u);
    }
    ASSERT_TRUE(record.waitFor([](const Recorder &r) { return r.breaks.size() == 4; }));
    ONVIF_SDK_UnInit();
    powered = false;
    const size_t atUnInit = record.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(record.calls(), atUnInit);
    int32_t count = -1;
    EXPECT_EQ(ONVIF_SDK_SearchDevice(nullptr, 0, &count, 0), 0) << "the network is off";
    EXPECT_EQ(login("10.1.0.2", 80, "admin", "admin"), 0);
}

// A configuration the network cannot use makes ONVIF_SDK_Init fail and
// leaves the network off: nothing to find, nobody to log in to.
TEST_F(NetworkTest, ABadConfigurationMakesInitFailAndLeavesTheNetworkOff) {
    const char *const bad[] = {
        "camera address=10.1.0.1 name=A channels=33\n",
        "camera address=10.1.0.1 name=A fps=0\n",
        "camera address=10.1.0.1 name=SixteenCharsLong\n",
        "camera address=10.1.0.1\n",
        "camera address=10.1.0.1 name=A colour=red\n",
        "camera address=10.1.0.1 name=A port=80x\n",
        "camera address=10.1.0.1 name=A\ncamera address=10.1.0.1 name=B\n",
        "router address=10.1.0.1\n",
        "camera address=10.1.0.1 name=A password\n",
        "network search_ms=-1\ncamera address=10.1.0.1 name=A\n",
        "camera address=10.1.0.1 name=\"Front Door\n",        // a quote left open
        "camera address=10.1.0.1 name=\"\"\n",                 // an empty quoted name
        "camera address=10.1.0.1 name=\"Sixteen Chars Lo\"\n", // too long, quotes or not
        "camera address=10.1.0.1 name=A frame_header=2\n",
    };
    for (const char *config : bad) {
        writeConfig(std::string("network search_ms=0\n") + config);
        EXPECT_EQ(ONVIF_SDK_Init(), 0) << config;
        EXPECT_EQ(login("10.1.0.1", 80, "admin", "admin"), 0) << config;
        int32_t count = -1;
        std::vector<ONVIF_SDK_DeviceInfo> records(4);
        EXPECT_EQ(ONVIF_SDK_SearchDevice(records.data(), 4, &count, 0), 0) << config;
        ONVIF_SDK_UnInit();
    }
    writeConfig("camera address=10.1.0.1 name=A\n");
    setEnvironment("ONVIF_STANDIN_CONFIG", ::testing::TempDir() + "kvex-no-such-file.conf");
    EXPECT_EQ(ONVIF_SDK_Init(), 0) << "a file that cannot be read";
    ONVIF_SDK_UnInit();
    powerOn("network search_ms=0\ncamera address=10.1.0.1 name=A # a comment\n\n");
    EXPECT_NE(login("10.1.0.1", 80, "admin", "admin"), 0) << "the same line, well formed";
}

// Quoted values keep their blanks and '#'; the quotes are not part of them.
TEST_F(NetworkTest, QuotedValuesMayHoldBlanksAndHashes) {
    powerOn("network search_ms=0\n"
            "camera address=10.1.0.1 name=\"Front Door #2\" user=\"night shift\" "
            "password=\"a b\"  # the comment after them\n"
            "camera \"address=10.1.0.2\" name=Back\"Yard\"\n");
    std::vector<ONVIF_SDK_DeviceInfo> records(4);
    int32_t count = -1;
    ASSERT_EQ(ONVIF_SDK_SearchDevice(records.data(), 4, &count, 0), 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].secondText, "Front Door #2");
    EXPECT_STREQ(records[1].firstText, "10.1.0.2");
    EXPECT_STREQ(records[1].secondText, "BackYard");
    EXPECT_NE(login("10.1.0.1", 80, "night shift", "a b"), 0);
    EXPECT_EQ(login("10.1.0.1", 80, "\"night shift\"", "a b"), 0);
}

// frame_header=0: each delivery is the bare payload (every byte the low byte
// of the sequence number), as a real camera's stream carries no stand-in
// header; the other camera's frames keep theirs.
TEST_F(NetworkTest, ACameraWithoutFrameHeaderSendsBarePayloads) {
    powerOn("network search_ms=0 alarm_period_ms=0\n"
            "camera address=10.1.0.1 name=Raw channels=1 fps=100 setup_ms=0 frame_bytes=1000 "
            "frame_header=0\n"
            "camera address=10.1.0.2 name=Framed channels=1 fps=100 setup_ms=0 frame_header=1\n");
    const uint32_t raw = open(login("10.1.0.1", 80, "admin", "admin"), 0);
    const uint32_t framed = open(login("10.1.0.2", 80, "admin", "admin"), 0);
    ASSERT_TRUE(waitForFrames(raw, 30) && waitForFrames(framed, 30));
    ONVIF_SDK_StopRealPlay(raw);
    ONVIF_SDK_StopRealPlay(framed);
    uint8_t expected = 0;
    for (const Frame &frame : record.copy(&Recorder::frames)) {
        if (frame.stream == framed) {
            EXPECT_EQ(frame.header.magic, ONVIF_STANDIN_FRAME_MAGIC);
            EXPECT_TRUE(frame.payloadOk);
            continue;
        }
        EXPECT_TRUE(frame.uniform) << "no header before the payload";
        EXPECT_EQ(frame.first, expected++);
        // Key frames are three times the size, delta frames 90 % to 110 %.
        EXPECT_TRUE(frame.length == 3000 || (frame.length >= 900 && frame.length <= 1100))
            << frame.length;
    }
}

}  // namespace
}  // namespace kvexnet
