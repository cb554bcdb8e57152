/*
 * Holds the steps that several targets share when finishing a game: checked text output, the
 * copying instructions, the mount line, previews and the DOSBox Pure zip. The functions keep no
 * state of their own and work on the game context they are given. Differences between targets come
 * from their traits and mapper lists rather than from comparing target names. Strings are turned
 * into paths, and paths into strings, mostly through the UTF-8 helpers.
 */
#include "finishing/common.h"

#include "base/utf8path.h"
#include "collections/imagecache.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace zub {

std::ofstream openText(const fs::path& file, std::ios::openmode mode) {
    std::ofstream out(file, std::ios::binary | mode);
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
    return out;
}

// Closing flushes the remaining text, so a write that fails late is reported here and not lost in
// the destructor.
void closeText(std::ofstream& out, const fs::path& file) {
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
}

std::string deliveryHeading(Target target) {
    return "Copying to your device (" + std::string(targetName(target)) + "):";
}

// Gives the usual folder when the mount prefix is empty or the target's default, and otherwise the
// prefix itself. A custom "/mnt/games" is thus what the user is told to copy into, matching the
// mounts in the launch files.
std::string mountedFolder(Target target, const ConversionConf& conversionConf, const std::string& usual) {
    const std::string prefix = getRomsFolderPrefix(target, conversionConf);
    if (prefix.empty() || prefix == traitsOf(target).romsFolderPrefix) return usual;
    return prefix;
}

std::vector<std::string> copyEverythingInto(Target target, const std::filesystem::path& outputDir,
                                            const ConversionConf& conversionConf, const DeviceFolder& device) {
    const std::string folder = mountedFolder(target, conversionConf, device.usual);
    return {deliveryHeading(target),
            "  copy everything in " + utf8Of(outputDir) + " into " + device.description + ": " +
                (folder == device.usual ? device.usual + " " + device.reachedAlso + ";"
                                        : folder + ", the folder the launch files mount the games from;"),
            "  " + device.afterwards};
}

// With prefix "/roms", genre "Action" and folder "doom.pc" this gives "mount c
// /roms/Action/doom.pc" and a line end.
std::string mountLine(const GameContext& game, const std::string& folder) {
    std::string line = "mount c " + getRomsFolderPrefix(game.target, game.conversionConf) + "/";
    if (game.useGenreSubFolders) line += game.genre + "/";
    return line + folder + "\n";
}

// The caller must make sure that the game has a cover, as frontPic is dereferenced unchecked. The
// copy is resized, not the collection's own picture, and then reused for the game folder.
void makePreviews(const GameContext& game, const std::string& imageFolder) {
    const fs::path previews = game.getLocalParentOutputDir() / pathOfUtf8(imageFolder);
    fs::create_directories(previews);
    const fs::path preview = previews / pathOfUtf8(game.game + ".pc.png");
    game.noteCreating(preview);
    copyKeepingTime(*game.metadata.frontPic, preview);
    try {
        resize(preview);
    } catch (const std::exception& e) {
        throw ConversionError("cannot make the preview of " + game.game + " from its cover " +
                              game.metadata.frontPic->string() + ": " + e.what());
    }
    const fs::path gamePreviews = game.getLocalGameOutputDir() / pathOfUtf8(imageFolder);
    fs::create_directories(gamePreviews);
    fs::copy_file(preview, gamePreviews / "dosbox.png", fs::copy_options::overwrite_existing);
}

// Expects dosbox.cfg and dosbox.bat in the game folder and leaves a zip beside it; the folder
// itself is gone afterwards.
void rezipForDosboxPure(const GameContext& game) {
    Logger& logger = game.logger;
    logger.log("    ReZip game for dosbox-pure");
    const fs::path folder = game.getLocalGameOutputDir();
    std::string conf;
    bool autoexec = false;
    // Settings are kept up to the [autoexec] header; what followed it is replaced by the commands
    // of dosbox.bat.
    for (const std::string& rawLine : readTextLines(folder / "dosbox.cfg")) {
        const std::string line(trimRight(rawLine, " \r\n"));
        if (line == "[autoexec]") {
            autoexec = true;
            break;
        }
        conf += line + "\n";
    }
    if (!autoexec) throw ConversionError(utf8Of(folder / "dosbox.cfg") + " has no [autoexec] section");
    conf += "[autoexec]\n";
    const std::string emulationFolder = game.getEmulationGameOutputDir();
    for (const std::string& line : readTextLines(folder / "dosbox.bat")) {
        if (!asciiLower(line).starts_with("mount")) {
            conf += line;
            continue;
        }
        // With emulation folder "/roms/doom.pc", the line mount d "/roms/doom.pc/cd" -t cdrom
        // becomes subst d c:\cd on a target without Windows paths.
        std::string rewritten = line;
        replaceAll(rewritten, "mount ", "subst ");
        replaceAll(rewritten, "MOUNT ", "SUBST ");
        replaceAll(rewritten, emulationFolder, "c:");
        replaceAll(rewritten, "\"", "");
        replaceAll(rewritten, " -t floppy", "");
        replaceAll(rewritten, " -t cdrom", "");
        // Slashes are turned only after the emulation folder has been replaced, since its text
        // must still match.
        if (!game.traits().windowsPaths) std::replace(rewritten.begin(), rewritten.end(), '/', '\\');
        logger.log("      " + std::string(trimRight(line, " \r\n")));
        logger.log("      converted to " + std::string(trimRight(rewritten, " \r\n")));
        conf += rewritten;
    }
    {
        std::ofstream out = openText(folder / "dosbox.conf");
        out << conf;
        closeText(out, folder / "dosbox.conf");
    }
    // Removed before zipping, so the archive carries only the merged dosbox.conf.
    fs::remove(folder / "dosbox.cfg");
    fs::remove(folder / "dosbox.bat");

    const std::string base = utf8Of(pathOfUtf8(game.gameDir).stem());
    const fs::path parent = game.getLocalParentOutputDir();
    // On targets that read pad-to-key files, the game's goes beside its zip.
    const std::vector<std::string>& mappers = getMapperValues(game.target);
    // The target's mapper list decides, so a target that gains "padto.keys" there gets this step
    // without a change here.
    const bool readsPadToKeys = std::find(mappers.begin(), mappers.end(), "padto.keys") != mappers.end();
    if (readsPadToKeys && fs::exists(folder / "padto.keys")) {
        game.noteCreating(parent / pathOfUtf8(base + ".keys"));
        fs::rename(folder / "padto.keys", parent / pathOfUtf8(base + ".keys"));
    }

    // Written under a temporary name: an archive cut short never passes for a converted game.
    WholeFileWriter archive(parent / pathOfUtf8(base + ".zip"));
    game.noteCreating(archive.temporary());
    game.noteCreating(archive.file());
    // If zipping throws or is stopped, neither the commit nor the deletion below is reached, and
    // the unpacked game remains.
    zipFolder(folder, archive.temporary(), game.stop);
    archive.commit();
    fs::remove_all(folder);
}

} // namespace zub
