#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

struct DosGame;

// Games of a collection can share a title and year, and so the name their output is given. In
// each such group (names compared ignoring letter case, as the targets' file systems may), the
// game first in short-name order keeps the name and the others get " (2)", " (3)"... so that
// every game of the collection has its own output, whatever games a run selects.
void distinguishSameOutputNames(std::map<std::string, DosGame>& records);

// The cleaned identifier of a game: its file-system-safe title, the year in parentheses, the suffix
// that tells it from a game of the same title and year, and the extension. It names long game
// folders, description files, gamelist paths, per-game configuration files, pad files and MiSTer
// zips.
std::string getCleanGameID(const DosGame& game, std::string_view extension);

} // namespace zub
