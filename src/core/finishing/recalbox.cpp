/*
 * Finishes games for Recalbox by adding a pad-to-keyboard file made from a template and, on
 * request, packing the game into a zip. Both steps depend on the conversion settings; with neither
 * asked for, the game folder stays as it was converted. Where finished games lie follows the base
 * class's defaults.
 */
#include "finishing/common.h"

#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/utf8path.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// A folder per game, or a DOSBox Pure zip; the pad-to-keyboard configuration from a template.
class RecalboxFinishing : public TargetFinishing {
public:
    void finishGame(const GameContext& game) const override {
        game.logger.log("  Recalbox post-conversion");
        if (game.conversionConf.mapper == "p2k") {
            const fs::path templateFile = game.scriptDir / "data" / "P2K.template.txt";
            // A missing template stops the game here, before a file is made or the folder is
            // packed.
            if (!fs::exists(templateFile))
                throw ConversionError("the pad-to-keyboard template " + utf8Of(templateFile) + " is missing");
            std::string text;
            // Each line is a copy, as replaceAll changes it in place. Nothing is added between
            // lines, so each must bring its own line end.
            for (std::string line : readTextLines(templateFile)) {
                replaceAll(line, "{GameID}", game.metadata.name);
                text += line;
            }
            // Lies beside the game folder, for example "doom.pc.p2k.cfg", so it stays when the
            // packing below removes that folder.
            const fs::path file = game.getLocalParentOutputDir() / pathOfUtf8(game.game + ".pc.p2k.cfg");
            game.noteCreating(file);
            std::ofstream out = openText(file);
            out << text;
            closeText(out, file);
        }
        // Comes last because it removes the game folder.
        if (game.conversionConf.dosboxPureZip) rezipForDosboxPure(game);
    }

    std::vector<std::string> deliveryLines(const fs::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        return copyEverythingInto(Target::recalbox, outputDir, conversionConf,
                                  {"the dos ROM folder of the Recalbox share", "/recalbox/share/roms/dos",
                                   "on the device, \\\\RECALBOX\\share\\roms\\dos over the network",
                                   "then update the game lists or restart Recalbox."});
    }

    // Gives a folder for whatever system is asked, so the text for targets without one is not used
    // here.
    std::optional<std::string> systemFolder(std::string_view system) const override {
        return "/recalbox/share/roms/" + std::string(system) + " (\\\\RECALBOX\\share\\roms\\" +
               std::string(system) + " over the network)";
    }
};

} // namespace

const TargetFinishing& recalboxFinishing() {
    static const RecalboxFinishing finishing;
    return finishing;
}

} // namespace zub
