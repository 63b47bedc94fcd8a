// The alarm states a login keeps: which of the six arrays each event kind
// writes, as stored (the fifth is never written). The reports show one array
// at a time; only the stored record shows where each array lives.
#include "AdapterTest.h"
#include "adapter/CDeviceAdapter.h"

namespace {

using kvextest::InitialisedAdapterTest;

TEST_F(InitialisedAdapterTest, EachKindWritesItsArrayOfTheStoredRecord) {
    // kind -> array (0-based) it writes
    const struct {
        int32_t kind;
        int array;
    } kinds[] = {{4, 0}, {1, 1}, {3, 1}, {5, 2}, {6, 3}, {12, 5}, {2, -1}, {7, -1}, {13, -1}};
    // Kind k sets channel k, all on one login.
    for (const auto &row : kinds) {
        const ONVIF_SDK_EventInfo event{row.kind, row.kind, 0};
        ASSERT_EQ(OnvifStandIn_FireEvent(9, &event, 0), 1);
    }
    kvex::AlarmStateRecord expected;
    for (const auto &row : kinds)
        if (row.array >= 0)
            expected.arrays[row.array][row.kind] = 1;

    // Every event has been handled (FireEvent waits), so nothing else holds
    // or changes the table now.
    CDeviceAdapter *adapter = CDeviceAdapter::CurrentAdapter();
    ASSERT_NE(adapter, nullptr);
    kvex::AlarmStateRecord stored;
    ASSERT_TRUE(adapter->alarmStates().Read(9, stored));
    for (int array = 0; array < kvex::kAlarmArrays; ++array)
        for (int channel = 0; channel < kvex::kAlarmChannels; ++channel)
            EXPECT_EQ(stored.arrays[array][channel], expected.arrays[array][channel])
                << "array " << array << " channel " << channel;
}

}  // namespace
