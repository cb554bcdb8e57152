#include "finishing/common.h"

#include "metadata/outputnames.h"
#include "base/logger.h"
#include "base/textfile.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// The game folder, and beside it a configuration named after the game that mounts and starts it.
class RetropieFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override {
        game.logger.log("  retropie post-conversion");
        const fs::path folder = game.getLocalGameOutputDir();
        {
            std::ofstream cfg = openText(folder / "dosbox.cfg", std::ios::app);
            cfg << mountLine(game, game.gameDir) << "c:\n" << readBinaryFile(folder / "dosbox.bat");
            closeText(cfg, folder / "dosbox.cfg");
        }
        fs::remove(folder / "dosbox.bat");
        const fs::path conf = game.getLocalParentOutputDir() / getCleanGameID(game.metadata, ".conf");
        game.noteCreating(conf);
        fs::rename(folder / "dosbox.cfg", conf);
    }

    std::string plannedOutput(const PlannedNames& names) const override {
        return names.where + names.gameDir + "/ and " + names.where + names.cleanId(".conf");
    }
};

} // namespace

const TargetFinishing& retropieFinishing() {
    static const RetropieFinishing finishing;
    return finishing;
}

} // namespace zub
