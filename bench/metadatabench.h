#pragma once

// The metadata side of a conversion, timed on a generated collection: building and loading the
// picture caches, reading the metadata XML, and writing the gamelist.

#include <filesystem>

namespace zubbench {

// Runs every measurement `runs` times and prints the medians next to the targets. Returns the
// program's exit status: 0, or 1 when a result is wrong (a time that missed its target is not).
int runMetadataBench(const std::filesystem::path& dataDir, bool regenerate, int runs);

} // namespace zubbench
