// Calendar dates and times of day in UTC, converted to and from seconds
// since 1970-01-01 00:00:00 UTC (proleptic Gregorian calendar, no leap
// seconds). Pure functions, usable from any thread.
#ifndef ONVIF_STANDIN_CIVIL_TIME_H
#define ONVIF_STANDIN_CIVIL_TIME_H

#include <cstdint>
#include <optional>

namespace onvifstandin::network {

struct CivilTime {
    int32_t year;
    int32_t month;      // 1 to 12
    int32_t day;        // 1 to 31
    int32_t dayOfWeek;  // 1 = Monday ... 7 = Sunday
    int32_t hour;
    int32_t minute;
    int32_t second;
};

CivilTime civilFromUnix(int64_t seconds);

// Seconds for a date and time from year 1970 to 9999, or nothing when a field
// is out of range (day 31 of a 30-day month, hour 24, ...). dayOfWeek is
// not checked against the date: cameras take the date as given.
std::optional<int64_t> unixFromCivil(const CivilTime &time);

}  // namespace onvifstandin::network

#endif
