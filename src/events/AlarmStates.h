// The alarm states of every login, with the lock that guards them. Device
// events (library threads) update them; a logout (application thread)
// drops a login's record. Nothing here calls out: the caller reports the
// changed array to the application after Update has returned.
#ifndef KVEX_EVENTS_ALARM_STATES_H
#define KVEX_EVENTS_ALARM_STATES_H

#include <cstdint>

#include "../support/Mutex.h"
#include "AlarmStateRecord.h"
#include "OnvifRecords.h"

namespace kvex {

// What one event changed: the alarm code to report and the 32 states of
// the array concerned (32 zero bytes with code 0 for a kind that updates
// no array).
struct AlarmReport {
    int32_t alarmCode = 0;
    uint8_t states[kAlarmChannels] = {};
};

class AlarmStates {
public:
    // Applies one event to the login's record (created by its first
    // accepted event). False, with nothing changed, for a channel outside
    // 0 to 31: such an event is not reported.
    bool Update(int32_t loginHandle, const ONVIF_SDK_EventInfo &event, AlarmReport *report)
        KVEX_EXCLUDES(alarmStateLock);
    // Copies the login's record; false if it has none.
    bool GetAlarmState(int32_t loginHandle, AlarmStateRecord &record) const
        KVEX_REQUIRES(alarmStateLock);
    void SetAlarmState(int32_t loginHandle, const AlarmStateRecord &record)
        KVEX_REQUIRES(alarmStateLock);
    void RemoveAlarmState(int32_t loginHandle) KVEX_EXCLUDES(alarmStateLock);
    // GetAlarmState under the lock, for readers outside an update.
    bool Read(int32_t loginHandle, AlarmStateRecord &record) const KVEX_EXCLUDES(alarmStateLock);

private:
    mutable Mutex alarmStateLock;
    AlarmStateTable alarmStateTable KVEX_GUARDED_BY(alarmStateLock);
};

}  // namespace kvex

#endif
