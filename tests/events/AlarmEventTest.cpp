// Device events turned into alarm states: the event-kind table, the channel
// range, the state byte, and how states accumulate per login.
#include <atomic>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "Recorders.h"

namespace {

using kvextest::AdapterTest;
using kvextest::AlarmRecorder;
using kvextest::statesWith;

class AlarmTest : public kvextest::InitialisedAdapterTest {
protected:
    void SetUp() override {
        InitialisedAdapterTest::SetUp();
        alarms.registerSelf();
    }
    void fire(int32_t login, int32_t channel, int32_t kind, int32_t state) {
        const ONVIF_SDK_EventInfo event{channel, kind, state};
        ASSERT_EQ(OnvifStandIn_FireEvent(login, &event, 0), 1);
    }
    AlarmRecorder alarms;
};

struct KindRow {
    int32_t kind;
    int32_t code;   // reported alarm code
    bool updates;   // whether the kind writes an array
};

// Every event kind of the table, and kinds on both sides of it.
const KindRow kKinds[] = {
    {-5, 0, false}, {0, 0, false}, {1, 0, true},   {2, 0, false},  {3, 0, true},
    {4, 1, true},   {5, 3, true},  {6, 2, true},   {7, 0, false},  {8, 0, false},
    {9, 0, false},  {10, 0, false}, {11, 0, false}, {12, 5, true}, {13, 0, false},
    {100, 0, false},
};

TEST_F(AlarmTest, EveryEventKindReportsItsCodeAndArray) {
    int32_t login = 0x100;
    for (const KindRow &row : kKinds) {
        for (int32_t channel : {0, 17, 31}) {
            for (int32_t state : {0, 5}) {
                ++login;  // fresh record each time
                const size_t before = alarms.calls().size();
                fire(login, channel, row.kind, state);
                const auto calls = alarms.calls();
                ASSERT_EQ(calls.size(), before + 1);
                const auto &call = calls.back();
                SCOPED_TRACE(testing::Message() << "kind " << row.kind << " channel " << channel
                                                << " state " << state);
                EXPECT_EQ(call.login, login);
                EXPECT_EQ(call.code, row.code);
                EXPECT_EQ(call.length, 32);
                EXPECT_EQ(call.user, reinterpret_cast<uintptr_t>(&alarms));
                const bool set = row.updates && state == 0;
                EXPECT_EQ(call.states, set ? statesWith({channel}) : statesWith({}));
            }
        }
    }
}

TEST_F(AlarmTest, ChannelsOutsideZeroToThirtyOneAreDropped) {
    for (int32_t channel : {32, -1, 1000, INT32_MIN}) {
        fire(0x1001, channel, 4, 0);
    }
    const ONVIF_SDK_EventInfo *none = nullptr;
    ASSERT_EQ(OnvifStandIn_FireEvent(0x1001, none, 0), 1);
    EXPECT_TRUE(alarms.calls().empty());
    // No record was created either: a kind-2 event reports nothing set, and a
    // kind-4 event on channel 0 reports channel 0 alone.
    fire(0x1001, 0, 4, 0);
    ASSERT_EQ(alarms.calls().size(), 1u);
    EXPECT_EQ(alarms.calls()[0].states, statesWith({0}));
}

// The kinds that write one array, and the code it is reported with.
struct ArrayRow {
    std::vector<int32_t> kinds;
    int32_t code;
};
const ArrayRow kArrays[] = {{{4}, 1}, {{1, 3}, 0}, {{5}, 3}, {{6}, 2}, {{12}, 5}};

// On one login each writing kind sets a channel of its own (kind k sets
// channel k); a second event of each kind, on channel 31 with a nonzero
// state, then reports its array: the channels of exactly the kinds that
// share it.
TEST_F(AlarmTest, OnOneLoginEachKindReportsItsOwnArray) {
    for (const ArrayRow &array : kArrays)
        for (int32_t kind : array.kinds)
            fire(7, kind, kind, 0);
    for (const ArrayRow &array : kArrays) {
        const std::vector<int> shared(array.kinds.begin(), array.kinds.end());
        for (int32_t kind : array.kinds) {
            fire(7, 31, kind, 1);
            const auto call = alarms.calls().back();
            EXPECT_EQ(call.code, array.code) << "kind " << kind;
            std::array<uint8_t, 32> expected{};
            for (int channel : shared)
                expected[static_cast<size_t>(channel)] = 1;
            EXPECT_EQ(call.states, expected) << "kind " << kind;
        }
    }
}

TEST_F(AlarmTest, StatesAccumulatePerArrayAndKindsOneAndThreeShareOne) {
    fire(7, 2, 1, 0);
    fire(7, 5, 3, 0);
    fire(7, 4, 6, 0);  // fourth array: does not show in the second
    fire(7, 9, 1, 0);
    fire(7, 2, 3, 1);  // clears channel 2 in the second array
    const auto calls = alarms.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].states, statesWith({2, 5}));
    EXPECT_EQ(calls[2].code, 2);
    EXPECT_EQ(calls[2].states, statesWith({4}));
    EXPECT_EQ(calls[3].states, statesWith({2, 5, 9}));
    EXPECT_EQ(calls[4].states, statesWith({5, 9}));
}

TEST_F(AlarmTest, UnlistedKindReportsZerosButKeepsTheRecord) {
    fire(7, 1, 1, 0);
    fire(7, 3, 1, 0);
    fire(7, 6, 2, 0);
    fire(7, 8, 1, 0);
    const auto calls = alarms.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].code, 0);
    EXPECT_EQ(calls[2].states, statesWith({}));
    EXPECT_EQ(calls[3].states, statesWith({1, 3, 8}));
}

TEST_F(AlarmTest, LoginsAreKeptApart) {
    fire(1, 1, 4, 0);
    fire(static_cast<int32_t>(0x80000001u), 2, 4, 0);
    fire(1, 3, 4, 0);
    const auto calls = alarms.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].login, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(calls[1].states, statesWith({2}));
    EXPECT_EQ(calls[2].states, statesWith({1, 3}));
}

// Events update the table with no callback registered; a callback registered
// later sees states that include them.
TEST_F(AdapterTest, EventsWithoutACallbackStillUpdateTheStates) {
    ASSERT_TRUE(Kvex_InitSDK(0));
    const ONVIF_SDK_EventInfo early{4, 5, 0}, late{6, 5, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(9, &early, 0), 1);
    AlarmRecorder alarms;
    alarms.registerSelf();
    ASSERT_EQ(OnvifStandIn_FireEvent(9, &late, 0), 1);
    ASSERT_EQ(alarms.calls().size(), 1u);
    EXPECT_EQ(alarms.calls()[0].code, 3);
    EXPECT_EQ(alarms.calls()[0].states, statesWith({4, 6}));
}

// The callback runs with no lock held: it may log the device out.
void KVEX_STDCALL logoutFromCallback(int32_t login, int32_t code, const uint8_t *states,
                                     int32_t length, uintptr_t user) {
    AlarmRecorder::callback(login, code, states, length, user);
    Kvex_Logout(login);
}

TEST_F(AdapterTest, AlarmCallbackMayLogOut) {
    AlarmRecorder alarms;
    Kvex_SetMessageCallback(KVEX_MSG_ALARM, kvextest::asMessageCallback(&logoutFromCallback),
                            reinterpret_cast<uintptr_t>(&alarms));
    ASSERT_TRUE(Kvex_InitSDK(0));
    const ONVIF_SDK_EventInfo a{1, 4, 0}, b{2, 4, 0};
    ASSERT_EQ(OnvifStandIn_FireEvent(3, &a, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireEvent(3, &b, 0), 1);
    ASSERT_EQ(alarms.calls().size(), 2u);
    EXPECT_EQ(alarms.calls()[1].states, statesWith({2})) << "logged out in between";
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGOUT), 2);
}

// Two library threads raising events for one login at once lose no update.
TEST_F(AlarmTest, ConcurrentEventsLoseNoUpdate) {
    std::vector<std::thread> threads;
    for (int32_t channel = 0; channel < 32; ++channel)
        threads.emplace_back([this, channel] { fire(42, channel, 4, 0); });
    for (auto &t : threads)
        t.join();
    fire(42, 0, 4, 0);
    std::array<uint8_t, 32> all;
    all.fill(1);
    EXPECT_EQ(alarms.calls().back().states, all);
}

// Eight library threads raise events for one login at once, each on four
// channels of its own that it sets in order and then clears in order. A
// record read by one event and written back over another's update would
// show, in a later report, one thread's channels out of that order (a run
// of ones then zeros while setting, of zeros then ones while clearing).
TEST_F(AlarmTest, ConcurrentEventsEachSeeEveryEarlierUpdate) {
    constexpr int kThreads = 8, kRounds = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int32_t state : {0, 1})
                    for (int i = 0; i < 4; ++i)
                        fire(42, t * 4 + i, 4, state);
        });
    for (auto &thread : threads)
        thread.join();
    const auto calls = alarms.calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kRounds * 8));
    for (size_t n = 0; n < calls.size(); ++n) {
        for (int t = 0; t < kThreads; ++t) {
            const uint8_t *own = calls[n].states.data() + t * 4;
            const bool setting = own[0] >= own[1] && own[1] >= own[2] && own[2] >= own[3];
            const bool clearing = own[0] <= own[1] && own[1] <= own[2] && own[2] <= own[3];
            ASSERT_TRUE(setting || clearing)
                << "report " << n << ": thread " << t << " reads " << int(own[0]) << int(own[1])
                << int(own[2]) << int(own[3]) << ", an update was lost";
        }
    }
}

// Logouts on the application's thread while a library thread raises events
// for the same login and for another one: the removal takes turns with the
// events, and the other login keeps every state.
TEST_F(AlarmTest, LogoutWhileEventsArriveForTheSameLogin) {
    constexpr int32_t kRounds = 200;
    // Logouts keep pace with the events, a few for each round fired, however
    // slow the library thread is (under Wine an event takes milliseconds):
    // they meet events all along, and their number is bounded.
    constexpr int32_t kLogoutsPerRound = 4;
    std::atomic<int32_t> fired{0};
    std::thread library([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            fire(5, i % 32, 4, 0);
            fire(6, i % 32, 4, 0);
            fired.store(i + 1);
        }
    });
    int32_t logouts = 0;
    for (;;) {
        const int32_t rounds = fired.load();
        if (rounds == kRounds)
            break;
        if (logouts < (rounds + 1) * kLogoutsPerRound) {
            Kvex_Logout(5);
            ++logouts;
        } else {
            std::this_thread::yield();
        }
    }
    library.join();
    Kvex_Logout(5);
    fire(5, 3, 4, 1);
    EXPECT_EQ(alarms.calls().back().states, statesWith({})) << "logged out: a fresh record";
    fire(6, 3, 4, 0);
    std::array<uint8_t, 32> all;
    all.fill(1);
    EXPECT_EQ(alarms.calls().back().states, all);
}

}  // namespace
