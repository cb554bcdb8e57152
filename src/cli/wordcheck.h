#pragma once

// The command line's words checked before CLI11 parses them, so that a misspelt command or option
// is named together with the valid word nearest to it.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zub::cli {

// Why the words do not make a command line `app` knows: an unknown command or an option its
// command does not have, with the nearest valid words ("did you mean"). Absent when every command
// and option is known; values are not looked at (CLI11 reports those).
std::optional<std::string> unknownWordProblem(CLI::App& app, const std::vector<std::string>& words);

} // namespace zub::cli
