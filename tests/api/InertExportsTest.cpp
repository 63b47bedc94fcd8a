// The eighteen inert exports fail at once with their fixed results, whatever
// they are given, and touch nothing in the ONVIF client library.
#include "AdapterTest.h"
#include "Recorders.h"

namespace {

using kvextest::AdapterTest;

constexpr uintptr_t kJunk = static_cast<uintptr_t>(0xA5A5A5A5u);

TEST_F(AdapterTest, InertExportsReturnTheirFixedResults) {
    const int32_t before = OnvifStandIn_CallCount();
    for (uintptr_t v : {uintptr_t{0}, uintptr_t{1}, kJunk, ~uintptr_t{0}}) {
        const auto flag = static_cast<uint8_t>(v);
        EXPECT_EQ(Kvex_StartTalk(v, v, v, v), 0);
        EXPECT_FALSE(Kvex_StopTalk(v, v));
        EXPECT_EQ(Kvex_SendTalkData(v, v, v), 0);
        EXPECT_FALSE(Kvex_GetDevConfig(v, v, v, v, v, v, v, flag));
        EXPECT_FALSE(Kvex_SetDevConfig(v, v, v, v, v, flag));
        EXPECT_FALSE(Kvex_MakeKeyFrame(v, v, v));
        EXPECT_EQ(Kvex_QueryRecrodFile(v, v, v), 0);
        EXPECT_EQ(Kvex_PlaybackByRecordFile(v, v, v, v, v, v), 0);
        EXPECT_EQ(Kvex_DownLoadByRecordFile(v, v, v, v, v, v), 0);
        EXPECT_EQ(Kvex_PlaybackByTime(v, v, v, v, v, v, v), 0);
        EXPECT_FALSE(Kvex_PlaybackControl(v, v, v));
        EXPECT_FALSE(Kvex_PausePlayback(v, v, v, flag));
        EXPECT_FALSE(Kvex_StopPlayback(v, v, v));
        EXPECT_FALSE(Kvex_StopDownLoad(v, v, v));
        EXPECT_FALSE(Kvex_SeekPlayBack(v, v, v, v, v));
        EXPECT_FALSE(Kvex_IoControl());
        EXPECT_FALSE(KVEX_InitP2PServerAddress());
        EXPECT_FALSE(KVEX_MouseClick());
    }
    EXPECT_EQ(OnvifStandIn_CallCount(), before);
}

// An inert export made before Kvex_InitSDK creates the adapter that the
// following Kvex_InitSDK then uses: state set up before it survives.
TEST_F(AdapterTest, InertExportBeforeInitSharesTheAdapter) {
    kvextest::AlarmRecorder alarms;
    EXPECT_EQ(Kvex_StartTalk(0, 0, 0, 0), 0);
    alarms.registerSelf();
    ASSERT_TRUE(Kvex_InitSDK(0));
    const ONVIF_SDK_EventInfo event{0, 4, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &event, 0), 1);
    EXPECT_EQ(alarms.calls().size(), 1u);
}

}  // namespace
