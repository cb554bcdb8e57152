#pragma once

// The small file helpers both sample generators use.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

inline void writeFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// DOS text: every line ends with CR LF.
inline std::string dosText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

inline std::string xmlEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace samplefiles
