// The country settings of a test process: the time zone, and the date order
// and the clock that the host layer reads from DATEFMT and TIMEFMT anew on
// every call. The date and time tests share them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

// TZ set to `tz` and taken into effect.
inline void setZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// The country's date order (DATEFMT: 0 month-day-year, 1 day-month-year, 2
// year-month-day).
inline void setOrder(int order) { setenv("DATEFMT", std::to_string(order).c_str(), 1); }

// The country's clock (TIMEFMT: 0 12-hour, 1 24-hour).
inline void setClock(int clock) { setenv("TIMEFMT", std::to_string(clock).c_str(), 1); }

// Each case starts in the C locale and UTC, day-month-year and the 24-hour
// clock, and ends with both country variables unset and the zone back in UTC.
class CountrySettings : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        setZone("UTC");
        setOrder(1);
        setClock(1);
    }
    void TearDown() override {
        unsetenv("DATEFMT");
        unsetenv("TIMEFMT");
        setZone("UTC");
    }
};

}  // namespace testsupport
