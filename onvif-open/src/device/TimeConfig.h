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

#include <cstddef>
#include <cstdint>

#include "OnvifRecords.h"
#include "soap/Replies.h"

namespace onvifopen {

class DeviceSession;

// How this library fills the 96-byte time block (ONVIF_SDK_TimeConfig
// names only the date and time fields). Little-endian.
struct TimeBlock {
    char timeZone[40];        // offset 0: POSIX TZ text, NUL-terminated
    int32_t year;             // offset 40
    int32_t month;            // offset 44
    int32_t day;              // offset 48
    int32_t dayOfWeek;        // offset 52: 1 = Monday .. 7 = Sunday
    int32_t hour;             // offset 56
    int32_t minute;           // offset 60
    int32_t second;           // offset 64
    int32_t daylightSavings;  // offset 68: 1 or 0
    int32_t ntp;              // offset 72: 1 for an NTP clock, 0 for a manual one
    uint8_t reserved[20];     // offset 76: 0
};
static_assert(sizeof(TimeBlock) == sizeof(ONVIF_SDK_TimeConfig), "TimeBlock is the 96-byte block");
static_assert(offsetof(TimeBlock, year) == offsetof(ONVIF_SDK_TimeConfig, year), "year at offset 40");
static_assert(offsetof(TimeBlock, month) == offsetof(ONVIF_SDK_TimeConfig, month), "month at offset 44");
static_assert(offsetof(TimeBlock, day) == offsetof(ONVIF_SDK_TimeConfig, day), "day at offset 48");
static_assert(offsetof(TimeBlock, dayOfWeek) == offsetof(ONVIF_SDK_TimeConfig, dayOfWeek), "dayOfWeek at offset 52");
static_assert(offsetof(TimeBlock, hour) == offsetof(ONVIF_SDK_TimeConfig, hour), "hour at offset 56");
static_assert(offsetof(TimeBlock, minute) == offsetof(ONVIF_SDK_TimeConfig, minute), "minute at offset 60");
static_assert(offsetof(TimeBlock, second) == offsetof(ONVIF_SDK_TimeConfig, second), "second at offset 64");
static_assert(offsetof(TimeBlock, daylightSavings) == 68, "daylightSavings at offset 68");
static_assert(offsetof(TimeBlock, ntp) == 72, "ntp at offset 72");
static_assert(offsetof(TimeBlock, reserved) == 76, "reserved at offset 76");

// Pure mappings between a clock reading and the block.
void clockToBlock(const DeviceClock &clock, TimeBlock *block);
bool blockToUtc(const TimeBlock &block, QDateTime *utc);

int32_t readTimeConfig(DeviceSession &device, TimeBlock *block);
int32_t writeTimeConfig(DeviceSession &device, const TimeBlock &block, int timeoutMs);

}  // namespace onvifopen

#endif
