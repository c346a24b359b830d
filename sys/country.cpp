// Country settings: the date order and the clock. DATEFMT and TIMEFMT win when
// they hold one of their digits; otherwise the host locale's LC_TIME decides
// (the order of the day, month and year fields in its date format, and whether
// its time format uses a 12-hour field). The locale is read into a locale object
// of its own, so the program's locale stays as it is.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>

#include "host.h"

namespace {

// The value of a one-digit setting 0..max, or -1.
int digitSetting(const char* name, int max) {
    const char* v = std::getenv(name);
    if (!v || v[0] < '0' || v[0] > '0' + max || v[1]) return -1;
    return v[0] - '0';
}

// Calls field(c) with the conversion character c of each field of the strftime
// format `fmt`, its flags, width and E or O modifier skipped, until field
// answers false.
template <class Field>
void eachField(const char* fmt, Field field) {
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p && std::strchr("-_0^#", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == 'E' || *p == 'O') ++p;
        if (!*p || !field(*p)) return;
    }
}

// Date order of a strftime date format: 0 month-day-year, 1 day-month-year,
// 2 year-month-day (by the first field of each kind; month-day-year when unclear).
int orderOf(const char* fmt) {
    const size_t none = std::string::npos;
    size_t day = none, month = none, year = none, pos = 0;
    auto note = [&pos](size_t& field) {
        if (field == std::string::npos) field = pos;
        ++pos;
    };
    eachField(fmt, [&](char c) {
        switch (c) {
        case 'd':
        case 'e': note(day); break;
        case 'm':
        case 'b':
        case 'B':
        case 'h': note(month); break;
        case 'y':
        case 'Y':
        case 'C':
        case 'G':
        case 'g': note(year); break;
        case 'D':
            note(month);
            note(day);
            note(year);
            break;  // %m/%d/%y
        case 'F':
            note(year);
            note(month);
            note(day);
            break;  // %Y-%m-%d
        default: break;
        }
        return true;
    });
    if (year != none && (month == none || year < month) && (day == none || year < day)) return 2;
    if (day != none && month != none && day < month) return 1;
    return 0;
}

// 12-hour (0) when the time format uses a 12-hour field, else 24-hour (1).
int clockOf(const char* fmt) {
    int clock = 1;
    eachField(fmt, [&clock](char c) {
        if (c == 'I' || c == 'l' || c == 'r') clock = 0;
        return clock != 0;
    });
    return clock;
}

struct LocaleAnswer {
    std::mutex lock;
    bool known = false;
    std::string key;  // the variables the answer was read from
    int order = 0;
    int clock = 1;
};

// The LC_TIME answers for the current environment, read again when it changes.
void localeTime(int& order, int& clock) {
    static LocaleAnswer* a = new LocaleAnswer;
    std::string key;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
        const char* v = std::getenv(name);
        key += v ? v : "\x01";
        key += '\0';
    }
    std::lock_guard<std::mutex> guard(a->lock);
    if (!a->known || a->key != key) {
        a->order = 0;
        a->clock = 1;
        if (locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0))) {
            a->order = orderOf(nl_langinfo_l(D_FMT, loc));
            a->clock = clockOf(nl_langinfo_l(T_FMT, loc));
            freelocale(loc);
        }
        a->key = key;
        a->known = true;
    }
    order = a->order;
    clock = a->clock;
}

}  // namespace

namespace host {

int countryDateOrder() {
    int v = digitSetting("DATEFMT", 2);
    if (v >= 0) return v;
    int order, clock;
    localeTime(order, clock);
    return order;
}

int countryClock() {
    int v = digitSetting("TIMEFMT", 1);
    if (v >= 0) return v;
    int order, clock;
    localeTime(order, clock);
    return clock;
}

}  // namespace host
