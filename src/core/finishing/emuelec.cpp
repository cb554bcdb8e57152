/*
 * Splits a converted DOS game over two trees of the output folder: its files go under "pcdata" and
 * what starts it goes under "pc". finishGame moves the game folder first, then takes the launch
 * files out of its new place and joins the batch to the DOSBox configuration, so its steps depend
 * on their order. finishRun then clears the folders the run no longer needs and leaves a text of
 * instructions. convertedGameOutputs and plannedOutput spell out the same two paths again, so a
 * change of layout in finishGame has to be made in them too.
 */
#include "finishing/common.h"

#include "base/utf8path.h"
#include "metadata/outputnames.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/textfile.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// The game's data in "pcdata/<game>", its launch files in "pc/<game folder>"; the gamelist in "pc".
class EmuelecFinishing : public TargetFinishing {
public:
    // Expects "dosbox.bat", "dosbox.cfg" and a text file named after the clean identifier in the
    // game folder.
    void finishGame(const GameContext& game) const override {
        game.logger.log("  Emuelec post-conversion");
        const fs::path pcdata = game.outputDir / "pcdata";
        const fs::path pc = game.outputDir / "pc";
        fs::create_directories(pcdata);
        fs::create_directories(pc);
        const fs::path dataFolder = game.useGenreSubFolders ? pcdata / pathOfUtf8(game.genre) : pcdata;
        fs::create_directories(dataFolder);
        // The folder arrives under its own name and is then renamed to the short name: with
        // gameDir "doom.pc" and game "doom" it passes through "pcdata/doom.pc" and ends as
        // "pcdata/doom".
        const fs::path moved = dataFolder / pathOfUtf8(game.gameDir);
        const fs::path data = dataFolder / pathOfUtf8(game.game);
        // Both names are noted before the first move, because work that stops between the two
        // moves leaves the folder under the first one.
        game.noteCreating(moved);
        game.noteCreating(data);
        // Tested before anything moves, so a name already taken leaves the game folder where it
        // was.
        if (fs::exists(data))
            throw ConversionError("cannot move " + utf8Of(game.getLocalGameOutputDir()) + " to " + utf8Of(data) +
                                  ": that name is taken");
        moveNoReplace(game.getLocalGameOutputDir(), moved);
        moveNoReplace(moved, data);

        const fs::path launch = game.useGenreSubFolders ? pc / pathOfUtf8(game.genre) / pathOfUtf8(game.gameDir) : pc / pathOfUtf8(game.gameDir);
        game.noteCreating(launch);
        fs::create_directories(launch);
        const std::string id = getCleanGameID(game.metadata, "");
        {
            // Opened and closed with nothing written: the batch named after the game is empty, as
            // the commands go into the configuration below.
            std::ofstream empty = openText(launch / pathOfUtf8(id + ".bat"));
            closeText(empty, launch / pathOfUtf8(id + ".bat"));
        }
        moveNoReplace(data / "dosbox.bat", launch / "dosbox.bat");
        // Has to be in place before the append further down, which adds to this file.
        moveNoReplace(data / "dosbox.cfg", launch / "dosbox-SDL2.conf");
        // Copied rather than moved, so the text stays with the game's data as well.
        fs::copy_file(data / pathOfUtf8(id + ".txt"), launch / pathOfUtf8(id + ".txt"), fs::copy_options::overwrite_existing);
        if (fs::exists(data / "mapper.map") && game.conversionConf.mapper == "mapper.map")
            moveNoReplace(data / "mapper.map", launch / "mapper.map");
        {
            // The commands still name the folder with ".pc"; taking it out turns "doom.pc" into
            // "doom", the name the data folder has now.
            std::string batch = readBinaryFile(launch / "dosbox.bat");
            replaceAll(batch, ".pc", "");
            // Append mode keeps the settings just moved here; openText's default mode would empty
            // the file.
            std::ofstream cfg = openText(launch / "dosbox-SDL2.conf", std::ios::app);
            // The mount comes first, then the change to C:, then the game's commands, which rely
            // on both. They land at the very end of the file, so its last section has to be
            // [autoexec] for DOSBox to run them.
            cfg << mountLine(game, game.game) << "c:\n" << batch;
            closeText(cfg, launch / "dosbox-SDL2.conf");
        }
        // Removed only once its text is in the closed configuration.
        fs::remove(launch / "dosbox.bat");
    }

    void finishRun(const RunEnd& run) const override {
        run.logger.log("Post cleaning for " + std::string(targetName(Target::emuelec)));
        // The gamelist, its pictures and manuals were written into "pc" from the start, so a later
        // run adds its games to them. The genre folders the games passed through go.
        run.removeFoldersMadeByThisRun({"pc", "pcdata"});
        const fs::path instructions = run.outputDir / "instructions for emuelec.txt";
        const std::string text =
            "The script /emuelec/scripts/emuelecRunEmu.sh must be modified to read the exported configuration "
            "files (need to comment/uncomment the relevant RUNTHIS commands)\n";
        // With the error code, a path that cannot be examined counts as no file, and the
        // instructions are written.
        std::error_code ec;
        // An earlier run's copy stays as it is.
        if (fs::is_regular_file(instructions, ec) && readBinaryFile(instructions) == text) return;
        writeFileWhole(instructions, text, "the instructions");
    }

    // Both paths must exist for the game to count as converted. Genre "Action", gameDir "doom.pc"
    // and game "doom" give "pc/Action/doom.pc" and "pcdata/Action/doom"; an empty genre leaves out
    // the middle folder.
    std::vector<fs::path> convertedGameOutputs(const fs::path& outputDir, const std::string& genreFolder,
                                               const std::string& game, const std::string& gameDir,
                                               bool) const override {
        const auto in = [&genreFolder](const fs::path& folder) {
            return genreFolder.empty() ? folder : folder / pathOfUtf8(genreFolder);
        };
        return {in(outputDir / "pc") / pathOfUtf8(gameDir), in(outputDir / "pcdata") / pathOfUtf8(game)};
    }

    std::string plannedOutput(const PlannedNames& names) const override {
        return "pcdata/" + names.where + names.game + "/ and pc/" + names.where + names.gameDir + "/";
    }

    // Only the "pcdata" destination follows the mount prefix of expert mode, since the launch
    // files mount from there; the "pc" destination is fixed.
    std::vector<std::string> deliveryLines(const fs::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        const std::string data = mountedFolder(Target::emuelec, conversionConf, "/storage/roms/pcdata");
        std::vector<std::string> lines = {
            deliveryHeading(Target::emuelec),
            "  copy " + utf8Of(outputDir / "pc") + " into /storage/roms/pc (the launch folders, gamelist.xml, " +
                "its pictures and manuals) and " + utf8Of(outputDir / "pcdata") + " into " + data +
                " (the games' files, which the launch files mount from there);"};
        const fs::path instructions = outputDir / "instructions for emuelec.txt";
        std::error_code ec;
        lines.push_back(
            "  Emuelec's launch script /emuelec/scripts/emuelecRunEmu.sh must be changed to start DOSBox with the "
            "game's dosbox-SDL2.conf (comment/uncomment its RUNTHIS commands)" +
            (fs::is_regular_file(instructions, ec) ? ", as \"" + utf8Of(instructions) + "\" says;" : std::string(";")));
        lines.push_back("  then update the game lists or restart Emuelec.");
        return lines;
    }

    // The absent value makes the general deliveryLines tell the user that no gamelist is read for
    // this system.
    std::optional<std::string> systemFolder(std::string_view system) const override {
        if (system == "apple2gs") return std::nullopt;
        return "/storage/roms/" + std::string(system);
    }
};

} // namespace

const TargetFinishing& emuelecFinishing() {
    static const EmuelecFinishing finishing;
    return finishing;
}

} // namespace zub
