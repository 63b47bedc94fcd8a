// When the adapter exists: what the interface cannot show.
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "adapter/CDeviceAdapter.h"

namespace {

using kvextest::AdapterTest;

TEST_F(AdapterTest, ThreeInertExportsNeverCreateTheAdapter) {
    ASSERT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
    EXPECT_FALSE(Kvex_IoControl());
    EXPECT_FALSE(KVEX_InitP2PServerAddress());
    EXPECT_FALSE(KVEX_MouseClick());
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
}

TEST_F(AdapterTest, AnyOtherExportCreatesTheAdapterThatLaterCallsUse) {
    ASSERT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
    EXPECT_EQ(Kvex_StartTalk(0, 0, 0, 0), 0);
    CDeviceAdapter *created = CDeviceAdapter::CurrentAdapter();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(Kvex_InitSDK(3));
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), created);
    Kvex_UnInitSDK();
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
}

// Every export but the three above (and Kvex_UnInitSDK, which destroys what
// it obtained) creates the adapter on its first call, working or inert.
TEST_F(AdapterTest, EveryOtherExportCreatesTheAdapter) {
    const struct {
        const char *name;
        void (*call)();
    } exports[] = {
        {"Kvex_InitSDK", [] { Kvex_InitSDK(0); }},
        {"Kvex_SetMessageCallback", [] { Kvex_SetMessageCallback(99, nullptr, 0); }},
        {"Kvex_LoginDevice", [] { Kvex_LoginDevice(0, 0, 0, 0, nullptr, 0); }},
        {"Kvex_Logout", [] { Kvex_Logout(0); }},
        {"Kvex_StartRealPlay", [] { Kvex_StartRealPlay(0, 0, 0, 0, nullptr, 0, 0); }},
        {"Kvex_StopRealPlay", [] { Kvex_StopRealPlay(0, 0, 0); }},
        {"Kvex_SendPtzCtrl", [] { Kvex_SendPtzCtrl(0, 0, -1, nullptr, 0, 0, 0); }},
        {"Kvex_SearchDevice", [] { Kvex_SearchDevice(nullptr, nullptr, 0); }},
        {"Kvex_SynDeviceTime", [] { Kvex_SynDeviceTime(0); }},
        {"Kvex_StartTalk", [] { Kvex_StartTalk(0, 0, 0, 0); }},
        {"Kvex_StopTalk", [] { Kvex_StopTalk(0, 0); }},
        {"Kvex_SendTalkData", [] { Kvex_SendTalkData(0, 0, 0); }},
        {"Kvex_GetDevConfig", [] { Kvex_GetDevConfig(0, 0, 0, 0, 0, 0, 0, 0); }},
        {"Kvex_SetDevConfig", [] { Kvex_SetDevConfig(0, 0, 0, 0, 0, 0); }},
        {"Kvex_MakeKeyFrame", [] { Kvex_MakeKeyFrame(0, 0, 0); }},
        {"Kvex_QueryRecrodFile", [] { Kvex_QueryRecrodFile(0, 0, 0); }},
        {"Kvex_PlaybackByRecordFile", [] { Kvex_PlaybackByRecordFile(0, 0, 0, 0, 0, 0); }},
        {"Kvex_DownLoadByRecordFile", [] { Kvex_DownLoadByRecordFile(0, 0, 0, 0, 0, 0); }},
        {"Kvex_PlaybackByTime", [] { Kvex_PlaybackByTime(0, 0, 0, 0, 0, 0, 0); }},
        {"Kvex_PlaybackControl", [] { Kvex_PlaybackControl(0, 0, 0); }},
        {"Kvex_PausePlayback", [] { Kvex_PausePlayback(0, 0, 0, 0); }},
        {"Kvex_StopPlayback", [] { Kvex_StopPlayback(0, 0, 0); }},
        {"Kvex_StopDownLoad", [] { Kvex_StopDownLoad(0, 0, 0); }},
        {"Kvex_SeekPlayBack", [] { Kvex_SeekPlayBack(0, 0, 0, 0, 0); }},
    };
    for (const auto &e : exports) {
        Kvex_UnInitSDK();
        ASSERT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
        e.call();
        EXPECT_NE(CDeviceAdapter::CurrentAdapter(), nullptr) << e.name;
    }
}

TEST_F(AdapterTest, SimultaneousFirstCallsShareOneAdapter) {
    for (int round = 0; round < 20; ++round) {
        Kvex_UnInitSDK();
        std::vector<CDeviceAdapter *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = CDeviceAdapter::GetAdapter(); });
        for (auto &t : threads)
            t.join();
        for (CDeviceAdapter *a : seen)
            EXPECT_EQ(a, CDeviceAdapter::CurrentAdapter());
    }
}

}  // namespace
