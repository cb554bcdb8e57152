#pragma once

#include "dosbox/confconverter.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"

#include <map>
#include <string>
#include <vector>

namespace zub {

// Games that need the data of earlier games of their series: short name to their archives, in order.
extern const std::map<std::string, std::vector<std::string>> needsFirstGame;

// The per-game worker of a DOS conversion: converts the game the driver has unpacked into its game
// folder, then hands it to its target's finishing.
class GameGenerator {
public:
    GameGenerator(GameContext context, const DosboxConf& defaultDosboxConf);
    GameGenerator(const GameGenerator&) = delete;
    GameGenerator& operator=(const GameGenerator&) = delete;

    // Converts the game the driver has unpacked into context.getLocalGameOutputDir().
    void convertGame();
    void copyGameFiles();
    // The finishing of the game's target.
    void postConversion();

    GameContext context;
    const DosboxConf& defaultDosboxConf;
    // Whether the game's configuration folder holds "exception.bat", when the caller has looked.
    std::optional<bool> exceptionBatch;
    ConfConverter confConverter;
};

} // namespace zub
