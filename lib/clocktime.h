// Time: a time of day, the companion of Date. A plain value holding a signed
// 32-bit count of seconds since midnight; nothing bounds it (a day or more and
// values below 0 come from arithmetic and from unchecked fields).
//
// (This header is the Time class of module `time`; it is not named time.h so
// that it can never stand in for the C library's <time.h>.)
//
// Times are read and written in the clock of the current country
// (host::countryClock(), queried on every parse and every format): 0 12-hour,
// 1 24-hour. Written forms always separate their numbers with ":".
//
// Accepted texts (the whole text; numbers of one or two digits; separators one
// non-digit character each):
//   1  9:05
//   2  9:05:30
//   3  9:05pm       12-hour countries only ("am"/"pm" in any letter case,
//   4  9:05:30PM    directly after the last number)
// A text without letters is 24-hour notation in every country. No field is
// range-tested (25:70 is 25 hours and 70 minutes); any other text is midnight.
#pragma once

#include <cstdint>
#include <ctime>

#include "cstring.h"

class Time {
public:
    // Midnight (0).
    Time() : secs(0) {}
    // hours * 3600 + minutes * 60 + seconds, without any range test.
    Time(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds)
        : secs(std::int32_t(hours) * 3600 + std::int32_t(minutes) * 60 + seconds) {}
    // The local time of day (TZ rules of the C library) of a calendar time;
    // midnight when it cannot be converted.
    explicit Time(std::time_t t);
    // The local time of day of the current time.
    static Time now();
    // The time that `text` spells in one of the accepted forms; midnight otherwise.
    explicit Time(const String& text);

    // Whole hours of the count, truncated toward zero.
    int hours() const { return secs / 3600; }
    // Minutes left over after the hours (-59..59).
    int minutes() const { return (secs - hours() * 3600) / 60; }
    // Seconds left over after hours and minutes (-59..59).
    int seconds() const { return secs - hours() * 3600 - minutes() * 60; }

    // Add or subtract seconds, without a wrap at midnight (the 32-bit count wraps
    // around at its own ends); return the time.
    Time& operator+=(std::int32_t seconds);
    Time& operator-=(std::int32_t seconds);
    // The difference of the two counts in seconds (wrapping at the 32-bit ends).
    std::int32_t operator-(const Time& other) const;

    // Comparisons of the counts; 1 or 0.
    int operator==(const Time& t) const { return secs == t.secs; }
    int operator!=(const Time& t) const { return secs != t.secs; }
    int operator<(const Time& t) const { return secs < t.secs; }
    int operator>(const Time& t) const { return secs > t.secs; }
    int operator<=(const Time& t) const { return secs <= t.secs; }
    int operator>=(const Time& t) const { return secs >= t.secs; }

    // Hours and minutes in the country's clock: "21:05" or "09:05pm". A count
    // outside one day is shown as its time of day (taken modulo 24 hours).
    // Empty for an unknown country clock.
    String asString() const;
    // Hours, minutes and seconds: "21:05:30" or "09:05:30pm"; as asString otherwise.
    String asLongString() const;
    // The same text as asString().
    explicit operator String() const { return asString(); }

private:
    std::int32_t secs;  // seconds since midnight
};
