// Date: a calendar date from 1 January 1970 (day number 1) to 31 December 2058
// (day number 32507), the span whose day numbers fit a signed 16-bit field.
// A plain value of four 16-bit fields: the day number (0 = the null date: no
// date, or an invalid one) and the day, month and year it stands for.
//
// Dates are read and written in the order of day, month and year that the
// current country uses (host::countryDateOrder(), queried on every parse and
// every format): 0 month-day-year, 1 day-month-year, 2 year-month-day. The
// short form always separates its numbers with "-".
//
// Accepted texts (the whole text, no leading or trailing blanks):
//   1  2.4.1994       three numbers, each pair separated by one non-digit,
//                     in the country's order
//   2  2nd Apr 1994   day with a two-letter suffix (any of n s t r, then any
//                     of d h t; never compared with the day), month name, year
//   3  2 Apr 1994
//   4  Apr 2nd 1994
//   5  Apr 2 1994
// Month names are compared without regard to letter case. Years are taken as
// written (94 is not 1994). A number above 32767 makes the text a null date.
#pragma once

#include <cstdint>
#include <ctime>

#include "cstring.h"

class Date {
public:
    // The null date (all fields 0).
    Date();
    // The date with that day number; the null date for a day number outside 1..32507.
    explicit Date(int dayNumber);
    // The date of day, month (1..12) and four-digit year; the null date when they
    // make no date in 1970..2058. A null date from a year in range keeps the
    // rejected day and month in its fields (when they fit 16 bits).
    Date(int day, int month, int year);
    // As above with the month given by its three-letter name in any letter case;
    // a name that is no month (or a null pointer) gives month 0, so the null date.
    Date(int day, const char* monthName, int year);
    // The date that `text` spells in one of the accepted forms; the null date otherwise.
    explicit Date(const String& text);
    // The local calendar date (TZ rules of the C library) of a calendar time;
    // the null date when it lies outside 1970..2058 or cannot be converted.
    explicit Date(std::time_t t);
    // The local calendar date of the current time.
    static Date today();

    // True exactly when Date(text) would not be the null date.
    static bool isValid(const String& text);
    // True exactly when Date(day, month, year) would not be the null date.
    static bool isValid(int day, int month, int year);
    // True exactly when Date(day, monthName, year) would not be the null date.
    static bool isValid(int day, const char* monthName, int year);

    // True for a leap year of the Gregorian calendar.
    static bool isLeapYear(int year);
    // 366 for a leap year, else 365.
    static int daysInYear(int year);
    // Days of `month` (1..12) in `year`; 0 for a month outside 1..12.
    static int daysInMonth(int month, int year);
    // The same for the date's own year (and month); a month argument of 0 stands
    // for the date's own month. A null date has year 0 (a leap year) unless it
    // keeps rejected fields.
    bool isLeapYear() const { return isLeapYear(yr); }
    int daysInYear() const { return daysInYear(yr); }
    int daysInMonth(int month = 0) const { return daysInMonth(month ? month : mon, yr); }

    // Day number (0 for the null date), month (1..12) and year (1970..2058).
    std::int16_t dayNumber() const { return dayNo; }
    std::int16_t month() const { return mon; }
    std::int16_t year() const { return yr; }
    // 1 = Monday .. 7 = Sunday, counted from Monday 7 January 1980 (day 3659).
    int dayOfWeek() const;
    // "Mon" .. "Sun" for dayOfWeek().
    String dayName() const;
    // "Jan" .. "Dec"; empty for the null date.
    String monthName() const;

    // Move the date by `days` and return it. A result outside 1..32507 (also
    // from a null date moved below day 1) is the null date.
    Date& operator+=(int days);
    Date& operator-=(int days);
    // This date's day number minus the other's.
    std::int16_t operator-(const Date& other) const { return std::int16_t(dayNo - other.dayNo); }

    // Comparisons of the day numbers (the null date is earlier than every date
    // and equal to every null date); 1 or 0.
    int operator==(const Date& d) const { return dayNo == d.dayNo; }
    int operator!=(const Date& d) const { return dayNo != d.dayNo; }
    int operator<(const Date& d) const { return dayNo < d.dayNo; }
    int operator>(const Date& d) const { return dayNo > d.dayNo; }
    int operator<=(const Date& d) const { return dayNo <= d.dayNo; }
    int operator>=(const Date& d) const { return dayNo >= d.dayNo; }

    // Short form in the country's order: 04-02-1994, 02-04-1994 or 1994-04-02.
    // Empty for the null date or an unknown country order.
    String asString() const;
    // Long form: "Sat Apr 02nd 1994" (month-day-year) or "Sat 02nd Apr 1994"
    // (the other orders). Empty for the null date or an unknown country order.
    String asLongString() const;
    // The same text as asString().
    explicit operator String() const { return asString(); }

private:
    void fromDayNumber();

    std::int16_t dayNo;  // 1 = 1 January 1970; 0 = null
    std::int16_t dy;     // day of the month
    std::int16_t mon;    // month 1..12
    std::int16_t yr;     // year 1970..2058
};
