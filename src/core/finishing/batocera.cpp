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
    if (game.conversionConf.dosboxPureZip) rezipForDosboxPure(game);
}

namespace {

// A folder per game, or a DOSBox Pure zip; pad-to-key files from the keyboard-to-joypad table.
class BatoceraFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override { finishBatoceraGame(game); }
};

} // namespace

const TargetFinishing& batoceraFinishing() {
    static const BatoceraFinishing finishing;
    return finishing;
}

} // namespace zub
