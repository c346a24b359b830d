#include "date.h"

#include <algorithm>
#include <array>

#include "host.h"
#include "regexp.h"

namespace {

constexpr int firstYear = 1970;
constexpr int lastYear = 2058;
constexpr int lastDayNumber = 32507;   // 31 December 2058
constexpr int mondayDayNumber = 3659;  // Monday 7 January 1980

constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const dayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const separator = "-";

constexpr bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days before 1 January of each year 1970..2059, so that the day number of a
// date is daysBefore[year - 1970] + (days of the year before its month) + day.
constexpr std::array<int, lastYear - firstYear + 2> daysBeforeYear = [] {
    std::array<int, lastYear - firstYear + 2> t{};
    for (int y = firstYear; y <= lastYear; ++y) t[y - firstYear + 1] = t[y - firstYear] + (leap(y) ? 366 : 365);
    return t;
}();
static_assert(daysBeforeYear[lastYear - firstYear + 1] == lastDayNumber);

// The five accepted text forms, in the order in which they are tried; the day's
// suffix (2nd) matches in any letter case, as /date upper-cases its value. Built during
// start-up (the static below forces it before main) and destroyed at exit in the
// reverse order. They depend on no other module's dynamic statics: RegExp compiles
// from a C text and String's empty text is constant-initialised.
enum { NUMERIC, SUFFIX_DAY_FIRST, DAY_FIRST, SUFFIX_MONTH_FIRST, MONTH_FIRST, FORMS };

const RegExp* datePatterns() {
    static const RegExp patterns[FORMS] = {
        RegExp("^[0-9]\\{1,\\}[^0-9][0-9]\\{1,\\}[^0-9][0-9]\\{1,\\}$", 0),
        RegExp("^[0-9]\\{1,\\}[nstrNSTR]\\{1\\}[dhtDHT]\\{1\\} [a-zA-Z]\\{3\\} [0-9]\\{1,\\}$", 0),
        RegExp("^[0-9]\\{1,\\} [a-zA-Z]\\{3\\} [0-9]\\{1,\\}$", 0),
        RegExp("^[a-zA-Z]\\{3\\} [0-9]\\{1,\\}[nstrNSTR]\\{1\\}[dhtDHT]\\{1\\} [0-9]\\{1,\\}$", 0),
        RegExp("^[a-zA-Z]\\{3\\} [0-9]\\{1,\\} [0-9]\\{1,\\}$", 0),
    };
    return patterns;
}
[[maybe_unused]] const RegExp* const builtAtStartUp = datePatterns();

// 1..12 for a three-letter month name in any ASCII letter case, else 0.
int monthOfName(const char* name) {
    if (!name) return 0;
    for (int m = 0; m < 12; ++m) {
        int i = 0;
        while (i < 3) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            char n = monthNames[m][i];
            if (n >= 'a' && n <= 'z') n = char(n - 'a' + 'A');
            if (c != n) break;
            ++i;
        }
        if (i == 3 && name[3] == 0) return m + 1;
    }
    return 0;
}

// Reads a text that one of the patterns has accepted, in the layout of that
// form. The patterns fix where digits, letters and single characters lie, so
// each field is read from a known place.
class Reader {
public:
    explicit Reader(const char* text) : p(text) {}
    // A run of digits; false when its value exceeds 32767 (leading zeros allowed).
    bool number(int& value) {
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > 32767) return false;
        }
        value = int(v);
        return true;
    }
    void skip(int count) { p += count; }
    // The next three characters as a C text.
    void name(char out[4]) {
        for (int i = 0; i < 3; ++i) out[i] = *p++;
        out[3] = 0;
    }

private:
    const char* p;
};

// The fields a text spells: which form it fits (FORMS for none), the three numbers
// of form 1 in the order they stand, or day, month name and year of forms 2 to 5.
// `ok` is false when the text fits no form or holds a number above 32767.
struct Parsed {
    int form = FORMS;
    bool ok = false;
    int n[3] = {0, 0, 0};
    char monthName[4] = {0, 0, 0, 0};
};

Parsed parse(const String& text) {
    const RegExp* patterns = datePatterns();
    Parsed r;
    for (int f = 0; f < FORMS; ++f)
        if (text.matches(patterns[f])) {
            r.form = f;
            break;
        }
    Reader in(text.text());
    switch (r.form) {
    case NUMERIC:  // %hd%*c%hd%*c%hd
        r.ok = in.number(r.n[0]);
        in.skip(1);
        r.ok = in.number(r.n[1]) && r.ok;
        in.skip(1);
        r.ok = in.number(r.n[2]) && r.ok;
        break;
    case SUFFIX_DAY_FIRST:  // %hd%*c%*c %3c %hd
    case DAY_FIRST:         // %hd %3c %hd
        r.ok = in.number(r.n[0]);
        in.skip(r.form == SUFFIX_DAY_FIRST ? 3 : 1);
        in.name(r.monthName);
        in.skip(1);
        r.ok = in.number(r.n[2]) && r.ok;
        break;
    case SUFFIX_MONTH_FIRST:  // %3c %hd%*c%*c %hd
    case MONTH_FIRST:         // %3c %hd %hd
        in.name(r.monthName);
        in.skip(1);
        r.ok = in.number(r.n[0]);
        in.skip(r.form == SUFFIX_MONTH_FIRST ? 3 : 1);
        r.ok = in.number(r.n[2]) && r.ok;
        break;
    default: break;
    }
    return r;
}

// Day, month and year of a parsed text for the country date order; false when the
// text makes no fields at all (no form, a number too long, an unknown order).
bool fieldsOf(const Parsed& r, int order, int& day, int& month, int& year) {
    day = month = year = 0;
    if (!r.ok) return false;
    if (r.form != NUMERIC) {
        day = r.n[0];
        month = monthOfName(r.monthName);
        year = r.n[2];
        return true;
    }
    switch (order) {
    case 0: month = r.n[0], day = r.n[1], year = r.n[2]; return true;
    case 1: day = r.n[0], month = r.n[1], year = r.n[2]; return true;
    case 2: year = r.n[0], month = r.n[1], day = r.n[2]; return true;
    default: return false;
    }
}

}  // namespace

Date::Date() : dayNo(0), dy(0), mon(0), yr(0) {}

Date::Date(int dayNumber) : dayNo(0), dy(0), mon(0), yr(0) {
    if (dayNumber >= 1 && dayNumber <= lastDayNumber) {
        dayNo = std::int16_t(dayNumber);
        fromDayNumber();
    }
}

Date::Date(int day, int month, int year) : dayNo(0), dy(0), mon(0), yr(0) {
    if (year < firstYear || year > lastYear) return;
    if (day < INT16_MIN || day > INT16_MAX || month < INT16_MIN || month > INT16_MAX) return;
    dy = std::int16_t(day);
    mon = std::int16_t(month);
    yr = std::int16_t(year);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return;
    int n = daysBeforeYear[year - firstYear] + day;
    for (int m = 1; m < month; ++m) n += daysInMonth(m, year);
    dayNo = std::int16_t(n);
}

Date::Date(int day, const char* monthName, int year) : Date(day, monthOfName(monthName), year) {}

Date::Date(const String& text) : Date() {
    int order = host::countryDateOrder();
    int day, month, year;
    if (fieldsOf(parse(text), order, day, month, year)) *this = Date(day, month, year);
}

Date::Date(std::time_t t) : Date() {
    std::tm tm;
    tzset();  // follow the current TZ setting, as the C library's ctime does
    if (localtime_r(&t, &tm) && tm.tm_year <= lastYear - 1900)
        *this = Date(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

Date Date::today() { return Date(std::time(nullptr)); }

bool Date::isValid(const String& text) {
    int order = host::countryDateOrder();
    int day, month, year;
    return fieldsOf(parse(text), order, day, month, year) && isValid(day, month, year);
}

bool Date::isValid(int day, int month, int year) {
    return year >= firstYear && year <= lastYear && month >= 1 && month <= 12 && day >= 1 &&
        day <= daysInMonth(month, year);
}

bool Date::isValid(int day, const char* monthName, int year) { return isValid(day, monthOfName(monthName), year); }

bool Date::isLeapYear(int year) { return leap(year); }

int Date::daysInYear(int year) { return leap(year) ? 366 : 365; }

int Date::daysInMonth(int month, int year) {
    if (month < 1 || month > 12) return 0;
    return monthDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

// Calendar fields of dayNo, which lies in 1..32507 (0 changes nothing).
void Date::fromDayNumber() {
    if (dayNo == 0) return;
    // The first year that ends on or after the day.
    const int* end = std::lower_bound(daysBeforeYear.begin() + 1, daysBeforeYear.end(), int(dayNo));
    int year = firstYear + int(end - daysBeforeYear.begin()) - 1;
    int total = daysBeforeYear[year - firstYear];
    int month = 0;
    while (total < dayNo) total += daysInMonth(++month, year);
    dy = std::int16_t(dayNo - (total - daysInMonth(month, year)));
    mon = std::int16_t(month);
    yr = std::int16_t(year);
}

int Date::dayOfWeek() const {
    int d = (dayNo - mondayDayNumber) % 7;
    return (d < 0 ? d + 7 : d) + 1;
}

String Date::dayName() const { return String(dayNames[dayOfWeek() - 1]); }

String Date::monthName() const {
    if (dayNo == 0) return String();
    return String(monthNames[mon - 1]);
}

Date& Date::operator+=(int days) {
    long long n = (long long)dayNo + days;
    *this = Date(n >= 1 && n <= lastDayNumber ? int(n) : 0);
    return *this;
}

Date& Date::operator-=(int days) {
    long long n = (long long)dayNo - days;
    *this = Date(n >= 1 && n <= lastDayNumber ? int(n) : 0);
    return *this;
}

String Date::asString() const {
    if (dayNo == 0) return String();
    switch (host::countryDateOrder()) {
    case 0: return format("%02d%s%02d%s%04d", mon, separator, dy, separator, yr);
    case 1: return format("%02d%s%02d%s%04d", dy, separator, mon, separator, yr);
    case 2: return format("%04d%s%02d%s%02d", yr, separator, mon, separator, dy);
    default: return String();
    }
}

String Date::asLongString() const {
    if (dayNo == 0) return String();
    String text;
    int at;  // 1-based place of the suffix, over the first two blanks behind the day
    switch (host::countryDateOrder()) {
    case 0:
        text = format("%s %s %02d   %04d", dayName().text(), monthName().text(), dy, yr);
        at = 11;
        break;
    case 1:
    case 2:
        text = format("%s %02d   %s %04d", dayName().text(), dy, monthName().text(), yr);
        at = 7;
        break;
    default: return String();
    }
    const char* suffix = "th";
    if (dy == 1 || dy == 21 || dy == 31)
        suffix = "st";
    else if (dy == 2 || dy == 22)
        suffix = "nd";
    else if (dy == 3 || dy == 23)
        suffix = "rd";
    text[at] = suffix[0];
    text[at + 1] = suffix[1];
    return text;
}
