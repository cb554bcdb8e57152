#pragma once

#include "base/errors.h"
#include "collections/gameindex.h"
#include "mapping/keyb2joypad.h"
#include "metadata/metadatahandler.h"
#include "targets/conversionconf.h"
#include "targets/target.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zub {

class Journal;
class Logger;

// The run's map from a game's MiSTer archive name to its short name: the MiSTer conversion of each
// game adds its name, and the TDL index of the run reads them all.
using MisterNames = std::map<std::string, std::string>;

// One DOS game of a run as the steps that convert it see it: its names, where it lies in the output
// folder and under which path the target system sees it, the target and the run's settings, and
// where it lists what it creates. The configuration converter, the command rewriting, the pad files,
// the MiSTer conversion and each target's finishing read the game from here.
class GameContext {
public:
    GameContext(std::string game, std::string gameDir, std::string genre, std::filesystem::path outputDir,
                std::string collectionVersion, bool useLongFolderNames, bool useGenreSubFolders, DosGame metadata,
                Target target, ConversionConf conversionConf, std::filesystem::path zubCollectionDir,
                const GameIndex& gameIndex, std::filesystem::path scriptDir, const Keyb2Joypad::GamesConf& gamesConf,
                Logger& logger);

    // The folder holding the game folder: the output folder, or its genre folder. Every game is laid
    // out flat: its data lies directly in its game folder.
    std::filesystem::path getLocalParentOutputDir() const;
    std::filesystem::path getLocalGameOutputDir() const;
    // The game folder as the target system mounts it.
    std::string getEmulationGameOutputDir() const;
    // Lists a path outside the game folder in the journal before the game step creates it.
    void noteCreating(const std::filesystem::path& path) const;

    const TargetTraits& traits() const { return traitsOf(target); }

    const std::string game;    // short name
    const std::string gameDir; // the game folder's name
    const std::string genre;
    const std::filesystem::path outputDir;
    const std::string collectionVersion;
    const bool useLongFolderNames;
    const bool useGenreSubFolders;
    const DosGame metadata;
    const Target target;
    const ConversionConf conversionConf;
    const std::filesystem::path zubCollectionDir;
    const GameIndex& gameIndex; // long name to short name
    const std::filesystem::path scriptDir;
    const Keyb2Joypad::GamesConf& gamesConf; // the loaded keyboard-to-joypad table
    Logger& logger;
    // The output folder the game is put into once complete, when `outputDir` is the folder it is
    // written into meanwhile; the same folder otherwise.
    std::filesystem::path placedOutputDir;
    // Where the game step lists what it creates outside the game folder; may be absent.
    Journal* journal = nullptr;
    // The run's MiSTer names; may be absent outside a run.
    MisterNames* misterNames = nullptr;
    // The game's MiSTer name, when it was given before the game's work (takeMisterName); the MiSTer
    // step takes one itself otherwise.
    std::optional<std::string> misterName;
    // Asked while the game unpacks or zips; once it answers true the step ends with
    // ConversionStopped.
    StopCheck stop;
};

} // namespace zub
