#include "AlarmStates.h"

#include "OnvifValues.h"

#include <algorithm>

namespace kvex {

namespace {

// One row per event kind that updates an alarm array; every other kind
// changes nothing and is reported with code 0 and 32 zero bytes.
struct AlarmKindRow {
    int32_t eventKind;
    int arrayIndex;  // 0-based: 0 = first array ... 5 = sixth
    int32_t alarmCode;
};

constexpr AlarmKindRow kAlarmKinds[] = {
    // kind, array, code
    {ONVIF_SDK_EVENT_FIELD, 1, 0},
    {ONVIF_SDK_EVENT_AUDIO, 1, 0},
    {ONVIF_SDK_EVENT_MOTION, 0, 1},
    {ONVIF_SDK_EVENT_DIGITAL_INPUT, 2, 3},
    {ONVIF_SDK_EVENT_VIDEO_LOSS, 3, 2},
    {ONVIF_SDK_EVENT_TAMPER, 5, 5},
};

const AlarmKindRow *findKind(int32_t eventKind) {
    for (const AlarmKindRow &row : kAlarmKinds) {
        if (row.eventKind == eventKind)
            return &row;
    }
    return nullptr;
}

}  // namespace

bool AlarmStates::Update(int32_t loginHandle, const ONVIF_SDK_EventInfo &event,
                         AlarmReport *report) {
    if (event.channel < 0 || event.channel >= kAlarmChannels)
        return false;
    Locker locker(alarmStateLock);
    AlarmStateRecord record;
    GetAlarmState(loginHandle, record);
    if (const AlarmKindRow *row = findKind(event.kind)) {
        uint8_t *states = record.arrays[row->arrayIndex];
        states[event.channel] = event.state == ONVIF_SDK_EVENT_RAISED ? 1 : 0;
        report->alarmCode = row->alarmCode;
        std::copy(states, states + kAlarmChannels, report->states);
    }
    // Stored for every accepted event, so the first one creates the record.
    SetAlarmState(loginHandle, record);
    return true;
}

bool AlarmStates::GetAlarmState(int32_t loginHandle, AlarmStateRecord &record) const {
    auto it = alarmStateTable.find(loginHandle);
    if (it == alarmStateTable.end())
        return false;
    record = it->second;
    return true;
}

void AlarmStates::SetAlarmState(int32_t loginHandle, const AlarmStateRecord &record) {
    alarmStateTable[loginHandle] = record;
}

void AlarmStates::RemoveAlarmState(int32_t loginHandle) {
    Locker locker(alarmStateLock);
    alarmStateTable.erase(loginHandle);
}

bool AlarmStates::Read(int32_t loginHandle, AlarmStateRecord &record) const {
    Locker locker(alarmStateLock);
    return GetAlarmState(loginHandle, record);
}

}  // namespace kvex
