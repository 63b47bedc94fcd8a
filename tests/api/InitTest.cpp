// Initialisation and shutdown: what reaches the ONVIF client library, in
// which order, and what a fresh adapter looks like afterwards.
#include <thread>

#include "AdapterTest.h"
#include "Journal.h"
#include "Recorders.h"

namespace {

using kvextest::AdapterTest;
using kvextest::allCalls;
using kvextest::callsOf;

// Init, then the stream-disconnect handler, the event handler and the
// connection handler, all with the same non-null user data.
void expectInitSequence(const std::vector<OnvifStandInCall> &calls, size_t at) {
    ASSERT_GE(calls.size(), at + 4);
    EXPECT_EQ(calls[at].op, ONVIF_STANDIN_OP_INIT);
    EXPECT_EQ(calls[at + 1].op, ONVIF_STANDIN_OP_SET_DISCONNECT_CB);
    EXPECT_EQ(calls[at + 2].op, ONVIF_STANDIN_OP_SET_EVENT_CB);
    EXPECT_EQ(calls[at + 3].op, ONVIF_STANDIN_OP_SET_DISCONNECT_CB);
    const uint64_t user = calls[at + 1].args[1];
    EXPECT_NE(user, 0u);
    EXPECT_EQ(calls[at + 2].args[1], user);
    EXPECT_EQ(calls[at + 3].args[1], user);
    for (size_t i = at + 1; i < at + 4; ++i)
        EXPECT_NE(calls[i].args[0], 0u) << "handler " << i;
    EXPECT_NE(calls[at + 1].args[0], calls[at + 3].args[0])
        << "the two disconnect registrations are different handlers";
}

TEST_F(AdapterTest, InitCallsInitThenRegistersThreeHandlersInOrder) {
    EXPECT_TRUE(Kvex_InitSDK(7));
    const auto calls = allCalls();
    ASSERT_EQ(calls.size(), 4u);
    expectInitSequence(calls, 0);
}

TEST_F(AdapterTest, FailedInitReturnsFalseButStillRegisters) {
    OnvifStandIn_SetResult(ONVIF_STANDIN_OP_INIT, 0);
    EXPECT_FALSE(Kvex_InitSDK(42));
    const auto calls = allCalls();
    ASSERT_EQ(calls.size(), 4u);
    expectInitSequence(calls, 0);
}

TEST_F(AdapterTest, AnyNonzeroInitResultIsSuccess) {
    for (int32_t result : {1, -1, 0x7FFFFFFF}) {
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_INIT, result);
        EXPECT_TRUE(Kvex_InitSDK(0)) << result;
    }
}

TEST_F(AdapterTest, RepeatedInitRunsEverythingAgain) {
    EXPECT_TRUE(Kvex_InitSDK(1));
    EXPECT_TRUE(Kvex_InitSDK(2));
    const auto calls = allCalls();
    ASSERT_EQ(calls.size(), 8u);
    expectInitSequence(calls, 0);
    expectInitSequence(calls, 4);
    EXPECT_EQ(calls[1].args[1], calls[5].args[1]) << "the same adapter both times";
}

TEST_F(AdapterTest, UnInitWithoutAnAdapterStillShutsTheLibraryDown) {
    Kvex_UnInitSDK();
    const auto calls = allCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, ONVIF_STANDIN_OP_UNINIT);
}

// After Kvex_UnInitSDK the next call starts from a fresh adapter: the alarm
// callback registered before is gone.
TEST_F(AdapterTest, UnInitDiscardsTheAdapter) {
    kvextest::AlarmRecorder alarms;
    alarms.registerSelf();
    ASSERT_TRUE(Kvex_InitSDK(0));
    const ONVIF_SDK_EventInfo event{1, 4, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &event, 0), 1);
    ASSERT_EQ(alarms.calls().size(), 1u);

    Kvex_UnInitSDK();
    EXPECT_EQ(OnvifStandIn_FireEvent(0x1001, &event, 0), 0)
        << "no handler may be called after the library was shut down";
    ASSERT_TRUE(Kvex_InitSDK(0));
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &event, 0), 1);
    EXPECT_EQ(alarms.calls().size(), 1u) << "a fresh adapter has empty slots";
}

TEST_F(AdapterTest, HandlersIgnoreNullUserData) {
    kvextest::AlarmRecorder alarms;
    alarms.registerSelf();
    ASSERT_TRUE(Kvex_InitSDK(0));
    const ONVIF_SDK_EventInfo event{1, 4, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &event, ONVIF_STANDIN_NULL_USER), 1);
    EXPECT_EQ(alarms.calls().size(), 0u);
}

// Exports that come in while Kvex_UnInitSDK is shutting the library down are
// refused with their failure results; Kvex_StopRealPlay's is 1, as for any
// play handle it does not know.
struct RefusedDuringShutdown {
    int32_t stop = -1, login = -1, search = -1, init = -1;
    static void call(int32_t, uintptr_t user) {
        auto *seen = reinterpret_cast<RefusedDuringShutdown *>(user);
        std::thread other([seen] {
            uint8_t record[64] = {};
            DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
            int32_t count = 0;
            seen->stop = Kvex_StopRealPlay(1, 0, 0);
            seen->login = Kvex_LoginDevice(1, 2, 3, 4,
                                           reinterpret_cast<LoginOutputRecord *>(record), 5);
            seen->search = Kvex_SearchDevice(devices, &count, 0) ? 1 : 0;
            seen->init = Kvex_InitSDK(0) ? 1 : 0;
        });
        other.join();
    }
};

TEST_F(AdapterTest, ExportsRefusedDuringShutdownGiveTheirFailureResults) {
    ASSERT_TRUE(Kvex_InitSDK(0));
    RefusedDuringShutdown seen;
    OnvifStandIn_SetCallHook(ONVIF_STANDIN_OP_UNINIT, &RefusedDuringShutdown::call,
                          reinterpret_cast<uintptr_t>(&seen));
    Kvex_UnInitSDK();
    OnvifStandIn_SetCallHook(ONVIF_STANDIN_OP_UNINIT, nullptr, 0);
    EXPECT_EQ(seen.stop, 1);
    EXPECT_EQ(seen.login, 0);
    EXPECT_EQ(seen.search, 0);
    EXPECT_EQ(seen.init, 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGIN), 0) << "a refused export reached the library";
}

}  // namespace
