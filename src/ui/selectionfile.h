#pragma once

// Writing a custom selection file: one game long name per line.

#include <filesystem>
#include <string>
#include <vector>

namespace zub::ui {

// "%d-%m-%Y-%H-%M-%S" of the local time now.
std::string localTimeStamp();

// Moves whatever is at `file` aside to "<file>-<localTimeStamp()>" (replacing an earlier backup of
// the same second), then writes the names, each followed by the platform's line break. Throws
// std::runtime_error or std::filesystem::filesystem_error naming the path.
void writeSelectionFile(const std::filesystem::path& file, const std::vector<std::string>& names);

} // namespace zub::ui
