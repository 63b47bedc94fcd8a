// The alarm states of one login: six arrays of one byte (0 or 1) per channel.
#ifndef KVEX_EVENTS_ALARM_STATE_RECORD_H
#define KVEX_EVENTS_ALARM_STATE_RECORD_H

#include <cstdint>
#include <map>

namespace kvex {

constexpr int kAlarmChannels = 32;
constexpr int kAlarmArrays = 6;

struct AlarmStateRecord {
    uint8_t arrays[kAlarmArrays][kAlarmChannels] = {};
};
static_assert(sizeof(AlarmStateRecord) == 192, "six arrays of 32 bytes");

// Login handle -> alarm states, ordered by signed login handle.
using AlarmStateTable = std::map<int32_t, AlarmStateRecord>;

}  // namespace kvex

#endif
