// The three message-callback slots: which types fill which slot, whole-pair
// replacement, emptying, and the types that are ignored.
#include "AdapterTest.h"
#include "Recorders.h"

namespace {

using kvextest::AdapterTest;
using kvextest::AlarmRecorder;
using kvextest::DisconnectRecorder;

const ONVIF_SDK_EventInfo kMotion{0, 4, 0};

TEST_F(AdapterTest, NoCallbackBeforeRegistration) {
    ASSERT_TRUE(Kvex_InitSDK(0));
    EXPECT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
    EXPECT_EQ(OnvifStandIn_FireConnection(5, 6, 7, 0), 1);
}

TEST_F(AdapterTest, SecondRegistrationReplacesFunctionAndUserDataTogether) {
    AlarmRecorder first, second;
    first.registerSelf();
    second.registerSelf();
    ASSERT_TRUE(Kvex_InitSDK(0));
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
    EXPECT_TRUE(first.calls().empty());
    ASSERT_EQ(second.calls().size(), 1u);
    EXPECT_EQ(second.calls()[0].user, reinterpret_cast<uintptr_t>(&second));
}

TEST_F(AdapterTest, NullFunctionEmptiesTheSlot) {
    AlarmRecorder alarms;
    alarms.registerSelf();
    Kvex_SetMessageCallback(KVEX_MSG_ALARM, nullptr, reinterpret_cast<uintptr_t>(&alarms));
    ASSERT_TRUE(Kvex_InitSDK(0));
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
    EXPECT_TRUE(alarms.calls().empty());
}

TEST_F(AdapterTest, DisconnectCallbackReceivesTheThreeValuesAndItsUserData) {
    DisconnectRecorder disconnects;
    disconnects.registerSelf();
    ASSERT_TRUE(Kvex_InitSDK(0));
    ASSERT_EQ(OnvifStandIn_FireConnection(5, 6, 7, 0), 1);
    const uintptr_t big = ~uintptr_t{0} - 1;
    ASSERT_EQ(OnvifStandIn_FireConnection(big, 0, big - 7, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireConnection(1, 2, 3, ONVIF_STANDIN_NULL_USER), 1);
    const auto calls = disconnects.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, 5u);
    EXPECT_EQ(calls[0].second, 6u);
    EXPECT_EQ(calls[0].third, 7u);
    EXPECT_EQ(calls[0].user, reinterpret_cast<uintptr_t>(&disconnects));
    EXPECT_EQ(calls[1].first, big);
    EXPECT_EQ(calls[1].second, 0u);
    EXPECT_EQ(calls[1].third, big - 7);
}

// A type other than 0, 3 and 10 changes no slot: registering an alarm and a
// disconnect recorder under such a type leaves both slots empty, and a later
// registration under the ignored type does not disturb the real ones.
TEST_F(AdapterTest, OtherMessageTypesAreIgnored) {
    AlarmRecorder alarms, stray;
    DisconnectRecorder disconnects, strayDisconnects;
    for (int32_t type : {1, 2, 4, 5, 6, 7, 8, 9, 11, 100, -1, -10}) {
        Kvex_SetMessageCallback(type, kvextest::asMessageCallback(&AlarmRecorder::callback),
                                reinterpret_cast<uintptr_t>(&stray));
    }
    ASSERT_TRUE(Kvex_InitSDK(0));
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
    EXPECT_TRUE(stray.calls().empty());

    alarms.registerSelf();
    disconnects.registerSelf();
    for (int32_t type : {1, 2, 4, 5, 6, 7, 8, 9, 11, -1}) {
        Kvex_SetMessageCallback(type,
                                kvextest::asMessageCallback(&DisconnectRecorder::callback),
                                reinterpret_cast<uintptr_t>(&strayDisconnects));
    }
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireConnection(1, 2, 3, 0), 1);
    EXPECT_EQ(alarms.calls().size(), 1u);
    EXPECT_EQ(disconnects.calls().size(), 1u);
    EXPECT_TRUE(strayDisconnects.calls().empty());
}

// A handler reading a slot while the application replaces it never pairs the
// new function with the old user data (each recorder only accepts its own).
class CheckingRecorder {
public:
    static void KVEX_STDCALL callback(int32_t, int32_t, const uint8_t *, int32_t, uintptr_t user) {
        auto *self = reinterpret_cast<CheckingRecorder *>(user);
        if (self->magic != kMagic)
            mismatches.fetch_add(1);
        else
            self->seen.fetch_add(1);
    }
    static void KVEX_STDCALL otherCallback(int32_t, int32_t, const uint8_t *, int32_t,
                                           uintptr_t user) {
        if (user != 0x51)
            mismatches.fetch_add(1);
    }
    static constexpr uint32_t kMagic = 0xC0FFEE;
    static std::atomic<int> mismatches;
    uint32_t magic = kMagic;
    std::atomic<int> seen{0};
};
std::atomic<int> CheckingRecorder::mismatches{0};

TEST_F(AdapterTest, SlotReplacementIsAtomicForHandlers) {
    CheckingRecorder recorder;
    CheckingRecorder::mismatches = 0;
    ASSERT_TRUE(Kvex_InitSDK(0));
    std::atomic<bool> done{false};
    std::atomic<int> fired{0};
    // The writer goes on until 200 events have been handled (within a bound),
    // so that reads overlap the replacements whatever the two threads' speeds.
    std::thread writer([&] {
        for (int i = 0; i < 2000 || (fired.load() < 200 && i < 2000000); ++i) {
            Kvex_SetMessageCallback(
                KVEX_MSG_ALARM, kvextest::asMessageCallback(&CheckingRecorder::callback),
                reinterpret_cast<uintptr_t>(&recorder));
            Kvex_SetMessageCallback(KVEX_MSG_ALARM,
                                    kvextest::asMessageCallback(&CheckingRecorder::otherCallback),
                                    0x51);
        }
        done = true;
    });
    while (!done || fired.load() < 20) {
        ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, &kMotion, 0), 1);
        fired.fetch_add(1);
    }
    writer.join();
    EXPECT_EQ(CheckingRecorder::mismatches.load(), 0);
}

}  // namespace
