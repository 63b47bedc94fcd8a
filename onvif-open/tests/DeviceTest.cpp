// Login, PTZ, time and the connection watch through the ONVIF_SDK_
// operations, against FakeDevice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <thread>
#ifdef __linux__
#include <dirent.h>
#endif

#include "FakeDevice.h"
#include "TestSupport.h"

namespace {

// The fixture pairs Init with UnInit around each test. The device is a member, so it is built
// before SetUp and destroyed after TearDown, and it still answers while UnInit runs.
class OpenDevice : public ::testing::Test {
protected:
    void SetUp() override {
        shortTimeouts();
        ONVIF_SDK_Init();
    }
    void TearDown() override { ONVIF_SDK_UnInit(); }
    FakeDevice device;
};

}  // namespace

TEST_F(OpenDevice, LoginReadsClockServicesAndProfilesWithoutSendingThePassword) {
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    // The clock must be read first, because the token of the later requests carries a Created in
    // device time. The fake device answers the clock request without a token, so the login can
    // begin before it knows that time.
    EXPECT_EQ(device.operations(),
              (std::vector<std::string>{"GetSystemDateAndTime", "GetCapabilities", "GetProfiles"}));
    EXPECT_EQ(device.lastBody("GetProfiles").find("secret"), std::string::npos);
    EXPECT_NE(device.lastBody("GetProfiles").find("PasswordDigest"), std::string::npos);
    // The token's Created is in the device's time (2024-02-29), not ours.
    EXPECT_NE(device.lastBody("GetProfiles").find("<wsu:Created>2024-02-29T10:20:"), std::string::npos);
    EXPECT_EQ(ONVIF_SDK_Logout(login), 1);
    // A handle is spent by its first logout, so the same value is refused the second time.
    EXPECT_EQ(ONVIF_SDK_Logout(login), 0);
}

TEST_F(OpenDevice, LoginFallsBackToGetServices) {
    device.setMode(FakeDevice::Mode::ServicesOnly);
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    // The refused GetCapabilities still shows up in the list, since the fake device records a
    // request before it chooses the reply.
    EXPECT_EQ(device.operations(), (std::vector<std::string>{"GetSystemDateAndTime", "GetCapabilities",
                                                             "GetServices", "GetProfiles"}));
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0), 1);  // the PTZ address came from GetServices
}

TEST_F(OpenDevice, LoginFailuresGiveZero) {
    struct Case {
        const char *name;
        FakeDevice::Mode mode;
        const char *password;
    };
    // The last five modes spoil the reply to whatever is asked, so the first request already
    // fails. With the wrong password the clock is still answered, and the first request that needs
    // a token is refused.
    const Case cases[] = {
        {"wrong password", FakeDevice::Mode::Normal, "wrong"},
        {"not XML", FakeDevice::Mode::NotXml, "secret"},
        {"SOAP fault", FakeDevice::Mode::Fault, "secret"},
        {"never answers", FakeDevice::Mode::Silent, "secret"},
        {"oversized reply", FakeDevice::Mode::Oversized, "secret"},
        {"truncated reply", FakeDevice::Mode::Truncated, "secret"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device.setMode(c.mode);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(loginTo(device.port(), c.password), 0);
        // The silent device holds the connection for up to 10 s, so a login that waited for the
        // other side to close would break this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST_F(OpenDevice, LoginValuesThatAreNoTextsOrNoDeviceGiveZero) {
    static const char host[] = "127.0.0.1";
    static const char user[] = "admin";
    // The texts travel as integers. The 12 stands where the host text's address belongs, and the
    // login has to refuse it without reading from there. The second call has a good host but port
    // 0.
    EXPECT_EQ(ONVIF_SDK_Login(12, device.port(), reinterpret_cast<uintptr_t>(user),
                              reinterpret_cast<uintptr_t>(user), 0, 0, nullptr), 0);
    EXPECT_EQ(ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(host), 0, reinterpret_cast<uintptr_t>(user),
                              reinterpret_cast<uintptr_t>(user), 0, 0, nullptr), 0);
    uint16_t closedPort;
    {
        // The server lives only inside this scope. Its port number outlives it, so the login below
        // goes to a port that this server no longer serves.
        FakeServer gone([](int) {});
        closedPort = gone.port();
    }
    EXPECT_EQ(loginTo(closedPort), 0);
}

TEST_F(OpenDevice, PtzCodesBecomePtzRequests) {
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    struct Case {
        int32_t code, first, flag, result;
        const char *operation;
        const char *bodyPart;
    };
    // For the moves, first is a speed out of 64: 32 gives 0.500, 64 gives 1.000, and 16 gives
    // 0.250 on both axes, with the sign set by the code. With flag 1 a move code becomes a Stop
    // for its own axis only, and -1 stops both. For the preset codes first is the preset number,
    // and 5 has to turn into the device's token tok5.
    const Case cases[] = {
        {0, 32, 0, 1, "ContinuousMove", "<tt:PanTilt x=\"0.000\" y=\"0.500\"/>"},
        {3, 64, 0, 1, "ContinuousMove", "<tt:PanTilt x=\"1.000\" y=\"0.000\"/>"},
        {6, 16, 0, 1, "ContinuousMove", "<tt:PanTilt x=\"-0.250\" y=\"-0.250\"/>"},
        {9, 64, 0, 1, "ContinuousMove", "<tt:Zoom x=\"-1.000\"/>"},
        {2, 10, 1, 1, "Stop", "<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>false</tptz:Zoom>"},
        {-1, 0, 0, 1, "Stop", "<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom>"},
        {25, 5, 0, 1, "SetPreset", "<tptz:PresetToken>tok5</tptz:PresetToken>"},
        {27, 5, 0, 1, "GotoPreset", "<tptz:PresetToken>tok5</tptz:PresetToken>"},
        {26, 5, 0, 1, "RemovePreset", "<tptz:PresetToken>tok5</tptz:PresetToken>"},
        {34, 0, 0, 1, "GotoHomePosition", "<tptz:ProfileToken>main0</tptz:ProfileToken>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, c.code, c.first, 0, 0, c.flag), c.result);
        // lastBody gives the newest request of that name. The four ContinuousMove rows expect
        // different parts, so a row that sent nothing would find the body of an earlier row and
        // fail.
        EXPECT_NE(device.lastBody(c.operation).find(c.bodyPart), std::string::npos) << device.lastBody(c.operation);
    }
    // Codes without a PTZ request must be refused before anything goes out, so the number of
    // recorded requests may not change.
    const size_t before = device.operations().size();
    for (int32_t unsupported : {10, 11, 12, 13, 16, 17, 18, 28, 29, 40})
        EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, unsupported, 1, 0, 0, 0), 0) << unsupported;
    EXPECT_EQ(device.operations().size(), before);
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 27, 6, 0, 0, 0), 0);  // no preset named 6
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 25, 0, 0, 0, 0), 0);  // preset 0 does not exist
}

TEST_F(OpenDevice, TimeBlockReadAndWritten) {
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    ONVIF_SDK_TimeConfig block;
    // The filler makes a byte that the read leaves untouched differ from the zeros expected at the
    // end of the block.
    std::memset(&block, 0xee, sizeof block);
    int32_t length = 0;
    // Command 1 reads the time and command 3 writes it; command 2 is refused by both calls below.
    // A length of 95 is refused too, one byte short of the block.
    ASSERT_EQ(ONVIF_SDK_GetConfig(login, 1, 0, &block, 96, &length), 1);
    EXPECT_EQ(length, 96);
    EXPECT_EQ(block.year, 2024);
    EXPECT_EQ(block.month, 2);
    EXPECT_EQ(block.day, 29);
    // The device's reply has no weekday, so it has to be worked out from the date.
    EXPECT_EQ(block.dayOfWeek, 4);  // a Thursday
    // This is the UTC hour just as the device sent it. The zone text is handed over beside it and
    // not applied; in February CET would make it 11.
    EXPECT_EQ(block.hour, 10);
    EXPECT_EQ(block.minute, 20);
    EXPECT_EQ(block.second, 30);
    EXPECT_STREQ(reinterpret_cast<const char *>(block.head), "CET-1CEST,M3.5.0,M10.5.0/3");
    int32_t daylight = -1, ntp = -1;
    // The two flags are read by byte offset, and memcpy works at whatever alignment. Both start at
    // -1, which neither check accepts.
    std::memcpy(&daylight, reinterpret_cast<const uint8_t *>(&block) + 68, sizeof daylight);
    std::memcpy(&ntp, reinterpret_cast<const uint8_t *>(&block) + 72, sizeof ntp);
    EXPECT_EQ(daylight, 1);
    EXPECT_EQ(ntp, 0);  // the device's clock is manual
    // The second flag ends at 72 + 4 = 76, and from there on the block must be zero.
    for (size_t i = 76; i < sizeof block; ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&block)[i], 0) << i;
    EXPECT_EQ(ONVIF_SDK_GetConfig(login, 2, 0, &block, 96, &length), 0);
    EXPECT_EQ(ONVIF_SDK_GetConfig(login, 1, 0, &block, 95, &length), 0);

    // A block as the adapter sends it after a failed read: zero but the time.
    ONVIF_SDK_TimeConfig write{};
    write.year = 2025;
    write.month = 12;
    write.day = 31;
    write.dayOfWeek = 3;
    write.hour = 23;
    write.minute = 59;
    write.second = 58;
    ASSERT_EQ(ONVIF_SDK_SetConfig(login, 3, &write, 96, 5000), 1);
    const std::string body = device.lastBody("SetSystemDateAndTime");
    // The written block has no zone and no daylight flag, yet the request must carry both. They
    // have to come from the device's own settings, or setting the time would wipe its zone.
    for (const char *part : {"<tds:DateTimeType>Manual</tds:DateTimeType>", "<tds:DaylightSavings>true</tds:DaylightSavings>",
                             "<tt:TZ>CET-1CEST,M3.5.0,M10.5.0/3</tt:TZ>", "<tt:Hour>23</tt:Hour>", "<tt:Minute>59</tt:Minute>",
                             "<tt:Second>58</tt:Second>", "<tt:Year>2025</tt:Year>", "<tt:Month>12</tt:Month>",
                             "<tt:Day>31</tt:Day>"})
        EXPECT_NE(body.find(part), std::string::npos) << part;
    // Counts the write requests the device has received. The count is taken after the good write
    // and compared at the end, so a refused write that still reached the device would show.
    auto writes = [this] {
        const auto ops = device.operations();
        return std::count(ops.begin(), ops.end(), std::string("SetSystemDateAndTime"));
    };
    const auto written = writes();
    write.month = 13;
    EXPECT_EQ(ONVIF_SDK_SetConfig(login, 3, &write, 96, 5000), 0);
    EXPECT_EQ(ONVIF_SDK_SetConfig(login, 2, &write, 96, 5000), 0);
    // Years outside 1970-2199 are refused before anything is sent.
    write.month = 12;
    // The month is valid again, so the year alone causes the refusal. 1969 and 2200 are the
    // nearest values outside the two ends of the range.
    for (int32_t year : {1969, 2200}) {
        write.year = year;
        EXPECT_EQ(ONVIF_SDK_SetConfig(login, 3, &write, 96, 5000), 0) << year;
    }
    EXPECT_EQ(writes(), written);
}

namespace {
std::mutex gNoticeMutex;  // guards gNotices
std::vector<std::array<uintptr_t, 3>> gNotices;
// Appends under the mutex, because the test looks at the vector while notices may still arrive.
void KVEX_STDCALL onConnection(uintptr_t a, uintptr_t b, uintptr_t c, void *) {
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gNotices.push_back({a, b, c});
}
// The tests register this handler first and the connection handler second. Both are cast to one
// generic handler type, so the compiler does not check their different signatures.
int32_t KVEX_STDCALL onStreamBroken(uint32_t, int32_t, void *) { return 0; }
}  // namespace

TEST_F(OpenDevice, WatchReportsLossAndReturn) {
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onStreamBroken), nullptr);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onConnection), nullptr);
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    ONVIF_SDK_ActivateLogin(login);
    // Polls for at most 100 x 50 ms = 5 s. The lock ends with the inner block, before the sleep,
    // so that the handler can append in the meantime.
    auto waitFor = [](size_t count) {
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> lock(gNoticeMutex);
                if (gNotices.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        EXPECT_TRUE(gNotices.empty());  // a device that answers raises nothing
    }
    // The device still accepts connections and answers with status 200, so this shows that an
    // unreadable reply counts as a loss.
    device.setMode(FakeDevice::Mode::NotXml);
    ASSERT_TRUE(waitFor(1));
    device.setMode(FakeDevice::Mode::Normal);
    ASSERT_TRUE(waitFor(2));
    // The logout comes before the lock, because a notice still under way needs the same mutex to
    // finish.
    ONVIF_SDK_Logout(login);
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    // Going through uint32_t keeps a handle with its top bit set from being sign-extended when
    // uintptr_t is wider.
    const uintptr_t l = static_cast<uint32_t>(login);
    // The values are the login, the state (0 for lost, 1 for back) and the device's port.
    EXPECT_EQ(gNotices[0], (std::array<uintptr_t, 3>{l, 0, device.port()}));
    EXPECT_EQ(gNotices[1], (std::array<uintptr_t, 3>{l, 1, device.port()}));
}

namespace {
FakeDevice *gWatched = nullptr;  // set before the watch starts, read by its notices
// -1 means that no loss has been reported yet.
std::atomic<int> gBadAnswersAtLoss{-1};
void KVEX_STDCALL recordLoss(uintptr_t, uintptr_t state, uintptr_t, void *) {
    // Only the first loss is kept, so a later notice cannot change the count under test.
    if (state == 0 && gBadAnswersAtLoss.load() < 0)
        gBadAnswersAtLoss = gWatched->badAnswers();
}
}  // namespace

TEST_F(OpenDevice, WatchReportsLossAfterExactlyTheSetNumberOfFailedProbes) {
    // The watch probes one at a time, so when the loss is reported the
    // device has answered exactly that many probes badly.
    for (int failures : {1, 3}) {
        onvifopen::settings().watchFailures = failures;
        gWatched = &device;
        // Without this reset the second round would take the first round's value for its own and
        // stop waiting at once.
        gBadAnswersAtLoss = -1;
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onStreamBroken), nullptr);
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&recordLoss), nullptr);
        device.setMode(FakeDevice::Mode::Normal);
        const int32_t login = loginTo(device.port());
        ASSERT_NE(login, 0);
        // The device's count runs on from round to round, so the number before the watch starts is
        // subtracted. The device turns bad after this line, and the bad answers that follow belong
        // to the watch.
        const int before = device.badAnswers();
        ONVIF_SDK_ActivateLogin(login);
        device.setMode(FakeDevice::Mode::NotXml);
        for (int i = 0; i < 100 && gBadAnswersAtLoss.load() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If no loss came within the 2 s, the value is still -1 and the difference is negative, so
        // the check fails as well.
        EXPECT_EQ(gBadAnswersAtLoss.load() - before, failures);
        ONVIF_SDK_Logout(login);
        // Starts the next round from a new Init, with both handlers registered again. The last
        // Init is the one that TearDown undoes.
        ONVIF_SDK_UnInit();
        ONVIF_SDK_Init();
    }
}

namespace {
std::atomic<int32_t> gLogoutFromNotice{0};
std::atomic<int> gNoticesSeen{0};
// Logs out while the notice is still running. A logout that waited for that notice to end would
// never return here.
void KVEX_STDCALL logoutOnNotice(uintptr_t, uintptr_t, uintptr_t, void *) {
    ++gNoticesSeen;
    ONVIF_SDK_Logout(gLogoutFromNotice.load());
}
}  // namespace

TEST_F(OpenDevice, LogoutFromInsideAConnectionNotice) {
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onStreamBroken), nullptr);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&logoutOnNotice), nullptr);
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    // Stored before the watch is activated, so that the first notice already finds the right
    // handle.
    gLogoutFromNotice = login;
    ONVIF_SDK_ActivateLogin(login);
    device.setMode(FakeDevice::Mode::NotXml);
    for (int i = 0; i < 100 && gNoticesSeen.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(gNoticesSeen.load(), 1);
    device.setMode(FakeDevice::Mode::Normal);
    // The device answers again, and this wait gives a watch that had survived the logout time to
    // report it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(gNoticesSeen.load(), 1);  // logged out: no "back" notice
    EXPECT_EQ(ONVIF_SDK_Logout(login), 0);
}

namespace {
using Steady = std::chrono::steady_clock;
long long msSince(Steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}
// Waits (bounded) until the device has seen an operation that often.
bool seen(FakeDevice &device, const char *operation, int times) {
    for (int i = 0; i < 250 && device.count(operation) < times; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return device.count(operation) >= times;
}
}  // namespace

// Logout ends what the login has in flight: a clock read of the watch, a
// pull, an Unsubscribe to a device that never answers. The device holds
// each such request 10 s; Logout returns long before.
TEST_F(OpenDevice, LogoutDoesNotWaitForADeviceThatNeverAnswers) {
    onvifopen::settings().watchPeriodMs = 1000;  // a probe's reply time-out: 1 s
    struct Case {
        const char *name;
        bool events;
        std::vector<std::string> hang;
        const char *inFlight;
    };
    const Case cases[] = {
        {"a clock read", false, {"GetSystemDateAndTime"}, "GetSystemDateAndTime"},
        {"a pull and its Unsubscribe", true, {"PullMessages", "Unsubscribe"}, "PullMessages"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice hanging;
        if (c.events)
            hanging.setEvents({});
        const int32_t login = loginTo(hanging.port());
        ASSERT_NE(login, 0);
        hanging.setHang(c.hang);
        const int before = hanging.count(c.inFlight);
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
        ASSERT_TRUE(seen(hanging, c.inFlight, before + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto started = Steady::now();
        EXPECT_EQ(ONVIF_SDK_Logout(login), 1);
        EXPECT_LT(msSince(started), 400);
    }
}

// UnInit with many logins whose device has stopped answering anything:
// each has a clock read and a pull in flight, and each Unsubscribe would
// wait too.
TEST_F(OpenDevice, UnInitDoesNotWaitForDevicesThatNeverAnswer) {
    onvifopen::settings().watchPeriodMs = 2000;
    FakeDevice hanging;
    hanging.setEvents({});
    constexpr int kLogins = 64;
    for (int i = 0; i < kLogins; ++i) {
        const int32_t login = loginTo(hanging.port());
        ASSERT_NE(login, 0);
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
    }
    hanging.setHang({"GetSystemDateAndTime", "PullMessages", "Unsubscribe"});
    ASSERT_TRUE(seen(hanging, "GetSystemDateAndTime", 2 * kLogins));  // every login's, and one probe each
    const auto started = Steady::now();
    EXPECT_EQ(ONVIF_SDK_UnInit(), 1);
    EXPECT_LT(msSince(started), 1000);
}

// A lost device is probed more often than one that answers, so that its
// return is reported soon after it answers again and not up to a whole
// probe period later (the adapter reopens the device's views on that
// notice). The device answers again just after the loss was reported, right
// after a probe: a watch still on its 2 s period would report it back about
// 2 s later.
TEST_F(OpenDevice, WatchReportsAReturnSoonAfterTheDeviceAnswersAgain) {
    onvifopen::settings().watchPeriodMs = 2000;
    onvifopen::settings().watchFailures = 1;
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onStreamBroken), nullptr);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onConnection), nullptr);
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        gNotices.clear();
    }
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
    auto notices = [] {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        return gNotices.size();
    };
    device.setMode(FakeDevice::Mode::NotXml);
    for (int i = 0; i < 400 && notices() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(notices(), 1u);
    device.setMode(FakeDevice::Mode::Normal);
    const auto answering = Steady::now();
    for (int i = 0; i < 400 && notices() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long long tookMs = msSince(answering);
    ONVIF_SDK_Logout(login);
    ASSERT_EQ(notices(), 2u);
    EXPECT_LT(tookMs, 1000);
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    EXPECT_EQ(gNotices[1][1], 1u);  // back
}

#ifdef __linux__
namespace {
// Threads of this process now: the fewest of a few readings (the fake
// device's connection threads come and go).
int threadsNow() {
    int fewest = 1 << 30;
    for (int i = 0; i < 5; ++i) {
        int n = 0;
        if (DIR *dir = opendir("/proc/self/task")) {
            while (const dirent *e = readdir(dir))
                n += e->d_name[0] != '.';
            closedir(dir);
        }
        fewest = std::min(fewest, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fewest;
}
}  // namespace

// The watches and subscriptions of many logins share a few threads.
TEST_F(OpenDevice, ManyActiveLoginsTakeAHandfulOfThreads) {
    onvifopen::settings().eventEmptyPullMs = 200;
    FakeDevice events;
    events.setEvents({});
    constexpr int kLogins = 64;
    std::vector<int32_t> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.push_back(loginTo(events.port()));
        ASSERT_NE(logins.back(), 0);
    }
    const int before = threadsNow();
    for (int32_t login : logins)
        ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
    ASSERT_TRUE(seen(events, "PullMessages", kLogins));
    const int during = threadsNow();
    EXPECT_LE(during - before, 8) << before << " threads before, " << during << " with the logins active";
    onvifopen::settings().eventEmptyPullMs = onvifopen::Settings().eventEmptyPullMs.load();
}
#endif

#ifdef __linux__
// A call made while the device is away waits in its connect (the device's
// queue is full, its SYN is dropped). Once the device is back and the watch
// has seen it, the call goes through, within its connect time-out.
// (On the loopback the system completes such a connect within a second of
// the queue's emptying, so this does not tell a fresh connect from the old
// one; the watch's "back" starts the fresh one.)
TEST_F(OpenDevice, ACallStuckInItsConnectConnectsAfreshWhenTheDeviceIsBack) {
    onvifopen::settings().connectMs = 6000;
    onvifopen::settings().replyMs = 10000;
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onStreamBroken), nullptr);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onConnection), nullptr);
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        gNotices.clear();
    }
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
    device.setAway(true);
    auto notices = [] {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        return gNotices.size();
    };
    for (int i = 0; i < 200 && notices() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(notices(), 1u);  // lost
    std::atomic<int32_t> result{-1};
    std::thread call([&] { result = ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the SYN sent again at 3 s
    device.setAway(false);
    call.join();
    EXPECT_EQ(result.load(), 1);  // not failed at the connect time-out, 6 s after it began
    // The notice goes through the notifier, maybe after the call returned.
    for (int i = 0; i < 100 && notices() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(notices(), 2u);  // back
    ONVIF_SDK_Logout(login);
}
#endif
