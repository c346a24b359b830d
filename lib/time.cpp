#include "clocktime.h"

#include "host.h"
#include "regexp.h"

namespace {

const char* const separator = ":";
constexpr std::int32_t secondsPerDay = 24 * 3600;

// The four accepted text forms, in the order in which they are tried. Built during
// start-up (the static below forces it before main) and destroyed at exit in the
// reverse order. They depend on no other module's dynamic statics: RegExp compiles
// from a C text and String's empty text is constant-initialised.
enum { HOURS_MINUTES, HOURS_MINUTES_SECONDS, HOURS_MINUTES_AMPM, HOURS_MINUTES_SECONDS_AMPM, FORMS };

const RegExp* timePatterns() {
    static const RegExp patterns[FORMS] = {
        RegExp("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", 0),
        RegExp("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", 0),
        RegExp("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[APap][mM]$", 0),
        RegExp("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[APap][mM]$", 0),
    };
    return patterns;
}
[[maybe_unused]] const RegExp* const builtAtStartUp = timePatterns();

// Reads the numbers of a text that one of the patterns has accepted: runs of one
// or two digits, each followed by one separator character (or the am/pm letters).
// Returns the character behind the last number read.
char readNumbers(const char* p, int count, std::int32_t* out) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) ++p;  // the separator
        std::int32_t v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
        out[i] = v;
    }
    return *p;
}

}  // namespace

Time::Time(std::time_t t) : secs(0) {
    std::tm tm;
    tzset();  // follow the current TZ setting, as the C library's ctime does
    if (localtime_r(&t, &tm))
        *this = Time(std::uint16_t(tm.tm_hour), std::uint16_t(tm.tm_min), std::uint16_t(tm.tm_sec));
}

Time Time::now() { return Time(std::time(nullptr)); }

Time::Time(const String& text) : secs(0) {
    const RegExp* patterns = timePatterns();
    std::int32_t f[3] = {0, 0, 0};  // hours, minutes, seconds
    int clock = host::countryClock();
    if (text.matches(patterns[HOURS_MINUTES]))
        readNumbers(text.text(), 2, f);
    else if (text.matches(patterns[HOURS_MINUTES_SECONDS]))
        readNumbers(text.text(), 3, f);
    else if (clock == 0) {
        char letter = 0;
        if (text.matches(patterns[HOURS_MINUTES_AMPM]))
            letter = readNumbers(text.text(), 2, f);
        else if (text.matches(patterns[HOURS_MINUTES_SECONDS_AMPM]))
            letter = readNumbers(text.text(), 3, f);
        if ((letter == 'p' || letter == 'P') && f[0] < 12)
            f[0] += 12;
        else if ((letter == 'a' || letter == 'A') && f[0] == 12)
            f[0] = 0;
    }
    secs = f[0] * 3600 + f[1] * 60 + f[2];
}

Time& Time::operator+=(std::int32_t seconds) {
    secs = std::int32_t(std::uint32_t(secs) + std::uint32_t(seconds));
    return *this;
}

Time& Time::operator-=(std::int32_t seconds) {
    secs = std::int32_t(std::uint32_t(secs) - std::uint32_t(seconds));
    return *this;
}

std::int32_t Time::operator-(const Time& other) const {
    return std::int32_t(std::uint32_t(secs) - std::uint32_t(other.secs));
}

namespace {

// The written form of a count of seconds in the given clock, with or without
// seconds; a count outside one day is written as its time of day.
String clockText(std::int32_t count, int clock, bool withSeconds) {
    std::int32_t s = count % secondsPerDay;
    if (s < 0) s += secondsPerDay;
    int h = s / 3600, m = s / 60 % 60, sec = s % 60;
    if (clock == 1)
        return withSeconds ? format("%02i%s%02i%s%02i", h, separator, m, separator, sec)
                           : format("%02i%s%02i", h, separator, m);
    if (clock != 0) return String();
    if (h == 0)
        return withSeconds ? format("12%s%02i%s%02iam", separator, m, separator, sec)
                           : format("12%s%02iam", separator, m);
    if (h == 12)
        return withSeconds ? format("12%s%02i%s%02ipm", separator, m, separator, sec)
                           : format("12%s%02ipm", separator, m);
    if (h > 12)
        return withSeconds ? format("%02i%s%02i%s%02ipm", h - 12, separator, m, separator, sec)
                           : format("%02i%s%02ipm", h - 12, separator, m);
    return withSeconds ? format("%02i%s%02i%s%02iam", h, separator, m, separator, sec)
                       : format("%02i%s%02iam", h, separator, m);
}

}  // namespace

String Time::asString() const { return clockText(secs, host::countryClock(), false); }

String Time::asLongString() const { return clockText(secs, host::countryClock(), true); }
