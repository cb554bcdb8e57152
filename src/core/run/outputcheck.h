#pragma once

#include "collections/gameindex.h"
#include "targets/target.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub {

// What an output folder holds from a conversion of something other than the run's collection, as
// warnings naming it; empty when it holds nothing of the kind. Two findings count: a gamelist
// (in `gamelistDir`, when the run reads one) that lists games but none of this collection's, and
// a MiSTer tree ("TDL_VHD" or "games/ao486") when the target is not MiSTer. Never throws for what
// it cannot read: an unreadable gamelist is the run's own business.
// `titles` gives the metadata titles of the collection's games, which gamelist entries are named
// after; it is asked only when the entries' paths and names match no game of the index, and when
// it has no answer the gamelist is not warned about.
using TitlesSource = std::function<std::optional<std::vector<std::string>>()>;
std::vector<std::string> foreignOutputWarnings(const std::filesystem::path& outputDir,
                                               const std::optional<std::filesystem::path>& gamelistDir,
                                               Target target, const std::string& collectionVersion,
                                               const GameIndex& gameIndex, const TitlesSource& titles);

// Where a DOS or Windows 3.x game's gamelist, pictures and manuals go for the target: the target's
// gamelist folder in the output folder, or the output folder itself.
std::filesystem::path dosGamelistDir(const std::filesystem::path& outputDir, Target target);

// Where a run of the collection for the target reads and writes "gamelist.xml"; absent when it
// keeps none.
std::optional<std::filesystem::path> runGamelistDir(const std::filesystem::path& outputDir, Target target,
                                                    const std::string& collectionVersion);

} // namespace zub
