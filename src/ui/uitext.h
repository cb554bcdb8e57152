#pragma once

// Texts and paths as the window passes them between Qt controls and the core: paths travel as
// UTF-8 text.

#include <QString>

#include <filesystem>
#include <string>

namespace zub::ui {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline std::string str(const QString& text) { return text.toStdString(); }

inline std::filesystem::path pathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string textOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

#ifdef _WIN32
inline constexpr const char* lineSeparator = "\r\n";
#else
inline constexpr const char* lineSeparator = "\n";
#endif

} // namespace zub::ui
