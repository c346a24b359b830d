// Time: the accepted text forms in both clocks, the unchecked fields, the
// arithmetic at the ends of the 32-bit count, and the written forms, also of
// counts outside one day.
#include "clocktime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "country.h"

namespace {

using namespace testsupport;

// Checks a clock time held as a signed count of seconds from midnight: how it is read from text,
// fields or a calendar time, calculated with, compared and written. Most tests reduce a Time to
// its count with secondsOf and compare plain numbers; counts that fields cannot express are made
// by adding to a default Time. The 12- or 24-hour clock and the time zone are settings outside the
// Time object, so a test sets them before the construction or writing that depends on them.
class TimeTest : public CountrySettings {};

// Relies on a default Time being midnight, count 0; the result is signed, so times before midnight
// come out negative.
std::int32_t secondsOf(const Time& t) { return t - Time(); }

constexpr int H12 = 0, H24 = 1;

struct TextCase {
    const char* text;
    std::int32_t in12;  // seconds read in a 12-hour country
    std::int32_t in24;  // seconds read in a 24-hour country
};

// A well-formed text gives hours * 3600 + minutes * 60 + seconds: "9:05" is 32400 + 300 = 32700.
// With am, hour 12 counts as 0, so "12:59am" is 3540. A rejected text also gives 0, so rows such
// as "0:00" or "12:00am" cannot tell a midnight that was read from a text that was refused.
const TextCase textCases[] = {
    // Forms without letters are 24-hour notation in every country.
    {"9:05", 32700, 32700},
    {"09:05", 32700, 32700},
    {"9:5", 32700, 32700},
    {"13:15", 47700, 47700},
    {"0:00", 0, 0},
    {"23:59", 86340, 86340},
    {"9:05:30", 32730, 32730},
    {"23:59:59", 86399, 86399},
    {"0:0:1", 1, 1},
    // Any single non-digit separates the numbers.
    {"9.05", 32700, 32700},
    {"9-05", 32700, 32700},
    {"9h05", 32700, 32700},
    {"9 05", 32700, 32700},
    {"9h05m30", 32730, 32730},
    // No field is range-tested.
    {"25:70", 94200, 94200},
    {"99:99:99", 99 * 3600 + 99 * 60 + 99, 99 * 3600 + 99 * 60 + 99},
    {"12:60", 46800, 46800},
    // am/pm forms: read only in 12-hour countries.
    {"12:00am", 0, 0},
    {"12:30pm", 45000, 0},
    {"1:15pm", 47700, 0},
    {"9:5am", 32700, 0},
    {"9:05AM", 32700, 0},
    {"9:05Am", 32700, 0},
    {"9:05pM", 75900, 0},
    {"12:59am", 3540, 0},
    {"12:00pm", 43200, 0},
    {"11:59pm", 86340, 0},
    {"0:30pm", 45000, 0},  // hours below 12 take 12 more
    {"0:30am", 1800, 0},
    {"13:15pm", 47700, 0},  // 13 is not below 12: unchanged
    {"13:15am", 47700, 0},
    {"9:05:30PM", 75930, 0},
    {"12:00:01am", 1, 0},
    {"12:34:56pm", 45296, 0},
    {"25:70pm", 94200, 0},
    // Texts that fit no form: midnight.
    {"123:00", 0, 0},
    {"9:123", 0, 0},
    {"9:05 ", 0, 0},
    {" 9:05", 0, 0},
    {"9:05 pm", 0, 0},
    {"9:05p", 0, 0},
    {"9:05pmx", 0, 0},
    {"9:05mp", 0, 0},
    {"9:05xm", 0, 0},
    {"9", 0, 0},
    {"9pm", 0, 0},
    {"9::05", 0, 0},
    {"9:05:30:10", 0, 0},
    {"-9:05", 0, 0},
    {"", 0, 0},
    {"noon", 0, 0},
};

TEST_F(TimeTest, TextFormsInBothClocks) {
    for (const TextCase& c : textCases) {
        // The quotes make leading and trailing spaces, and the empty text, visible in a failure
        // message.
        SCOPED_TRACE(std::string("'") + c.text + "'");
        setClock(H12);
        EXPECT_EQ(secondsOf(Time(String(c.text))), c.in12) << "12-hour";
        setClock(H24);
        EXPECT_EQ(secondsOf(Time(String(c.text))), c.in24) << "24-hour";
    }
}

// The clock is not kept in the Time: t holds 47700 throughout, and only its written form follows
// the setting.
TEST_F(TimeTest, ClockIsReadOnEveryCall) {
    String text("1:15pm");
    setClock(H24);
    EXPECT_EQ(secondsOf(Time(text)), 0);
    setClock(H12);
    Time t(text);
    EXPECT_EQ(secondsOf(t), 47700);
    EXPECT_EQ(t.asString(), "01:15pm");
    setClock(H24);
    EXPECT_EQ(t.asString(), "13:15");
}

TEST_F(TimeTest, FieldsAreNotRangeTested) {
    // The last row puts the largest 16-bit value in each field: 65535 * 3661 = 239923635, which
    // still fits the 32-bit count.
    struct {
        std::uint16_t h, m, s;
        std::int32_t seconds;
    } cases[] = {
        {0, 0, 0, 0},       {1, 2, 3, 3723}, {23, 59, 58, 86398},
        {25, 70, 0, 94200}, {0, 0, 86, 86},  {65535, 65535, 65535, 65535 * 3600 + 65535 * 60 + 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(secondsOf(Time(c.h, c.m, c.s)), c.seconds);
    }
}

// Hours are not reduced to one day, so 94200 gives 26:10:00. For a negative count each part
// carries the sign: -3723 is -1, -2, -3, where rounding down would give -2 hours.
TEST_F(TimeTest, HoursMinutesSecondsTruncateTowardZero) {
    struct {
        std::int32_t seconds;
        int h, m, s;
    } cases[] = {
        {0, 0, 0, 0},   {3723, 1, 2, 3},     {86399, 23, 59, 59},        {94200, 26, 10, 0},
        {-1, 0, 0, -1}, {-3723, -1, -2, -3}, {INT32_MAX, 596523, 14, 7}, {INT32_MIN, -596523, -14, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Time t;
        t += c.seconds;
        EXPECT_EQ(t.hours(), c.h);
        EXPECT_EQ(t.minutes(), c.m);
        EXPECT_EQ(t.seconds(), c.s);
    }
}

TEST_F(TimeTest, ArithmeticWithoutWrapAtMidnight) {
    Time t(23, 0, 0);
    // The operators must return the object itself and not a copy, so that chained changes reach t.
    Time& r = (t += 7200);
    EXPECT_EQ(&r, &t);
    EXPECT_EQ(secondsOf(t), 90000);
    Time& s = (t -= 100000);
    EXPECT_EQ(&s, &t);
    EXPECT_EQ(secondsOf(t), -10000);
    EXPECT_EQ(Time(1, 0, 0) - Time(2, 0, 0), -3600);

    // At the ends of the 32-bit count the value wraps around (no overflow).
    Time big;
    // Signed overflow is undefined in C++, so plain 32-bit signed addition could not promise this
    // step from INT32_MAX to INT32_MIN.
    big += INT32_MAX;
    big += 1;
    EXPECT_EQ(secondsOf(big), INT32_MIN);
    big -= 1;
    EXPECT_EQ(secondsOf(big), INT32_MAX);
    Time low;
    // 0 - INT32_MIN is 2147483648, one more than the count can hold, and wraps to INT32_MIN.
    low -= INT32_MIN;
    EXPECT_EQ(secondsOf(low), INT32_MIN);
    Time top;
    top += INT32_MAX;
    // The true difference is 4294967295, which is -1 modulo 2 to the power 32.
    EXPECT_EQ(top - low, -1);
}

TEST_F(TimeTest, Comparisons) {
    Time a(1, 0, 0), b(2, 0, 0), neg;
    // A count of -1 sorts before midnight although it is written as 23:59:59: comparison uses the
    // count, not the time of day.
    neg -= 1;
    struct {
        Time l, r;
        int eq, ne, lt, gt, le, ge;
    } cases[] = {
        {a, b, 0, 1, 1, 0, 1, 0},
        {b, a, 0, 1, 0, 1, 0, 1},
        {a, Time(0, 60, 0), 1, 0, 0, 0, 1, 1},
        {neg, Time(), 0, 1, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(secondsOf(c.l));
        EXPECT_EQ(c.l == c.r, c.eq);
        EXPECT_EQ(c.l != c.r, c.ne);
        EXPECT_EQ(c.l < c.r, c.lt);
        EXPECT_EQ(c.l > c.r, c.gt);
        EXPECT_EQ(c.l <= c.r, c.le);
        EXPECT_EQ(c.l >= c.r, c.ge);
    }
}

TEST_F(TimeTest, WrittenFormsInBothClocks) {
    // The written time of day is the count modulo 86400, brought into 0 to 86399. For -90000 the
    // remainder is -3600, and adding a day gives 82800, or 23:00. The short forms drop the seconds
    // without rounding, so 59 is still "12:00am".
    struct {
        std::int32_t seconds;
        const char *short12, *long12, *short24, *long24;
    } cases[] = {
        {0, "12:00am", "12:00:00am", "00:00", "00:00:00"},
        {59, "12:00am", "12:00:59am", "00:00", "00:00:59"},
        {3723, "01:02am", "01:02:03am", "01:02", "01:02:03"},
        {32730, "09:05am", "09:05:30am", "09:05", "09:05:30"},
        {43199, "11:59am", "11:59:59am", "11:59", "11:59:59"},
        {43200, "12:00pm", "12:00:00pm", "12:00", "12:00:00"},
        {45296, "12:34pm", "12:34:56pm", "12:34", "12:34:56"},
        {46800, "01:00pm", "01:00:00pm", "13:00", "13:00:00"},
        {75900, "09:05pm", "09:05:00pm", "21:05", "21:05:00"},
        {86399, "11:59pm", "11:59:59pm", "23:59", "23:59:59"},
        // Counts outside one day are written as their time of day.
        {86400, "12:00am", "12:00:00am", "00:00", "00:00:00"},
        {94200, "02:10am", "02:10:00am", "02:10", "02:10:00"},
        {-1, "11:59pm", "11:59:59pm", "23:59", "23:59:59"},
        {-86400, "12:00am", "12:00:00am", "00:00", "00:00:00"},
        {-90000, "11:00pm", "11:00:00pm", "23:00", "23:00:00"},
        {INT32_MAX, "03:14am", "03:14:07am", "03:14", "03:14:07"},
        {INT32_MIN, "08:45pm", "08:45:52pm", "20:45", "20:45:52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Time t;
        t += c.seconds;
        setClock(H12);
        EXPECT_EQ(t.asString(), c.short12);
        EXPECT_EQ(String(t), c.short12);
        EXPECT_EQ(t.asLongString(), c.long12);
        setClock(H24);
        EXPECT_EQ(t.asString(), c.short24);
        EXPECT_EQ(String(t), c.short24);
        EXPECT_EQ(t.asLongString(), c.long24);
    }
}

TEST_F(TimeTest, WrittenFormsReadBack) {
    // A step of 59 lands in every minute of the day while the seconds keep changing, without
    // trying all 86400 counts.
    for (std::int32_t s = 0; s < 86400; s += 59) {
        Time t;
        t += s;
        setClock(H12);
        // The long form is needed because the short one loses the seconds. Writing and reading
        // must happen under the same clock, since am/pm text reads as midnight in a 24-hour
        // country.
        ASSERT_EQ(Time(t.asLongString()), t) << s << " " << t.asLongString().text();
        setClock(H24);
        ASSERT_EQ(Time(t.asLongString()), t) << s << " " << t.asLongString().text();
    }
}

TEST_F(TimeTest, LocalTimeOfACalendarTime) {
    // In these zone texts a positive number lies west of UTC: "XXX-1" is one hour ahead, while
    // "EST5" is five behind, so 3600 becomes 20:00 of the previous day, 72000. The date itself is
    // dropped.
    struct {
        const char* tz;
        std::time_t t;
        std::int32_t seconds;
    } cases[] = {
        {"UTC", 0, 0},
        {"UTC", 3723, 3723},
        {"UTC", 8857L * 86400 + 75930, 75930},
        {"UTC", -1, 86399},
        {"XXX-1", 3723, 3723 + 3600},
        {"EST5", 3600, 86400 - 4 * 3600},
        {"UTC", std::time_t(LLONG_MAX), 0},  // beyond what the C library converts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
        // The zone must be set before the Time is built, because the conversion to local time
        // happens in the constructor.
        setZone(c.tz);
        EXPECT_EQ(secondsOf(Time(c.t)), c.seconds);
    }
}

TEST_F(TimeTest, NowIsTheTimeOfTheCurrentTime) {
    std::time_t before = std::time(nullptr);
    Time now = Time::now();
    std::time_t after = std::time(nullptr);
    std::int32_t s = secondsOf(now);
    // These bounds are UTC times of day, so the comparison needs UTC as the zone in force.
    std::int32_t lo = std::int32_t(before % 86400), hi = std::int32_t(after % 86400);
    // If the readings are 86399 and then 0, lo exceeds hi and the accepted range runs across
    // midnight, so either side may match.
    if (lo <= hi)
        EXPECT_TRUE(s >= lo && s <= hi) << s;
    else  // midnight passed between the two readings
        EXPECT_TRUE(s >= lo || s <= hi) << s;
}

}  // namespace
