// The console's real-time clock: microseconds since 0001-01-01 00:00:00
// UTC. Console time zero falls on a fixed date (the `--date` option), so a
// run reads the same date and time every time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace mirl::emu {

class RealTimeClock {
public:
    static constexpr uint32_t TICKS_PER_SECOND = 1000000;
    static constexpr const char *DEFAULT_DATE = "2020-01-01T00:00:00";

    // The ticks of console time `now`.
    static uint64_t ticksAt(uint64_t now);
    // The host's time (seconds and nanoseconds since 1970-01-01 UTC) of
    // `ticks`: how the card stamps what the module changes.
    static struct timespec hostTimeOf(uint64_t ticks);
    // Sets the date of console time zero.
    static void setOrigin(uint64_t ticks);
    static uint64_t origin();
    // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" (UTC), years 1 to 9999, to
    // ticks; false with a message for the user.
    static bool parseDate(const std::string &text, uint64_t &ticks, std::string &error);
};

}  // namespace mirl::emu
