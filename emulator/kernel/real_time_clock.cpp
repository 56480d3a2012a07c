/*
 * Gives real-time clock ticks for console time by adding an origin, counted in ticks since
 * 0001-01-01, to the console time unchanged. The origin starts at DEFAULT_DATE and setOrigin can
 * replace it. parseDate turns date text into such a tick count, and hostTimeOf turns ticks back
 * into a timespec counted from 1970-01-01.
 */
#include "kernel/real_time_clock.h"

#include <atomic>
#include <cstdio>

namespace mirl::emu {
namespace {

constexpr uint64_t SECONDS_PER_DAY = 86400;

// Days from 0001-01-01 to the date, in the Gregorian calendar carried back.
int64_t daysFromYearOne(int year, int month, int day) {
    year -= month <= 2;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Day 0 of this count is 0000-03-01; 0001-01-01 is day 306.
    return era * 146097 + dayOfEra - 306;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : DAYS[month - 1];
}

uint64_t defaultOrigin() {
    uint64_t ticks = 0;
    std::string error;
    RealTimeClock::parseDate(RealTimeClock::DEFAULT_DATE, ticks, error);
    return ticks;
}

std::atomic<uint64_t> originTicks{defaultOrigin()};

}  // namespace

uint64_t RealTimeClock::ticksAt(uint64_t now) { return originTicks.load() + now; }

struct timespec RealTimeClock::hostTimeOf(uint64_t ticks) {
    static const int64_t unixEpoch = daysFromYearOne(1970, 1, 1) * static_cast<int64_t>(SECONDS_PER_DAY);
    struct timespec when{};
    // The Unix epoch's day count, in seconds, is subtracted, so a tick count at
    // 1970-01-01T00:00:00 gives tv_sec 0.
    when.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / TICKS_PER_SECOND) - unixEpoch);
    when.tv_nsec = static_cast<long>(ticks % TICKS_PER_SECOND) * 1000;
    return when;
}

void RealTimeClock::setOrigin(uint64_t ticks) { originTicks.store(ticks); }

uint64_t RealTimeClock::origin() { return originTicks.load(); }

// %d would also accept a sign or leading spaces. The exact length, the %n count and the character
// check together admit only the two forms.
bool RealTimeClock::parseDate(const std::string &text, uint64_t &ticks, std::string &error) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    const bool dateOnly = text.size() == 10 &&
                          std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 && used == 10;
    const bool withTime = text.size() == 19 &&
                          std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                                      &second, &used) == 6 &&
                          used == 19;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '-' && c != ':' && c != 'T') {
            error = "the date \"" + text + "\" is not YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS";
            return false;
        }
    if (!dateOnly && !withTime) {
        error = "the date \"" + text + "\" is not YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS";
        return false;
    }
    // The width of %4d keeps years at or below 9999. "2100-02-29" fails, because 2100 is divisible
    // by 100 but not by 400 and so is not a leap year.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        error = "the date \"" + text + "\" is not a day and time of the calendar (years 1 to 9999)";
        return false;
    }
    const uint64_t seconds = static_cast<uint64_t>(daysFromYearOne(year, month, day)) * SECONDS_PER_DAY +
                             static_cast<uint64_t>(hour * 3600 + minute * 60 + second);
    ticks = seconds * TICKS_PER_SECOND;
    return true;
}

}  // namespace mirl::emu
