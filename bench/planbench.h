#pragma once

// The space estimate of `zubconverter-cli plan` and of the check before a run, timed over a
// generated DOS collection of 7,000 game archives.

#include <filesystem>

namespace zubbench {

// Generates the collection once into <dataDir>/plan-collection (again with regenerate), then plans
// a conversion of all its games `runs` times and prints the median next to the target of 5 s.
// Returns 0, or 1 when the plan's numbers are wrong (a missed time is reported, not failed).
int runPlanBench(const std::filesystem::path& dataDir, bool regenerate, int runs);

} // namespace zubbench
