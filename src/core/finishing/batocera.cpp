/*
 * Finishes games for Batocera and tells the user where the results belong on the device. The
 * finishing function stands outside the class, so it can be called without going through the
 * TargetFinishing interface. The class itself holds no data, and one shared instance serves every
 * caller.
 */
#include "finishing/common.h"

#include "mapping/mapping.h"
#include "metadata/outputnames.h"
#include "base/logger.h"

namespace zub {

void finishBatoceraGame(const GameContext& game) {
    game.logger.log("  Batocera/Retrobat post-conversion");
    if (game.conversionConf.mapper == "padto.keys")
        Mapping(game.gamesConf, game.game, getCleanGameID(game.metadata, ""), game.getLocalGameOutputDir(),
                game.conversionConf, game.collectionVersion, game.scriptDir, game.logger)
            .mapForBatocera();
    // Comes after the mapping because zipping deletes the game folder and takes padto.keys from
    // it.
    if (game.conversionConf.dosboxPureZip) rezipForDosboxPure(game);
}

namespace {

// A folder per game, or a DOSBox Pure zip; pad-to-key files from the keyboard-to-joypad table.
class BatoceraFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override { finishBatoceraGame(game); }

    std::vector<std::string> deliveryLines(const std::filesystem::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        // The texts are, in order, the description, the usual folder, how else it is reached, and
        // what to do afterwards.
        return copyEverythingInto(
            Target::batocera, outputDir, conversionConf,
            {"the dos ROM folder of the Batocera share", "/userdata/roms/dos",
             "on the device, \\\\BATOCERA\\share\\roms\\dos over the network",
             "then update the game lists (Main menu > Game settings > Update gamelists) or restart Batocera."});
    }

    std::optional<std::string> systemFolder(std::string_view system) const override {
        return "/userdata/roms/" + std::string(system) + " (\\\\BATOCERA\\share\\roms\\" + std::string(system) +
               " over the network)";
    }
};

} // namespace

// The instance is built on the first call and lives until the program ends, so the reference may
// be kept.
const TargetFinishing& batoceraFinishing() {
    static const BatoceraFinishing finishing;
    return finishing;
}

} // namespace zub
