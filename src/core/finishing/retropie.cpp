/*
 * Turns a converted game folder into RetroPie's layout: the DOSBox configuration receives the
 * start commands and then moves out of the game folder, to lie beside it under the game's clean
 * name. The steps of finishGame depend on their order, since the batch file's text must be copied
 * before that file is deleted. The remaining methods only produce text for the user.
 */
#include "finishing/common.h"

#include "base/utf8path.h"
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
            // Appended lines continue whatever section the file ends with, and DOSBox runs them as
            // commands only if that section is [autoexec].
            cfg << mountLine(game, game.gameDir) << "c:\n" << readBinaryFile(folder / "dosbox.bat");
            // Closed before the rename below, because Windows can refuse to move a file that is
            // still open.
            closeText(cfg, folder / "dosbox.cfg");
        }
        fs::remove(folder / "dosbox.bat");
        const fs::path conf = game.getLocalParentOutputDir() / pathOfUtf8(getCleanGameID(game.metadata, ".conf"));
        game.noteCreating(conf);
        fs::rename(folder / "dosbox.cfg", conf);
    }

    std::string plannedOutput(const PlannedNames& names) const override {
        // `where` must already end in its separator: "pc/" and "doom" give "pc/doom/ and pc/"
        // followed by the .conf name.
        return names.where + names.gameDir + "/ and " + names.where + names.cleanId(".conf");
    }

    std::vector<std::string> deliveryLines(const fs::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        // The home shorthand and the network share in the text fit this folder alone, so any other
        // folder is named without them.
        const std::string usual = "/home/pi/RetroPie/roms/pc";
        const std::string folder = mountedFolder(Target::retropie, conversionConf, usual);
        return {deliveryHeading(Target::retropie),
                "  copy everything in " + utf8Of(outputDir) + " into the pc ROM folder: " +
                    (folder == usual ? usual + " (~/RetroPie/roms/pc of the user pi, \\\\RETROPIE\\roms\\pc over the "
                                               "network), the folder each game's .conf mounts its game folder from;"
                                     : folder + ", the folder each game's .conf mounts its game folder from;"),
                "  then restart EmulationStation: the pc system lists each game by its .conf."};
    }

    std::optional<std::string> systemFolder(std::string_view system) const override {
        if (system == "apple2gs") return std::nullopt;
        return "~/RetroPie/roms/" + std::string(system) + " (\\\\RETROPIE\\roms\\" + std::string(system) +
               " over the network)";
    }
};

} // namespace

const TargetFinishing& retropieFinishing() {
    static const RetropieFinishing finishing;
    return finishing;
}

} // namespace zub
