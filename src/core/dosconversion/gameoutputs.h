#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zub {

struct DosGame;

// Games of a collection can share a title and year, and so the name their output is given. In
// each such group (names compared ignoring letter case, as the targets' file systems may), the
// game first in short-name order keeps the name and the others get " (2)", " (3)"... so that
// every game of the collection has its own output, whatever games a run selects.
void distinguishSameOutputNames(std::map<std::string, DosGame>& records);

// Where a finished DOS game lies in the output folder for a target, once its finishing has moved
// and packed it: the game counts as converted by an earlier run when all of them are there. Empty
// for targets whose runs are not repeated into the same folder (MiSTer).
// `genreFolder` is empty without genre folders; `pureZip` is the DOSBox Pure packing.
std::vector<std::filesystem::path> convertedGameOutputs(const std::filesystem::path& outputDir,
                                                        const std::string& conversionType,
                                                        const std::string& genreFolder, const std::string& game,
                                                        const std::string& gameDir, bool pureZip);

} // namespace zub
