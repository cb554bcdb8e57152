#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// ---- Settings and UI strings files ------------------------------------------------------------

// File-name patterns of the program folder; "{setKey}" stands for the window's set key ("zub").
inline constexpr const char* confDir = "conf";
inline constexpr const char* guiDir = "gui";
inline constexpr const char* confFilename = "conf-{setKey}";
inline constexpr const char* guiStringsFilename = "gui-en-{setKey}.csv";

std::string getKeySetString(std::string_view pattern, std::string_view setKey);
// Bare file names: "conf-zub.conf", "conf-zub.bak", "gui-en-zub.csv".
std::string getConfFilename(std::string_view setKey);
std::string getConfBakFilename(std::string_view setKey);
std::string getGuiStringsFilename(std::string_view setKey);

// One row of the UI strings file: a control's label and help (its tooltip).
struct GUIString {
    std::string id;
    std::string label;
    std::string help;  // "#n" of the file already turned into line breaks
    int order = 0;     // position among the rows taken, from 0
    bool operator==(const GUIString&) const = default;
};
using GUIStrings = std::map<std::string, GUIString>;

// Reads "<scriptDir>/gui/<guiStringsFile>" (UTF-8): the first line is a header; every other line
// that splits into exactly three ";"-separated fields is a row, the others are skipped and use no
// order number; a repeated id replaces the earlier row. Throws ConversionError naming the file
// and the reason when it cannot be read.
GUIStrings loadUIStrings(const std::filesystem::path& scriptDir, std::string_view guiStringsFile);
// The same rules over text already in memory.
GUIStrings parseUIStrings(std::string_view text);
// The rows in file order.
std::vector<GUIString> guiStringsInOrder(const GUIStrings& strings);

} // namespace zub
