// The time block of configuration codes 1 (read) and 3 (write) onto
// GetSystemDateAndTime and SetSystemDateAndTime, on the caller's thread.
//
// Read fills the block from the device's UTC clock: year, month, day, day
// of week (1 = Monday .. 7 = Sunday), hour, minute, second at offsets 40 to
// 64; offset 0: the device's POSIX time zone text, NUL-terminated (up to 39
// bytes, longer ones cut); offset 68: daylight saving (32-bit 1 or 0);
// offset 72: 1 for an NTP clock, 0 for a manual one. Every other byte is 0.
//
// Write sets the device's clock to the block's date and time as UTC, with
// DateTimeType Manual, and keeps the time zone and daylight-saving setting
// that the device reports at that moment (read afresh; the block's own
// copies serve when that read fails). Fails with 0 for an impossible date.
#ifndef ONVIF_OPEN_TIME_CONFIG_H
#define ONVIF_OPEN_TIME_CONFIG_H

#include <cstdint>

#include "OnvifRecords.h"
#include "soap/Replies.h"

namespace onvifopen {

class DeviceSession;

// Pure mappings between a clock reading and the block.
void clockToBlock(const DeviceClock &clock, ONVIF_SDK_TimeConfig *block);
bool blockToUtc(const ONVIF_SDK_TimeConfig &block, QDateTime *utc);

int32_t readTimeConfig(DeviceSession &device, ONVIF_SDK_TimeConfig *block);
int32_t writeTimeConfig(DeviceSession &device, const ONVIF_SDK_TimeConfig &block, int timeoutMs);

}  // namespace onvifopen

#endif
