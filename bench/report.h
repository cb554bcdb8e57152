/*
 * Formats numbers as short text for the benchmark's printed reports.
 */
#pragma once

// Small text helpers shared by the benchmark's reports.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zubbench {

constexpr double MiB = 1024.0 * 1024.0;

// Text beyond 511 characters is cut off. Strings must be passed as c_str(), as for printf.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Commas go in from the right: 1234567 becomes 1234,567, then 1,234,567.
inline std::string withThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

inline std::string megabytes(std::uint64_t bytes) { return format("%.1f MB", static_cast<double>(bytes) / MiB); }

} // namespace zubbench
