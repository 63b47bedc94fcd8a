// The clock a time-synchronisation test compares against.
//
// Fixed mode: the test runs under a frozen clock (libfaketime on Linux) and
// the environment names the UTC fields the library must send:
//   KVEX_TEST_FIXED_UTC      "YYYY-MM-DD hh:mm:ss"
//   KVEX_TEST_FIXED_WEEKDAY  1 = Monday ... 7 = Sunday
//   KVEX_TEST_LOCAL_HOUR     optional: the hour the host's local clock shows
// Bracket mode (no KVEX_TEST_FIXED_UTC, e.g. under Wine): the call is made
// between two readings of the real clock and the fields sent must name a
// second between them.
#ifndef KVEX_TESTS_UTC_CLOCK_H
#define KVEX_TESTS_UTC_CLOCK_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace kvextest {

// The seven date and time fields as the time block carries them.
struct UtcFields {
    int32_t year, month, day, weekday, hour, minute, second;
};

inline std::ostream &operator<<(std::ostream &out, const UtcFields &f) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d weekday %d", f.year,
                  f.month, f.day, f.hour, f.minute, f.second, f.weekday);
    return out << text;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), independent of any library the adapter uses.
inline int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline int daysInMonth(int64_t year, int32_t month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

// Seconds since the epoch that the fields name, or nullopt when they are
// not a valid date and time at all.
inline std::optional<int64_t> secondsOf(const UtcFields &f) {
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) ||
        f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 ||
        f.second > 59)
        return std::nullopt;
    return daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
           f.second;
}

// 1 = Monday ... 7 = Sunday; 1970-01-01 was a Thursday.
inline int32_t weekdayOfDays(int64_t days) {
    const int64_t fromMonday = ((days % 7) + 7 + 3) % 7;
    return static_cast<int32_t>(fromMonday + 1);
}

inline int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class UtcClock {
public:
    UtcClock() {
        const char *utc = std::getenv("KVEX_TEST_FIXED_UTC");
        const char *weekday = std::getenv("KVEX_TEST_FIXED_WEEKDAY");
        if (utc == nullptr || *utc == '\0')
            return;
        UtcFields f{};
        if (weekday == nullptr ||
            std::sscanf(utc, "%d-%d-%d %d:%d:%d", &f.year, &f.month, &f.day, &f.hour,
                        &f.minute, &f.second) != 6 ||
            std::sscanf(weekday, "%d", &f.weekday) != 1) {
            ADD_FAILURE() << "KVEX_TEST_FIXED_UTC / KVEX_TEST_FIXED_WEEKDAY malformed";
            return;
        }
        fixed_ = f;
    }

    bool fixed() const { return fixed_.has_value(); }
    const std::optional<UtcFields> &fixedFields() const { return fixed_; }

    // Brackets `call` between two readings and checks the fields it sent.
    template <typename Call>
    void expectSentNow(Call &&call) const {
        const int64_t before = nowSeconds();
        const UtcFields sent = call();
        const int64_t after = nowSeconds();
        expectFields(sent, before, after);
    }

private:
    void expectFields(const UtcFields &sent, int64_t before, int64_t after) const {
        const std::optional<int64_t> seconds = secondsOf(sent);
        ASSERT_TRUE(seconds.has_value()) << "not a valid UTC date and time: " << sent;
        EXPECT_EQ(sent.weekday, weekdayOfDays(*seconds / 86400)) << sent;
        if (fixed_) {
            const UtcFields &f = *fixed_;
            EXPECT_EQ(sent.year, f.year) << "year; sent " << sent;
            EXPECT_EQ(sent.month, f.month) << "month; sent " << sent;
            EXPECT_EQ(sent.day, f.day) << "day; sent " << sent;
            EXPECT_EQ(sent.weekday, f.weekday) << "weekday; sent " << sent;
            EXPECT_EQ(sent.hour, f.hour) << "hour; sent " << sent;
            EXPECT_EQ(sent.minute, f.minute) << "minute; sent " << sent;
            EXPECT_EQ(sent.second, f.second) << "second; sent " << sent;
            // The frozen clock must be in effect, or the run proves nothing.
            EXPECT_EQ(before, *secondsOf(f)) << "the fixed clock is not in effect";
            EXPECT_EQ(after, before) << "the fixed clock is not frozen";
        } else {
            EXPECT_GE(*seconds, before) << sent;
            EXPECT_LE(*seconds, after) << sent;
        }
    }

    std::optional<UtcFields> fixed_;
};

// The host's local hour now, as the C library's time zone sees it.
inline int localHourNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm *local = std::localtime(&now);
    return local != nullptr ? local->tm_hour : -1;
}

}  // namespace kvextest

#endif
