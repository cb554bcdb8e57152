#pragma once

#include <filesystem>

namespace zub {

// Moves a file or folder, never onto an existing item: a taken name fails with ConversionError
// naming both paths.
void moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a file over any earlier copy, keeping its modification time.
void copyKeepingTime(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace zub
