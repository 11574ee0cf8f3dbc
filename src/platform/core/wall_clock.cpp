/*
 * Converts between calendar fields and seconds since 1970-01-01, and implements the system and
 * fixed clocks and a date parser. The conversions apply no time zone, so FixedWallClock takes its
 * start as UTC and its local time equals its UTC time; SystemWallClock::localNow() gets the local
 * zone from the platform.
 */
#include "platform/core/wall_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace bailo {

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian), valid for any year.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
} // namespace

double toUnixSeconds(const LocalDateTime& t) {
    long long days = daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second) +
           t.millisecond / 1000.0;
}

LocalDateTime fromUnixSeconds(double seconds) {
    double whole = std::floor(seconds);
    long long s = static_cast<long long>(whole);
    // Integer division truncates toward zero, so negative seconds are shifted first to round down:
    // s = -1 gives day -1 and secOfDay 86399.
    long long z = (s >= 0 ? s : s - 86399) / 86400;
    long long secOfDay = s - z * 86400;
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    LocalDateTime t;
    t.year = static_cast<int>(y + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(secOfDay / 3600);
    t.minute = static_cast<int>(secOfDay / 60 % 60);
    t.second = static_cast<int>(secOfDay % 60);
    // Measured from the floor, so it is not negative before 1970 either: -0.25 gives second 59 and
    // millisecond 750.
    t.millisecond = static_cast<int>((seconds - whole) * 1000.0);
    return t;
}

double SystemWallClock::utcSeconds() const {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

LocalDateTime SystemWallClock::localNow() const {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // Taken from the same clock reading as the seconds, so the two belong together.
    t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

FixedWallClock::FixedWallClock(LocalDateTime start) : startUtc_(toUnixSeconds(start)) {}

double FixedWallClock::utcSeconds() const { return startUtc_ + elapsed_; }

LocalDateTime FixedWallClock::localNow() const { return fromUnixSeconds(startUtc_ + elapsed_); }

bool parseDateTime(const std::string& text, LocalDateTime& out) {
    LocalDateTime t;
    char sep = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &t.year, &t.month, &t.day, &sep, &t.hour,
                        &t.minute, &t.second);
    // The count includes the separator: 3 is a date alone, 6 lacks seconds and 7 is complete.
    // Counts of 4 and 5, such as a date with a trailing space, are refused.
    if (n == 3) {
        t.hour = t.minute = t.second = 0;
    } else if (n == 6) {
        t.second = 0;
    } else if (n != 7) {
        return false;
    }
    if (n > 3 && sep != 'T' && sep != ' ') return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1] || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return false;
    // Written only on success, so a failed parse leaves the caller's value as it was.
    out = t;
    return true;
}

} // namespace bailo
