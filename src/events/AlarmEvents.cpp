// Device events turned into per-channel alarm states and reported to the
// application's AlarmCallback.
#include <cstring>

#include "../adapter/CDeviceAdapter.h"

namespace {

// One row per event kind that updates an alarm array; every other kind
// changes nothing and is reported with code 0 and 32 zero bytes.
struct AlarmKindRow {
    int32_t eventKind;
    int arrayIndex;     // 0-based: 0 = first array ... 5 = sixth
    int32_t alarmCode;
};

constexpr AlarmKindRow kAlarmKinds[] = {
    // kind, array, code
    {1, 1, 0},
    {3, 1, 0},
    {4, 0, 1},
    {5, 2, 3},
    {6, 3, 2},
    {12, 5, 5},
};

const AlarmKindRow *findKind(int32_t eventKind) {
    for (const AlarmKindRow &row : kAlarmKinds) {
        if (row.eventKind == eventKind)
            return &row;
    }
    return nullptr;
}

}  // namespace

int32_t KVEX_STDCALL CDeviceAdapter::EventCB(int32_t loginHandle, const ONVIF_SDK_EventInfo *event,
                                             void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleAlarmEvent(loginHandle, event);
    } catch (...) {
        // Nothing crosses into the library's thread; the event is dropped.
    }
    return 0;
}

void CDeviceAdapter::HandleAlarmEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event) {
    if (event == nullptr)
        return;
    ONVIF_SDK_EventInfo info;
    std::memcpy(&info, event, sizeof info);
    if (info.channel < 0 || info.channel >= kvex::kAlarmChannels)
        return;

    int32_t alarmCode = 0;
    uint8_t reported[kvex::kAlarmChannels] = {};
    {
        kvex::Locker locker(alarmStateLock);
        kvex::AlarmStateRecord record;
        GetAlarmState(loginHandle, record);
        if (const AlarmKindRow *row = findKind(info.kind)) {
            uint8_t *states = record.arrays[row->arrayIndex];
            states[info.channel] = info.state == 0 ? 1 : 0;
            alarmCode = row->alarmCode;
            std::memcpy(reported, states, sizeof reported);
        }
        // Stored for every accepted event, so the first one creates the record.
        SetAlarmState(loginHandle, record);
    }

    const auto slot = AlarmCallback.get();
    if (slot.function != nullptr)
        slot.function(loginHandle, alarmCode, reported, kvex::kAlarmChannels, slot.userData);
}

bool CDeviceAdapter::GetAlarmState(int32_t loginHandle, kvex::AlarmStateRecord &record) const {
    auto it = alarmStateTable.find(loginHandle);
    if (it == alarmStateTable.end())
        return false;
    record = it->second;
    return true;
}

void CDeviceAdapter::SetAlarmState(int32_t loginHandle, const kvex::AlarmStateRecord &record) {
    alarmStateTable[loginHandle] = record;
}

void CDeviceAdapter::RemoveAlarmState(int32_t loginHandle) {
    kvex::Locker locker(alarmStateLock);
    alarmStateTable.erase(loginHandle);
}
