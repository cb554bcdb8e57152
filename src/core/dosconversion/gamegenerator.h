#pragma once

#include "collections/util.h"
#include "dosbox/dosboxconfv6.h"
#include "dosconversion/conversionconf.h"
#include "mapping/keyb2joypad.h"
#include "metadata/metadatahandler.h"
#include "shell/errors.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zub {

class ConfConverter;
class Journal;
class Logger;

// Games that need the data of earlier games of their series: short name to their archives, in order.
extern const std::map<std::string, std::vector<std::string>> needsFirstGame;

// The per-game worker of a DOS conversion: owns where the game lies in the output folder and under
// which path the target system sees it.
class GameGenerator {
public:
    GameGenerator(std::string game, std::string gameDir, std::string genre, std::filesystem::path outputDir,
                  std::string collectionVersion, bool useLongFolderNames, bool useGenreSubFolders, DosGame metadata,
                  std::string conversionType, ConversionConf conversionConf, std::filesystem::path zubCollectionDir,
                  const GameIndex& fullnameToGameDir, std::filesystem::path scriptDir,
                  const Keyb2Joypad::GamesConf& gamesConf, const DosboxConf& defaultDosboxConf, Logger& logger);
    ~GameGenerator();
    GameGenerator(const GameGenerator&) = delete;
    GameGenerator& operator=(const GameGenerator&) = delete;

    // Every game is laid out flat: its data lies directly in its game folder.
    bool isWin3x() const { return true; }
    std::filesystem::path getLocalParentOutputDir() const;
    std::filesystem::path getLocalGameOutputDir() const;
    std::filesystem::path getLocalGameDataOutputDir() const;
    std::string getEmulationGameOutputDir() const;
    // Lists a path outside the game folder in the journal before the game step creates it.
    void noteCreating(const std::filesystem::path& path) const;

    // Converts the game the driver has unpacked into getLocalGameOutputDir().
    void convertGame();
    void copyGameFiles();
    void specificFixes();
    void postConversion();

    // The finishing of each distribution.
    void retropiePostConversion();
    void opendinguxPostConversion();
    // The menu's preview of the game, and the one DOSBox shows, from its cover.
    void makePreviews(const std::string& imageFolder);
    void recalboxPostConversion();
    void batoceraPostConversion();
    void emuelecPostConversion();
    void rezipForDosboxPure();

    const std::string game;
    const std::string gameDir;
    const std::string genre;
    const std::filesystem::path outputDir;
    const std::string collectionVersion;
    const bool useLongFolderNames;
    const bool useGenreSubFolders;
    const DosGame metadata;
    const std::string conversionType;
    const ConversionConf conversionConf;
    const std::filesystem::path zubCollectionDir;
    const GameIndex& fullnameToGameDir;
    const std::filesystem::path scriptDir;
    const Keyb2Joypad::GamesConf& gamesConf; // the loaded keyboard-to-joypad table
    const DosboxConf& defaultDosboxConf;
    Logger& logger;
    std::unique_ptr<ConfConverter> confConverter;
    // Where the game step lists what it creates outside the game folder; may be absent.
    Journal* journal = nullptr;
    // Asked while the game unpacks or zips; once it answers true the step ends with
    // ConversionStopped.
    StopCheck stop;
};

} // namespace zub
