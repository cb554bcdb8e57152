#pragma once

// Paths and text: everything the program holds as text (names, log lines, file contents) is UTF-8,
// and a path turns into text or back only through these two helpers. On Windows a path is wide
// text, and std::filesystem's own narrow forms (path::string(), path(std::string)) use the ANSI code
// page, which cannot hold most names; on other systems a path is already the bytes of its text.

#include <filesystem>
#include <string>
#include <string_view>

namespace zub {

// The UTF-8 text of a path.
inline std::string utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}
// Only paths: a string is text already, and anything else would first become a path through the
// ANSI code page.
template <typename Other>
std::string utf8Of(const Other&) = delete;

// The path that UTF-8 text names.
inline std::filesystem::path pathOfUtf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

} // namespace zub
