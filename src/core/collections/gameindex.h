#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

class Logger;

// ---- Game index -------------------------------------------------------------------------------

// Long name to short name.
using GameIndex = std::map<std::string, std::string>;

// The index file of a collection kind in the folder of the game indexes.
std::filesystem::path gameIndexPath(const std::filesystem::path& indexDir, std::string_view collectionVersion);
// The game index of a collection (the "fullnameToGameDir" map): read from its index file in
// `indexDir` when it was built from the collection as it is now, else built by scanning the
// configuration folder (and written, the folder created if need be, when the scan is complete).
GameIndex loadGameIndex(const std::filesystem::path& collectionDir, const std::filesystem::path& indexDir,
                        std::string_view collectionVersion, Logger& logger);
// Scans the configuration folder and writes the index file; a game folder that cannot be read or
// holds no launch batch is logged and left out, and then no file is written (answers false).
bool buildCollectionCSV(const std::filesystem::path& indexDir, const std::filesystem::path& gamesConfDir,
                        std::string_view collectionVersion, Logger& logger);

// How a game name the user typed finds its game in the index.
struct GameNameMatch {
    std::optional<std::string> longName; // the game's long name as the index has it
    std::vector<std::string> closeNames; // when not found: up to three names of the index near it
};
// Finds a game by its long name: as written, else ignoring letter case, else, for a name given
// without a year, by its title ("hello world" for "Hello World (1991)"). A name that several games match the same way is
// ambiguous: it is then not found, and those games are its close names.
GameNameMatch matchGameName(const GameIndex& index, const std::string& name);

// Reads a custom selection file: one long name per line (UTF-8, LF or CR LF, with or without the
// byte-order mark Windows editors write); trailing blanks are not part of a name and blank lines
// are skipped. Names the index lacks are logged as errors, left out and, when `unknown` is given,
// added to it in file order. The result is sorted; absent (and logged) when the file does not exist.
std::optional<std::vector<std::string>> readSelectionFile(const std::filesystem::path& file, const GameIndex& index,
                                                          Logger& logger, std::vector<std::string>* unknown = nullptr);

} // namespace zub
