#pragma once

#include "dosbox/dosboxconfv6.h"
#include "mapping/keyb2joypad.h"
#include "run/converter.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zub {

class GameGenerator;

// The converter of the DOS and Windows 3.x collections: converts the games of a request one at a
// time, keeps going when a game fails, and reports the failures in "error_log.txt".
class ZubConverter : public Converter {
public:
    // Throws when the default DOSBox configuration of the program folder cannot be read.
    explicit ZubConverter(ConversionRequest request);

private:
    void loadTables() override;
    void convertGame(GameTask& task, Gamelist& gamelist, int total) override;
    bool convertsSideBySide() const override { return true; }
    bool checksOnlyItsGames() const override { return true; }
    void postConversionPhase() override;
    std::vector<std::filesystem::path> runOutputs() const override;
    bool cleansUpAtEnd() const override;
    bool writesGamelist() const override;
    std::filesystem::path gamelistDir() const override;
    std::vector<GameWork> plannedWork() const override;
    // The rest of a game's work, which may run beside later games.
    void copyGameDataToOutputDir(GameTask& task, GameGenerator& generator);
    // `present`: whether the archive is there, as just looked at.
    void unzipGame(GameTask& task, const std::filesystem::path& archive, bool present, GameGenerator& generator);
    void flattenGame(GameTask& task, GameGenerator& generator);

    Keyb2Joypad keyb2joypad;
    DosboxConf defaultDosboxConf;
    bool dosboxPureZip = false;
    // What each of the target's run folders held when the run began, for those that were there
    // already (a MiSTer card's own "games"): only what the run adds to them is its own.
    std::map<std::string, std::set<std::string>> runFoldersAtStart_;
    // Whether the collection has its folder of game updates; looked at once, before the first game's
    // rest.
    std::optional<bool> hasUpdates_;
    std::mutex downloading_;
};

} // namespace zub
