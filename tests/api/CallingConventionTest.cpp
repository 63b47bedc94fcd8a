// On 32-bit x86: every export leaves its arguments for the caller to remove,
// and the stand-in catches a handler that does not remove its own.
#include <cstring>

#include "AdapterTest.h"

namespace {

using kvextest::AdapterTest;

struct ExportCase {
    const char *name;
    const void *function;
    int32_t argCount;
    bool returnsBool;
};

template <typename F>
const void *address(F *function) {
    return reinterpret_cast<const void *>(function);
}

TEST_F(AdapterTest, ExportsLeaveTheirArgumentsToTheCaller) {
    if (!OnvifStandIn_StackChecked())
        GTEST_SKIP() << "calling conventions exist only on 32-bit x86";
    const ExportCase cases[] = {
        {"Kvex_InitSDK", address(&Kvex_InitSDK), 1, true},
        {"Kvex_SetMessageCallback", address(&Kvex_SetMessageCallback), 3, false},
        {"Kvex_LoginDevice", address(&Kvex_LoginDevice), 6, false},
        {"Kvex_Logout", address(&Kvex_Logout), 1, false},
        {"Kvex_StartRealPlay", address(&Kvex_StartRealPlay), 7, false},
        {"Kvex_StopRealPlay", address(&Kvex_StopRealPlay), 3, false},
        {"Kvex_SendPtzCtrl", address(&Kvex_SendPtzCtrl), 7, true},
        {"Kvex_SearchDevice", address(&Kvex_SearchDevice), 3, true},
        {"Kvex_SynDeviceTime", address(&Kvex_SynDeviceTime), 1, true},
        {"Kvex_StartTalk", address(&Kvex_StartTalk), 4, false},
        {"Kvex_StopTalk", address(&Kvex_StopTalk), 2, true},
        {"Kvex_SendTalkData", address(&Kvex_SendTalkData), 3, false},
        {"Kvex_GetDevConfig", address(&Kvex_GetDevConfig), 8, true},
        {"Kvex_SetDevConfig", address(&Kvex_SetDevConfig), 6, true},
        {"Kvex_MakeKeyFrame", address(&Kvex_MakeKeyFrame), 3, true},
        {"Kvex_QueryRecrodFile", address(&Kvex_QueryRecrodFile), 3, false},
        {"Kvex_PlaybackByRecordFile", address(&Kvex_PlaybackByRecordFile), 6, false},
        {"Kvex_DownLoadByRecordFile", address(&Kvex_DownLoadByRecordFile), 6, false},
        {"Kvex_PlaybackByTime", address(&Kvex_PlaybackByTime), 7, false},
        {"Kvex_PlaybackControl", address(&Kvex_PlaybackControl), 3, true},
        {"Kvex_PausePlayback", address(&Kvex_PausePlayback), 4, true},
        {"Kvex_StopPlayback", address(&Kvex_StopPlayback), 3, true},
        {"Kvex_StopDownLoad", address(&Kvex_StopDownLoad), 3, true},
        {"Kvex_SeekPlayBack", address(&Kvex_SeekPlayBack), 5, true},
        {"Kvex_IoControl", address(&Kvex_IoControl), 4, true},
        {"KVEX_InitP2PServerAddress", address(&KVEX_InitP2PServerAddress), 4, true},
        {"KVEX_MouseClick", address(&KVEX_MouseClick), 4, true},
        {"Kvex_UnInitSDK", address(&Kvex_UnInitSDK), 0, false},
    };
    // Arguments every export accepts harmlessly: a null record or array, an
    // unknown PTZ command, an ignored message type.
    uint32_t args[8] = {0, 0, 0xFFFFFF00u, 0, 0, 0, 0, 0};
    for (const ExportCase &c : cases) {
        int32_t removed = -1;
        const uint32_t result = OnvifStandIn_CallChecked(c.function, args, c.argCount, &removed);
        EXPECT_EQ(removed, 0) << c.name << " removed its own arguments";
        if (c.returnsBool) {
            const auto low = static_cast<uint8_t>(result & 0xFFu);
            EXPECT_TRUE(low == 0 || low == 1) << c.name;
        }
    }
}

int32_t wrongConventionEvent(int32_t, const ONVIF_SDK_EventInfo *, void *) { return 0; }
int32_t KVEX_STDCALL rightConventionEvent(int32_t, const ONVIF_SDK_EventInfo *, void *) {
    return 0;
}

TEST_F(AdapterTest, StandInCountsAHandlerThatLeavesItsArguments) {
    if (!OnvifStandIn_StackChecked())
        GTEST_SKIP() << "calling conventions exist only on 32-bit x86";
    // Register directly with the library, as a second client would.
    ONVIF_SDK_SetEventCB(&rightConventionEvent, nullptr);
    const ONVIF_SDK_EventInfo event{0, 4, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(1, &event, 0), 1);
    EXPECT_EQ(OnvifStandIn_StackFaults(), 0);

    // A caller-cleans function forced in where a callee-cleans one belongs.
    ONVIF_SDK_SetEventCB(reinterpret_cast<ONVIF_SDK_EventHandler>(
                             reinterpret_cast<void (*)(void)>(&wrongConventionEvent)),
                         nullptr);
    ASSERT_EQ(OnvifStandIn_FireEvent(1, &event, 0), 1);
    EXPECT_EQ(OnvifStandIn_StackFaults(), 1);
    OnvifStandIn_Reset();  // clear the deliberate fault before the fixture checks
}

}  // namespace
