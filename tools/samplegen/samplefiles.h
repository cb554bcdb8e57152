#pragma once

// The time both sample generators give every file they write.

#include <ctime>

namespace samplefiles {

// 1994-06-01 12:00:00 local time: the time every sample file carries.
inline long long sampleTime() {
    std::tm when{};
    when.tm_year = 1994 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 1;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&when));
}

} // namespace samplefiles
