// Date: the accepted text forms in the three country orders, the range ends,
// leap years, arithmetic and comparisons, the short and long forms, and every
// day of the range against an independent calendar.
#include "date.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "country.h"

namespace {

using namespace testsupport;

// The country order that tests pick with setOrder is state shared with the free helpers below,
// which call it too. A test that reads or writes text must therefore set the order itself just
// before, and not rely on what an earlier call left.
class DateTest : public CountrySettings {};

// Independent calendar: days from 1 January 1970 (0) to y-m-d, proleptic Gregorian.
long daysFromCivil(long y, long m, long d) {
    // January and February count as months of the year before, so the counted year starts in March
    // and the leap day falls at its end. The month formula below then needs no leap-year case.
    y -= m <= 2;
    // Division in C++ rounds toward zero, so negative years are shifted by 399 first to land in
    // the right 400-year block: -1 becomes -400 and gives era -1, not 0.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Days since 1 March. With March as month 0, (153 * month + 2) / 5 is the number of days
    // before that month: April is month 1 and gives 155 / 5 = 31, so 2 April has doy 31 + 2 - 1 =
    // 32.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year block has 146097 days, and 719468 moves day 0 to 1 January 1970. For 2 April
    // 1994: era 4, yoe 394, doe 143810 + 98 - 3 + 32 = 143937, and 584388 + 143937 - 719468 =
    // 8857, which dayNumberOf turns into 8858.
    return era * 146097 + doe - 719468;
}

// Day number of y-m-d by the independent calendar (1 January 1970 is 1).
int dayNumberOf(int y, int m, int d) { return int(daysFromCivil(y, m, d) + 1); }

// The result of fieldsOf. A day of 0 means the date wrote no ten-character short form, as a null
// date does; month and year may still hold rejected input then.
struct Fields {
    int day, month, year;
};

// Day, month and year of a Date, read through its year-month-day short form (the
// class has no accessor for the day of the month).
Fields fieldsOf(const Date& d) {
    // This leaves the order at 2 after the call. Callers that go on to read or write text in
    // another order must set it again.
    setOrder(2);
    std::string s = d.asString().text();
    Fields f{0, d.month(), d.year()};
    // In "1994-04-02" the day starts at index 8. The length test keeps the offset inside the
    // string, since a null date writes an empty text.
    if (s.size() == 10) f.day = std::atoi(s.c_str() + 8);
    return f;
}

// ---- reading texts --------------------------------------------------------------

struct TextCase {
    // 0 is month-day-year, 1 is day-month-year and 2 is year-month-day. The expected columns below
    // stay day, month, year whatever the order, so "2.4.1994" expects 2, 4 under order 1 but 4, 2
    // under order 0.
    int order;
    const char* text;
    int day, month, year;  // 0, 0, 0: the null date
};

const TextCase numericCases[] = {
    // Any single non-digit separates the numbers; their order is the country's.
    {1, "2.4.1994", 2, 4, 1994},
    {1, "2-4-1994", 2, 4, 1994},
    {1, "2/4/1994", 2, 4, 1994},
    {1, "2 4 1994", 2, 4, 1994},
    {1, "2x4:1994", 2, 4, 1994},
    {0, "2.4.1994", 4, 2, 1994},
    {0, "2-4-1994", 4, 2, 1994},
    {0, "2/4/1994", 4, 2, 1994},
    {2, "1994.4.2", 2, 4, 1994},
    {2, "1994-04-02", 2, 4, 1994},
    {2, "2.4.1994", 0, 0, 0},  // year 2: out of range
    {1, "02.04.1994", 2, 4, 1994},
    {1, "0000000002.4.01994", 2, 4, 1994},  // leading zeros are part of the number
    // Range ends.
    {1, "1.1.1970", 1, 1, 1970},
    {1, "31.12.2058", 31, 12, 2058},
    {0, "12.31.2058", 31, 12, 2058},
    {2, "2058.12.31", 31, 12, 2058},
    {1, "1.1.2059", 0, 0, 0},
    {1, "31.12.1969", 0, 0, 0},
    {2, "1969-12-31", 0, 0, 0},
    // Leap years and month lengths.
    {1, "29.2.2000", 29, 2, 2000},
    {1, "29.2.1996", 29, 2, 1996},
    {1, "29.2.1994", 0, 0, 0},
    {1, "29.2.2100", 0, 0, 0},
    {1, "31.4.1994", 0, 0, 0},
    {1, "0.4.1994", 0, 0, 0},
    {1, "1.0.1994", 0, 0, 0},
    {1, "1.13.1994", 0, 0, 0},
    {0, "13.1.1994", 0, 0, 0},
    // The year is taken as written.
    {1, "2.4.94", 0, 0, 0},
    // Digit runs too long for 16 bits make no date; read modulo 65536 they would
    // wrongly give 2 April 1994 (67530 - 65536 = 1994) or 1 January 1970.
    {1, "2.4.67530", 0, 0, 0},
    {1, "65538.4.1994", 0, 0, 0},
    {2, "67506.1.1", 0, 0, 0},
    {1, "2.4.99999999999999999999", 0, 0, 0},
    {1, "2.4.32767", 0, 0, 0},
    // Texts that fit no form.
    {1, "2.4.1994 ", 0, 0, 0},
    {1, " 2.4.1994", 0, 0, 0},
    {1, "2..4.1994", 0, 0, 0},
    {1, "2.4", 0, 0, 0},
    {1, "2.4.1994.5", 0, 0, 0},
    {1, "-2.4.1994", 0, 0, 0},
    {1, "+2.4.1994", 0, 0, 0},
    {1, "", 0, 0, 0},
    {1, "today", 0, 0, 0},
};

// Forms 2 to 5 do not depend on the country order; each case runs in all three.
const TextCase namedCases[] = {
    {0, "2nd Apr 1994", 2, 4, 1994},
    {0, "2 Apr 1994", 2, 4, 1994},
    {0, "Apr 2nd 1994", 2, 4, 1994},
    {0, "Apr 2 1994", 2, 4, 1994},
    {0, "02 Apr 01994", 2, 4, 1994},
    // The suffix is never compared with the day; the month name ignores case.
    {0, "1th Jan 1994", 1, 1, 1994},
    {0, "1st JAN 1994", 1, 1, 1994},
    {0, "3rt jAn 1994", 3, 1, 1994},
    {0, "Dec 31sd 2058", 31, 12, 2058},
    // The suffix in any letter case: /date upper-cases its value.
    {0, "2ND APR 1994", 2, 4, 1994},
    {0, "APR 2ND 1994", 2, 4, 1994},
    {0, "21St Jun 1994", 21, 6, 1994},
    {0, "Jun 23Rd 1994", 23, 6, 1994},
    {0, "2XD APR 1994", 0, 0, 0},
    {0, "dec 31 2058", 31, 12, 2058},
    {0, "1 Jan 1970", 1, 1, 1970},
    {0, "29th Feb 2000", 29, 2, 2000},
    {0, "29 Feb 1994", 0, 0, 0},
    {0, "31st Dec 1969", 0, 0, 0},
    {0, "Jan 1 2059", 0, 0, 0},
    {0, "2 Abc 1994", 0, 0, 0},  // fits form 3, but names no month
    {0, "2 Apr 94", 0, 0, 0},
    {0, "2 Apr 67530", 0, 0, 0},
    {0, "Apr 67538 1994", 0, 0, 0},
    // Texts that fit no form.
    {0, "1st Jan1994", 0, 0, 0},
    {0, "2 Apr 1994 ", 0, 0, 0},
    {0, " 2 Apr 1994", 0, 0, 0},
    {0, "2  Apr 1994", 0, 0, 0},
    {0, "2xd Apr 1994", 0, 0, 0},
    {0, "2nx Apr 1994", 0, 0, 0},
    {0, "2nd April 1994", 0, 0, 0},
    {0, "2 Ap 1994", 0, 0, 0},
    {0, "2 A1r 1994", 0, 0, 0},
    {0, "Apr 2nd, 1994", 0, 0, 0},
    {0, "Sat 02nd Apr 1994", 0, 0, 0},
    {0, "2nd Apr", 0, 0, 0},
};

// Runs one table row through both the text constructor and Date::isValid, which must agree on
// whether the text is a date. The expected day number comes from the independent calendar, so a
// mistake in the class's own conversion cannot hide in the expected value.
void expectText(const TextCase& c) {
    SCOPED_TRACE(std::string("order ") + std::to_string(c.order) + " text '" + c.text + "'");
    setOrder(c.order);
    Date d{String(c.text)};
    // Taken before the checks because fieldsOf further down switches the order to 2; asked after
    // it, a numeric text would be judged in the wrong order.
    bool valid = Date::isValid(String(c.text));
    // Year 0 marks a row that expects the null date. The return below also keeps the zero fields
    // away from the calendar function, where they would name no real day.
    if (c.year == 0) {
        EXPECT_EQ(d.dayNumber(), 0);
        EXPECT_EQ(d, Date());
        EXPECT_FALSE(valid);
        return;
    }
    EXPECT_EQ(d.dayNumber(), dayNumberOf(c.year, c.month, c.day));
    EXPECT_EQ(d.month(), c.month);
    EXPECT_EQ(d.year(), c.year);
    EXPECT_EQ(fieldsOf(d).day, c.day);
    EXPECT_TRUE(valid);
}

TEST_F(DateTest, NumericFormFollowsTheCountryOrder) {
    for (const TextCase& c : numericCases) expectText(c);
}

TEST_F(DateTest, NamedFormsInEveryCountryOrder) {
    for (int order = 0; order <= 2; ++order)
        for (TextCase c : namedCases) {
            // The loop variable is a copy because the table is const and its order column is only
            // a placeholder, replaced here on each pass.
            c.order = order;
            expectText(c);
        }
}

// A text goes through the constructor from calendar fields, so a null date from a
// year in range keeps the rejected day and month; texts that make no fields at all
// (no form, a number above 32767) leave every field 0.
TEST_F(DateTest, NullDatesFromTextKeepWhatTheFieldsConstructorKeeps) {
    // The kept month follows the country order: "13.1.1994" under order 0 is month 13, day 1, so
    // 13 is kept although no such month exists. "2 Abc 1994" keeps the year with month 0, because
    // the name was not found.
    struct {
        int order;
        const char* text;
        int month, year;
    } cases[] = {
        {1, "29.2.1994", 2, 1994},  {0, "13.1.1994", 13, 1994},    {2, "1994.0.1", 0, 1994},
        {1, "2 Abc 1994", 0, 1994}, {1, "30th feb 2000", 2, 2000}, {1, "1.1.2059", 0, 0},
        {1, "2.4.94", 0, 0},        {1, "2.4.67530", 0, 0},        {1, "99999.4.1994", 0, 0},
        {1, "2.4.1994 ", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setOrder(c.order);
        Date d{String(c.text)};
        EXPECT_EQ(d.dayNumber(), 0);
        EXPECT_EQ(d.month(), c.month);
        EXPECT_EQ(d.year(), c.year);
    }
}

TEST_F(DateTest, KnownDayNumbers) {
    setOrder(1);
    // By hand: 24 years of 365 days plus 6 leap days make 8766, January to March 1994 add 90, and
    // 2 April is the second day after that, so 8858.
    EXPECT_EQ(Date(String("2.4.1994")).dayNumber(), 8858);
    // The top of the range: 89 years from 1970 to 2058 are 32485 days, plus 22 leap days from 1972
    // to 2056, giving 32507.
    EXPECT_EQ(Date(String("31.12.2058")).dayNumber(), 32507);
    EXPECT_EQ(Date(String("7.1.1980")).dayNumber(), 3659);
    setOrder(0);
    EXPECT_EQ(Date(String("2.4.1994")), Date(4, 2, 1994));
}

TEST_F(DateTest, CountryOrderIsReadOnEveryCall) {
    String text("3.4.2001");
    setOrder(0);
    Date a(text);
    setOrder(1);
    Date b(text);
    EXPECT_EQ(a, Date(4, 3, 2001));
    EXPECT_EQ(b, Date(3, 4, 2001));
    // The date holds a day, not the text it was read from, so the same object is written in three
    // ways below as the order changes.
    EXPECT_EQ(b.asString(), "03-04-2001");
    setOrder(0);
    EXPECT_EQ(b.asString(), "04-03-2001");
    setOrder(2);
    EXPECT_EQ(b.asString(), "2001-04-03");
}

// ---- construction from numbers ------------------------------------------------

TEST_F(DateTest, CalendarFieldsKeepRejectedInputOnlyForYearsInRange) {
    // Three outcomes are covered: a real date; a year in range with a wrong day or month, which
    // gives day number 0 but keeps month and year; and a year out of range or a field too large,
    // which keeps nothing. The last three columns are the expected values.
    struct {
        int day, month, year;
        int dayNumber, keptMonth, keptYear;
    } cases[] = {
        {2, 4, 1994, 8858, 4, 1994},
        {1, 1, 1970, 1, 1, 1970},
        {31, 12, 2058, 32507, 12, 2058},
        {30, 2, 1994, 0, 2, 1994},
        {1, 13, 1994, 0, 13, 1994},
        {0, 5, 1994, 0, 5, 1994},
        {-1, 5, 1994, 0, 5, 1994},
        {1, 1, 1969, 0, 0, 0},
        {1, 1, 2059, 0, 0, 0},
        {1, 1, 0, 0, 0, 0},
        {1, 1, 67506, 0, 0, 0},     // would be 1970 modulo 65536
        {1, 65537, 1994, 0, 0, 0},  // fields that do not fit 16 bits are not kept
        {INT_MIN, INT_MAX, 2000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year));
        Date d(c.day, c.month, c.year);
        EXPECT_EQ(d.dayNumber(), c.dayNumber);
        EXPECT_EQ(d.month(), c.keptMonth);
        EXPECT_EQ(d.year(), c.keptYear);
        EXPECT_EQ(Date::isValid(c.day, c.month, c.year), c.dayNumber != 0);
        // A kept rejected input is still the null date: equal to Date().
        if (c.dayNumber == 0) {
            EXPECT_EQ(d, Date());
            EXPECT_EQ(d.asString(), "");
            EXPECT_EQ(d.monthName(), "");
        }
    }
}

TEST_F(DateTest, MonthNames) {
    // Month 0 marks a name that must be refused. Only exactly three letters in any case are
    // accepted, so "January" and "Jan " fail, and a null pointer must count as no month, not be
    // read.
    struct {
        const char* name;
        int month;
    } cases[] = {
        {"Jan", 1}, {"jan", 1}, {"JAN", 1}, {"fEB", 2},     {"Dec", 12}, {"sep", 9},
        {"Abc", 0}, {"Ja", 0},  {"", 0},    {"January", 0}, {"Jan ", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        Date d(2, c.name, 1994);
        EXPECT_EQ(d.dayNumber() != 0, c.month != 0);
        EXPECT_EQ(Date::isValid(2, c.name, 1994), c.month != 0);
        if (c.month) {
            EXPECT_EQ(d, Date(2, c.month, 1994));
        }
    }
    EXPECT_FALSE(Date::isValid(29, "Feb", 1994));
    EXPECT_TRUE(Date::isValid(29, "feb", 2000));
    EXPECT_EQ(Date(31, 12, 1999).monthName(), "Dec");
    EXPECT_EQ(Date(1, 1, 1999).monthName(), "Jan");
}

TEST_F(DateTest, DayNumbersOutsideTheRangeGiveTheNullDate) {
    // The list holds both sides of the limits and values that would look valid if cut to 16 bits:
    // 65536 + 100 would become 100. Unlike rejected calendar fields, a rejected day number leaves
    // month and year at 0.
    for (int n : {0, -1, -32768, 32508, 32767, 32768, 40000, 65536 + 100, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(n);
        Date d(n);
        EXPECT_EQ(d.dayNumber(), 0);
        EXPECT_EQ(d.month(), 0);
        EXPECT_EQ(d.year(), 0);
    }
    EXPECT_EQ(Date(1), Date(1, 1, 1970));
    EXPECT_EQ(Date(32507), Date(31, 12, 2058));
}

TEST_F(DateTest, ArithmeticStaysInsideTheRange) {
    // A null date counts as day 0 in the sum, so 0 + 5 gives day 5. Landing on 0 or below, or
    // above 32507, gives the null date rather than stopping at the nearest end.
    struct {
        int start, days, result;  // result 0: the null date
    } cases[] = {
        {8858, 1, 8859},
        {8858, -8857, 1},
        {8858, -8858, 0},
        {1, 32506, 32507},
        {32507, 1, 0},
        {1, -1, 0},
        {100, 32767, 0},  // 16-bit wrap would give a negative day number
        {100, -32768, 0},
        {32507, INT_MAX, 0},
        {1, INT_MIN, 0},
        {0, 5, 5},  // a null date moved into the range is
                    // that day
        {0, -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.days));
        Date d(c.start);
        Date& r = (d += c.days);
        EXPECT_EQ(&r, &d);
        EXPECT_EQ(d.dayNumber(), c.result);
        EXPECT_EQ(d, Date(c.result));
        // Negating INT_MIN overflows, which is undefined, so that row skips the mirrored
        // subtraction; the case is tried on its own after the loop. For other rows, subtracting
        // -days must give what adding days gave.
        if (c.days != INT_MIN) {
            Date e(c.start);
            Date& s = (e -= -c.days);
            EXPECT_EQ(&s, &e);
            EXPECT_EQ(e.dayNumber(), c.result);
        }
    }
    Date e(1);
    e -= INT_MIN;  // -INT_MIN does not fit an int: must not overflow
    EXPECT_EQ(e.dayNumber(), 0);
    // Calendar fields follow the day number.
    Date m(28, 2, 2000);
    // 2000 is a leap year, so the first step from 28 February reaches the 29th and the second 1
    // March. This shows that month and year are brought up to date by the addition and not only
    // the day number.
    m += 1;
    EXPECT_EQ(fieldsOf(m).day, 29);
    m += 1;
    EXPECT_EQ(fieldsOf(m).day, 1);
    EXPECT_EQ(m.month(), 3);
    Date y(31, 12, 1999);
    y += 1;
    EXPECT_EQ(y.year(), 2000);
    EXPECT_EQ(y.month(), 1);
}

TEST_F(DateTest, DifferenceAndComparisons) {
    Date a(2, 4, 1994), b(1, 1, 1970), null;
    EXPECT_EQ(a - b, 8857);
    EXPECT_EQ(b - a, -8857);
    // The null date takes part as day 0, so subtracting it yields the other date's day number.
    EXPECT_EQ(a - null, 8858);
    EXPECT_EQ(Date(32507) - null, 32507);
    EXPECT_EQ(null - Date(32507), -32507);

    // The six numbers are the expected results of ==, !=, <, >, <= and >=. The null date sorts
    // before 1 January 1970. The row with 30 February 1994 keeps month 2 and year 1994, yet must
    // equal Date(), so kept fields may not influence a comparison.
    struct {
        Date l, r;
        int eq, ne, lt, gt, le, ge;
    } cases[] = {
        {b, a, 0, 1, 1, 0, 1, 0},
        {a, b, 0, 1, 0, 1, 0, 1},
        {a, Date(8858), 1, 0, 0, 0, 1, 1},
        {null, b, 0, 1, 1, 0, 1, 0},
        {null, Date(30, 2, 1994), 1, 0, 0, 0, 1, 1},  // two null dates
        {Date(32507), null, 0, 1, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.l.dayNumber()) + " vs " + std::to_string(c.r.dayNumber()));
        EXPECT_EQ(c.l == c.r, c.eq);
        EXPECT_EQ(c.l != c.r, c.ne);
        EXPECT_EQ(c.l < c.r, c.lt);
        EXPECT_EQ(c.l > c.r, c.gt);
        EXPECT_EQ(c.l <= c.r, c.le);
        EXPECT_EQ(c.l >= c.r, c.ge);
    }
}

TEST_F(DateTest, LeapYearsAndMonthLengths) {
    // Years divisible by 100 are leap only when divisible by 400, hence 1900 and 2100 against 2000
    // and 2400. The static functions must answer for years that no Date can hold.
    struct {
        int year;
        bool leap;
    } years[] = {{1970, false}, {1972, true},  {1900, false}, {2000, true}, {2100, false},
                 {2400, true},  {1994, false}, {2056, true},  {2058, false}};
    for (const auto& c : years) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(Date::isLeapYear(c.year), c.leap);
        EXPECT_EQ(Date::daysInYear(c.year), c.leap ? 366 : 365);
        EXPECT_EQ(Date::daysInMonth(2, c.year), c.leap ? 29 : 28);
    }
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(Date::daysInMonth(m, 1994), lengths[m - 1]) << m;
    EXPECT_EQ(Date::daysInMonth(0, 1994), 0);
    EXPECT_EQ(Date::daysInMonth(13, 1994), 0);
    EXPECT_EQ(Date::daysInMonth(-1, 1994), 0);

    // The members answer for the date's own year and month.
    Date leapDay(29, 2, 2000), plain(15, 4, 1994);
    EXPECT_TRUE(leapDay.isLeapYear());
    EXPECT_EQ(leapDay.daysInYear(), 366);
    EXPECT_EQ(leapDay.daysInMonth(), 29);
    // For the member, month 0 stands for the date's own month, while the static function answers 0
    // for month 0. Other months are measured in the date's own year, so month 2 gives 28 for the
    // 1994 date.
    EXPECT_EQ(leapDay.daysInMonth(0), 29);
    EXPECT_EQ(leapDay.daysInMonth(4), 30);
    EXPECT_FALSE(plain.isLeapYear());
    EXPECT_EQ(plain.daysInYear(), 365);
    EXPECT_EQ(plain.daysInMonth(), 30);
    EXPECT_EQ(plain.daysInMonth(2), 28);
}

TEST_F(DateTest, DayOfWeek) {
    // Days count from Monday as 1 to Sunday as 7. The rows can be checked by (n + 2) % 7 + 1 for
    // day number n: 8858 gives 8860 % 7 + 1 = 6, a Saturday.
    struct {
        Date d;
        int dow;
        const char* name;
    } cases[] = {
        {Date(1, 1, 1970), 4, "Thu"}, {Date(6, 1, 1980), 7, "Sun"},  {Date(7, 1, 1980), 1, "Mon"},
        {Date(2, 4, 1994), 6, "Sat"}, {Date(11, 3, 1994), 5, "Fri"}, {Date(31, 12, 2058), 2, "Tue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d.dayNumber());
        EXPECT_EQ(c.d.dayOfWeek(), c.dow);
        EXPECT_EQ(c.d.dayName(), c.name);
    }
}

// ---- every day of the range ---------------------------------------------------

TEST_F(DateTest, EveryDayAgreesWithAnIndependentCalendar) {
    const char* names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    int checked = 0;
    // Advanced by one day per pass and never rebuilt, so it tests that repeated addition crosses
    // month and year ends just as building from the number does.
    Date walking(1);
    for (int n = 1; n <= 32507; ++n) {
        // Day number 1 is the epoch itself, hence n - 1. gmtime_r works in UTC, where a day is
        // 86400 seconds, so the time zone has no influence on the expected fields.
        std::time_t t = std::time_t(n - 1) * 86400;
        std::tm tm;
        ASSERT_TRUE(gmtime_r(&t, &tm));
        int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
        Date byNumber(n);
        Date byFields(d, m, y);
        // The C library counts Sunday as 0 and the class as 7; the names array above follows the C
        // library's index.
        int dow = tm.tm_wday == 0 ? 7 : tm.tm_wday;
        char ymd[16];
        std::strftime(ymd, sizeof ymd, "%Y-%m-%d", &tm);
        char dmy[16];
        std::strftime(dmy, sizeof dmy, "%d-%m-%Y", &tm);

        // All checks of a day gather in one flag, so a failure names the day but not the check.
        // Year and month lengths are compared with the distance between two first days; December
        // takes the next 1 January, as there is no month 13 to ask for.
        bool ok = byNumber.dayNumber() == n && byNumber.month() == m && byNumber.year() == y &&
            byFields.dayNumber() == n && dayNumberOf(y, m, d) == n && walking.dayNumber() == n &&
            walking.month() == m && walking.year() == y && byNumber.dayOfWeek() == dow &&
            byNumber.dayName() == names[tm.tm_wday] && Date::isValid(d, m, y) &&
            Date::isLeapYear(y) == (daysFromCivil(y + 1, 1, 1) - daysFromCivil(y, 1, 1) == 366) &&
            Date::daysInMonth(m, y) ==
                (m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1)) - daysFromCivil(y, m, 1);
        // The order must match the text on the next line, for both writing and reading. Under
        // order 1 the year-first text would not read back.
        setOrder(2);
        ok = ok && byNumber.asString() == ymd && Date(String(ymd)) == byNumber;
        setOrder(1);
        ok = ok && walking.asString() == dmy && Date(String(dmy)) == byNumber;
        // The day after the last of a month is not a date.
        ok = ok && !Date::isValid(Date::daysInMonth(m, y) + 1, m, y);
        ASSERT_TRUE(ok) << "day number " << n << " (" << ymd << ")";
        walking += 1;
        ++checked;
    }
    EXPECT_EQ(checked, 32507);
    EXPECT_EQ(walking.dayNumber(), 0);  // moved past 31 December 2058
}

// ---- written forms ------------------------------------------------------------

TEST_F(DateTest, ShortAndLongFormsInEachOrder) {
    // The long form puts the month first only under order 0; orders 1 and 2 share the day-first
    // form, though their short forms differ. The dates are built from numbers, so the order in
    // force while the table is made does not matter.
    struct {
        int order;
        Date d;
        const char* shortForm;
        const char* longForm;
    } cases[] = {
        {0, Date(2, 4, 1994), "04-02-1994", "Sat Apr 02nd 1994"},
        {1, Date(2, 4, 1994), "02-04-1994", "Sat 02nd Apr 1994"},
        {2, Date(2, 4, 1994), "1994-04-02", "Sat 02nd Apr 1994"},
        {1, Date(11, 3, 1994), "11-03-1994", "Fri 11th Mar 1994"},
        {0, Date(1, 1, 1994), "01-01-1994", "Sat Jan 01st 1994"},
        {0, Date(1, 1, 1970), "01-01-1970", "Thu Jan 01st 1970"},
        {2, Date(31, 12, 2058), "2058-12-31", "Tue 31st Dec 2058"},
        {0, Date(31, 12, 2058), "12-31-2058", "Tue Dec 31st 2058"},
        {0, Date(), "", ""},
        {1, Date(), "", ""},
        {2, Date(29, 2, 1994), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("order ") + std::to_string(c.order) + " " + c.shortForm);
        setOrder(c.order);
        EXPECT_EQ(c.d.asString(), c.shortForm);
        EXPECT_EQ(String(c.d), c.shortForm);
        EXPECT_EQ(c.d.asLongString(), c.longForm);
    }
}

TEST_F(DateTest, OrdinalSuffixes) {
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22, 23 and 31 follow their last
    // digit again.
    struct {
        int day;
        const char* suffix;
    } cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {10, "th"}, {11, "th"}, {12, "th"}, {13, "th"},
                 {20, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {24, "th"}, {30, "th"}, {31, "st"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        Date d(c.day, 1, 2001);
        char day[3];
        std::snprintf(day, sizeof day, "%02d", c.day);
        setOrder(1);
        // The weekday is taken from the date under test, so this checks only the suffix and its
        // place; DayOfWeek checks the names themselves.
        EXPECT_EQ(d.asLongString(), (d.dayName() + " " + day + c.suffix + " Jan 2001"));
        setOrder(0);
        EXPECT_EQ(d.asLongString(), (d.dayName() + " Jan " + day + c.suffix + " 2001"));
    }
}

TEST_F(DateTest, ShortFormReadsBackInEveryOrder) {
    // Both day and month are at most 12, so a reader that swapped them would still get a valid
    // date, 11 September, and the comparison would catch it.
    Date d(9, 11, 2023);
    for (int order = 0; order <= 2; ++order) {
        setOrder(order);
        EXPECT_EQ(Date(d.asString()), d) << order;
    }
}

// ---- local dates of calendar times --------------------------------------------

TEST_F(DateTest, LocalDateOfACalendarTime) {
    std::tm last{};
    last.tm_year = 2058 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 59;
    // timegm reads the fields as UTC whatever the zone, so this is the last second of the range:
    // 32507 * 86400 - 1.
    std::time_t end = timegm(&last);

    // In a TZ text the sign is reversed: EST5 is five hours behind UTC and XXX-3 three hours
    // ahead. So 21:00 UTC on 1 January is already day 2 in XXX-3, and its range ends three hours
    // before the UTC one.
    struct {
        const char* tz;
        std::time_t t;
        int dayNumber;
    } cases[] = {
        {"UTC", 0, 1},
        {"UTC", 8857L * 86400 + 3600, 8858},
        {"UTC", end, 32507},
        {"UTC", end + 1, 0},
        {"UTC", -1, 0},
        {"EST5", 0, 0},  // 31 December 1969, 19:00 local
        {"EST5", 5 * 3600, 1},
        {"XXX-3", 21 * 3600, 2},  // 00:00 on 2 January local
        {"XXX-3", end - 3 * 3600, 32507},
        {"XXX-3", end - 3 * 3600 + 1, 0},
        {"UTC", std::time_t(LLONG_MAX), 0},  // beyond what the C library converts
        {"UTC", std::time_t(LLONG_MIN), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
        setZone(c.tz);
        // The argument's type selects the constructor: a time of 0 is day 1 in UTC, whereas the
        // int 0 is a day number and gives the null date.
        EXPECT_EQ(Date(c.t).dayNumber(), c.dayNumber);
    }
}

TEST_F(DateTest, TodayIsTheDateOfTheCurrentTime) {
    setZone("UTC");
    // Midnight may pass between the calls, so today is compared with a date taken before and one
    // taken after. The check against 0 is needed too, since three null dates would also be equal.
    Date before(std::time(nullptr));
    Date today = Date::today();
    Date after(std::time(nullptr));
    EXPECT_NE(today.dayNumber(), 0);
    EXPECT_TRUE(today == before || today == after);
}

}  // namespace
