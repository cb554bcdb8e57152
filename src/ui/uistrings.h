#pragma once

// The labels and help texts of the window's controls.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace zub {
class Logger;
}

namespace zub::ui {

// UI string ids the window needs.
extern const std::vector<std::string> uiStringIds;

// Reads the UI strings file of the program folder; a missing file takes the shipped texts, and a
// missing row the shipped row (placed after the file's rows), each with a warning.
GUIStrings readWindowUIStrings(const std::filesystem::path& scriptDir, const std::string& setKey, Logger& logger);

// The label and help of one id; the id must be present.
QString labelOf(const GUIStrings& strings, const std::string& id);
QString helpOf(const GUIStrings& strings, const std::string& id);

} // namespace zub::ui
