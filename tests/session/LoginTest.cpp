// Login and logout as the ONVIF client library sees them, and the bytes of
// the application's output record.
#include <cstring>

#include "AdapterTest.h"
#include "Journal.h"
#include "Recorders.h"

namespace {

using kvextest::AdapterTest;
using kvextest::AlarmRecorder;
using kvextest::asInt32;
using kvextest::callsOf;
using kvextest::int32At;

constexpr uint8_t kPattern = 0xCD;

struct RecordBuffer {
    uint8_t bytes[64];
    RecordBuffer() { std::memset(bytes, kPattern, sizeof bytes); }
    LoginOutputRecord *record() { return reinterpret_cast<LoginOutputRecord *>(bytes); }
};

TEST_F(AdapterTest, LoginPassesArgumentsThroughAndWritesOnlyTwoFields) {
    for (int32_t handle : {0x1234, static_cast<int32_t>(0x80000001u), -1}) {
        OnvifStandIn_Reset();
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_LOGIN, handle);
        RecordBuffer buffer;
        const uintptr_t option = 0x5A5A5A5Au;
        EXPECT_EQ(Kvex_LoginDevice(11, 22, 33, 44, buffer.record(), option), handle);

        for (size_t i = 0; i < sizeof buffer.bytes; ++i) {
            if ((i < 4) || (i >= 28 && i < 32))
                continue;
            EXPECT_EQ(buffer.bytes[i], kPattern) << "byte " << i << " must not change";
        }
        EXPECT_EQ(int32At(buffer.bytes, 0), 1);
        EXPECT_EQ(int32At(buffer.bytes, 28), 2);

        const auto logins = callsOf(ONVIF_STANDIN_OP_LOGIN);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].argCount, 7);
        EXPECT_EQ(logins[0].args[0], 11u);
        EXPECT_EQ(logins[0].args[1], 22u);
        EXPECT_EQ(logins[0].args[2], 33u);
        EXPECT_EQ(logins[0].args[3], 44u);
        EXPECT_EQ(logins[0].args[4], 0u);
        EXPECT_EQ(logins[0].args[5], 0u);
        // The seventh is the address of the export's copy of `option`.
        EXPECT_NE(logins[0].args[6], 0u);
        EXPECT_NE(logins[0].args[6], static_cast<uint64_t>(option));
        const auto pointed = kvextest::blockOf(ONVIF_STANDIN_OP_LOGIN, 0, 0);
        ASSERT_EQ(pointed.size(), sizeof(uintptr_t));
        uintptr_t seen = 0;
        std::memcpy(&seen, pointed.data(), sizeof seen);
        EXPECT_EQ(seen, option);

        const auto activations = callsOf(ONVIF_STANDIN_OP_ACTIVATE_LOGIN);
        ASSERT_EQ(activations.size(), 1u);
        EXPECT_EQ(asInt32(activations[0].args[0]), handle);
        EXPECT_GT(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_ACTIVATE_LOGIN, 0),
                  OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGIN, 0));
    }
}

// The record is written before ONVIF_SDK_ActivateLogin is called: the
// library may look at the login as the application will see it.
struct RecordDuringActivation {
    RecordBuffer *buffer = nullptr;
    int32_t first = 0, second = 0;
    int calls = 0;
    static void read(int32_t, uintptr_t user) {
        auto *self = reinterpret_cast<RecordDuringActivation *>(user);
        self->first = int32At(self->buffer->bytes, 0);
        self->second = int32At(self->buffer->bytes, 28);
        ++self->calls;
    }
};

TEST_F(AdapterTest, TheRecordIsWrittenBeforeTheLoginIsActivated) {
    RecordBuffer buffer;
    RecordDuringActivation seen;
    seen.buffer = &buffer;
    OnvifStandIn_SetCallHook(ONVIF_STANDIN_OP_ACTIVATE_LOGIN, &RecordDuringActivation::read,
                          reinterpret_cast<uintptr_t>(&seen));
    ASSERT_NE(Kvex_LoginDevice(1, 2, 3, 4, buffer.record(), 5), 0);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.first, 1);
    EXPECT_EQ(seen.second, 2);
}

TEST_F(AdapterTest, FailedLoginTouchesNothing) {
    OnvifStandIn_SetResult(ONVIF_STANDIN_OP_LOGIN, 0);
    RecordBuffer buffer;
    EXPECT_EQ(Kvex_LoginDevice(1, 2, 3, 4, buffer.record(), 5), 0);
    for (uint8_t b : buffer.bytes)
        ASSERT_EQ(b, kPattern);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGIN), 1);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_ACTIVATE_LOGIN), 0);
}

TEST_F(AdapterTest, LoginWithoutARecordIsRefusedBeforeTheLibrary) {
    EXPECT_EQ(Kvex_LoginDevice(1, 2, 3, 4, nullptr, 5), 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGIN), 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_ACTIVATE_LOGIN), 0);
}

TEST_F(AdapterTest, LogoutReportsTheLibraryResult) {
    const struct {
        int32_t libraryResult;
        int32_t expected;
    } cases[] = {{1, 1}, {-1, 1}, {42, 1}, {0, 0}};
    for (const auto &c : cases) {
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_LOGOUT, c.libraryResult);
        EXPECT_EQ(Kvex_Logout(0x777), c.expected) << c.libraryResult;
    }
    const auto logouts = callsOf(ONVIF_STANDIN_OP_LOGOUT);
    ASSERT_EQ(logouts.size(), 4u);
    for (const auto &call : logouts)
        EXPECT_EQ(asInt32(call.args[0]), 0x777);
    OnvifStandIn_SetResult(ONVIF_STANDIN_OP_LOGOUT, 1);
    EXPECT_EQ(Kvex_Logout(0), 1) << "handle 0 goes to the library unchanged";
    EXPECT_EQ(asInt32(callsOf(ONVIF_STANDIN_OP_LOGOUT).back().args[0]), 0);
}

// Logout drops the login's alarm states whether or not the library agreed:
// the next event starts from zeros. Another login's states are kept.
TEST_F(AdapterTest, LogoutDropsAlarmStatesEvenWhenItFails) {
    for (int32_t logoutResult : {1, 0}) {
        OnvifStandIn_Reset();
        AlarmRecorder alarms;
        alarms.registerSelf();
        ASSERT_TRUE(Kvex_InitSDK(0));
        const int32_t login = 0x1001, other = 0x2002;
        const ONVIF_SDK_EventInfo ch3{3, 4, 0}, ch5{5, 4, 0};
        ASSERT_EQ(OnvifStandIn_FireEvent(login, &ch3, 0), 1);
        ASSERT_EQ(OnvifStandIn_FireEvent(other, &ch3, 0), 1);

        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_LOGOUT, logoutResult);
        EXPECT_EQ(Kvex_Logout(login), logoutResult);

        ASSERT_EQ(OnvifStandIn_FireEvent(login, &ch5, 0), 1);
        ASSERT_EQ(OnvifStandIn_FireEvent(other, &ch5, 0), 1);
        const auto calls = alarms.calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2].states, kvextest::statesWith({5})) << "fresh record after logout";
        EXPECT_EQ(calls[3].states, kvextest::statesWith({3, 5})) << "other login kept";
        Kvex_UnInitSDK();
    }
}

}  // namespace
