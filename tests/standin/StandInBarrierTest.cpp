// An exception thrown inside the stand-in (OnvifStandIn_ThrowNextCall: an
// allocation failing there) becomes the operation's failure result at the
// stand-in's own interface. Under Wine it could not reach a catch outside
// the DLL at all: it ended the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "AdapterTest.h"
#include "OnvifSDK.h"
#include "OnvifStandIn.h"

namespace {

using kvextest::AdapterTest;

struct OperationRow {
    const char *name;
    int32_t op;
    std::function<int64_t()> call;
};

uint8_t g_block[96];
int32_t g_length;
int32_t g_count;
ONVIF_SDK_PlayRequest g_request;
ONVIF_SDK_DeviceInfo g_records[2];

// Every operation, with values the scripted stand-in answers nonzero for.
const OperationRow kOperations[] = {
    {"Init", ONVIF_STANDIN_OP_INIT, [] { return ONVIF_SDK_Init(); }},
    {"UnInit", ONVIF_STANDIN_OP_UNINIT, [] { return ONVIF_SDK_UnInit(); }},
    {"Login", ONVIF_STANDIN_OP_LOGIN, [] { return ONVIF_SDK_Login(1, 2, 3, 4, 0, 0, nullptr); }},
    {"Logout", ONVIF_STANDIN_OP_LOGOUT, [] { return ONVIF_SDK_Logout(0x1001); }},
    {"ActivateLogin", ONVIF_STANDIN_OP_ACTIVATE_LOGIN, [] { return ONVIF_SDK_ActivateLogin(0x1001); }},
    {"SetEventCB", ONVIF_STANDIN_OP_SET_EVENT_CB, [] { return ONVIF_SDK_SetEventCB(nullptr, nullptr); }},
    {"SetDisconnectCB", ONVIF_STANDIN_OP_SET_DISCONNECT_CB,
     [] { return ONVIF_SDK_SetDisconnectCB(nullptr, nullptr); }},
    {"GetConfig", ONVIF_STANDIN_OP_GET_CONFIG,
     [] { return ONVIF_SDK_GetConfig(0x1001, 1, 0, g_block, sizeof g_block, &g_length); }},
    {"SetConfig", ONVIF_STANDIN_OP_SET_CONFIG,
     [] { return ONVIF_SDK_SetConfig(0x1001, 3, g_block, sizeof g_block, 0); }},
    {"PTZControl", ONVIF_STANDIN_OP_PTZ_CONTROL,
     [] { return ONVIF_SDK_PTZControl(0x1001, 0, 21, 4, 0, 0, 0); }},
    {"StartRealPlay", ONVIF_STANDIN_OP_START_REAL_PLAY,
     [] { return static_cast<int64_t>(ONVIF_SDK_StartRealPlay(0x1001, &g_request, nullptr, nullptr)); }},
    {"StopRealPlay", ONVIF_STANDIN_OP_STOP_REAL_PLAY, [] { return ONVIF_SDK_StopRealPlay(0x5001); }},
    {"SearchDevice", ONVIF_STANDIN_OP_SEARCH_DEVICE,
     [] { return ONVIF_SDK_SearchDevice(g_records, 2, &g_count, 0); }},
};

class StandInBarrier : public ::testing::Test {
protected:
    void SetUp() override { OnvifStandIn_Reset(); }
    void TearDown() override { OnvifStandIn_Reset(); }
};

TEST_F(StandInBarrier, AThrowInsideAnOperationGivesItsFailureResult) {
    for (const OperationRow &row : kOperations) {
        SCOPED_TRACE(row.name);
        OnvifStandIn_Reset();
        OnvifStandIn_ThrowNextCall(row.op);
        int64_t result = -1;
        EXPECT_NO_THROW(result = row.call());
        EXPECT_EQ(result, 0);
        // The call was entered and answered 0; the next one is answered as
        // scripted again.
        int64_t again = 0;
        EXPECT_NO_THROW(again = row.call());
        EXPECT_NE(again, 0);
        ASSERT_EQ(OnvifStandIn_CountCalls(row.op), 2);
        const int32_t thrown = OnvifStandIn_FindCall(row.op, 0);
        OnvifStandInCall call{};
        ASSERT_EQ(OnvifStandIn_GetCall(thrown, &call), 1);
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(OnvifStandIn_ReturnedBefore(thrown, OnvifStandIn_FindCall(row.op, 1)), 1);
    }
}

TEST_F(StandInBarrier, OnlyTheMarkedOperationThrowsAndAResetForgetsTheMark) {
    OnvifStandIn_ThrowNextCall(ONVIF_STANDIN_OP_LOGOUT);
    EXPECT_EQ(ONVIF_SDK_ActivateLogin(0x1001), 1);
    OnvifStandIn_Reset();
    EXPECT_EQ(ONVIF_SDK_Logout(0x1001), 1);
}

// Through the adapter, as an application meets it: the export fails and the
// next call succeeds.
class ThrowThroughTheAdapter : public AdapterTest {};

TEST_F(ThrowThroughTheAdapter, ExportsFailAndTheLibraryStaysUsable) {
    OnvifStandIn_ThrowNextCall(ONVIF_STANDIN_OP_INIT);
    EXPECT_FALSE(Kvex_InitSDK(0));
    ASSERT_TRUE(Kvex_InitSDK(0));
    const auto login = [] {
        LoginOutputRecord record{};
        return Kvex_LoginDevice(1, 2, 3, 4, &record, 5);
    };
    OnvifStandIn_ThrowNextCall(ONVIF_STANDIN_OP_LOGIN);
    EXPECT_EQ(login(), 0);
    EXPECT_NE(login(), 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGIN), 2);
}

}  // namespace
