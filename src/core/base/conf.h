#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zub {

// The settings file: key to value, as the window reads it once and Save rewrites it.
using Settings = std::map<std::string, std::string>;

// Reads a settings file (UTF-8, LF or CR LF). A line starting with "#" is a comment; any other line
// holding exactly one "=" is a setting (key and value cleaned by cleanString); everything else is
// skipped. A repeated key keeps its last value. Throws ConversionError naming the file and the
// reason when it cannot be read.
Settings loadConf(const std::filesystem::path& confFile);

// The same rules over text already in memory.
Settings parseConf(std::string_view text);

// Drops trailing CR, LF and blanks, then all leading white space; trailing tabs stay.
std::string cleanString(std::string_view text);

} // namespace zub
