/*
 * Turns an unpacked DOS game folder into a converted one. The configuration and description are
 * put into the folder first, along with the data of earlier games where the game needs them; then
 * the configuration is converted by the collection's rules, and the target's finishing comes last.
 * The steps share one context, which names the game, its folders, its metadata and the logger.
 */
#include "converters/gamegenerator.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "finishing/finishing.h"
#include "metadata/outputnames.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

// The keys are compared with the game's short name exactly, letter case included. Each archive
// name has to end in a four-character extension, because copyGameFiles cuts that off to get the
// long name that the game index uses.
const std::map<std::string, std::vector<std::string>> needsFirstGame = {
    {"roadware", {"Roadwar 2000 (1987).zip"}},
    {"eob2", {"Eye of the Beholder (1991).zip"}},
    {"bardtal2", {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip"}},
    {"bardtal3",
     {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip", "Bard's Tale 2, The - The Destiny Knight (1988).zip"}},
    {"MM2", {"Might and Magic - Book 1 (1986).zip"}},
    {"vengexca", {"Spirit of Excalibur (1990).zip"}},
    {"WC2DLX", {"Wing Commander (1990).zip"}},
    {"darkdes2", {"Dark Designs I - Grelminars Staff (1990).zip"}},
    {"whalvoy2", {"Whale's Voyage (1993).zip"}},
};

// confConverter is built from the member context, not from the parameter, which has been moved
// from by then. This relies on context being declared before confConverter. The default
// configuration is held by reference and has to outlive this object.
GameGenerator::GameGenerator(GameContext context_, const DosboxConf& defaultDosboxConf_)
    : context(std::move(context_)), defaultDosboxConf(defaultDosboxConf_), confConverter(context) {}

void GameGenerator::convertGame() {
    // Has to come first, since it puts the dosbox.conf into the game folder.
    copyGameFiles();
    if (context.collectionVersion == ZUBDOS)
        confConverter.processV6(context, defaultDosboxConf,
                                context.zubCollectionDir / "Zub" / "emulators" / "dosbox" / "options.conf");
    else
        confConverter.processV5(context);
    postConversion();
}

void GameGenerator::copyGameFiles() {
    const fs::path gameConfDir =
        getCollectionGamesConfDir(context.zubCollectionDir, context.collectionVersion) / pathOfUtf8(context.game);
    const fs::path dataDir = context.getLocalGameOutputDir();
    context.logger.log("  copy dosbox conf");
    // Checked before the copy, so a configuration that is refused never reaches the game folder.
    requireLaunchFileSize(gameConfDir / "dosbox.conf", "the DOSBox configuration");
    fs::copy_file(gameConfDir / "dosbox.conf", dataDir / "dosbox.conf", fs::copy_options::overwrite_existing);
    // The copy gets the source's modification time, since copy_file does not promise to keep it.
    fs::last_write_time(dataDir / "dosbox.conf", fs::last_write_time(gameConfDir / "dosbox.conf"));

    // An absent value means that nobody has looked yet, so the folder is scanned here in any
    // letter case; a value set by the caller, even false, spares the scan.
    if (!exceptionBatch) {
        exceptionBatch = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(gameConfDir))
            if (equalsIgnoreCase(utf8Of(entry.path().filename()), "exception.bat")) exceptionBatch = true;
    }
    if (*exceptionBatch) context.logger.warn("  This game has specific exception launch configuration");

    const fs::path description = context.getLocalGameOutputDir() / pathOfUtf8(getCleanGameID(context.metadata, ".txt"));
    {
        std::ofstream out(description, std::ios::binary | std::ios::trunc);
        out << context.metadata.desc;
        // Closing flushes the buffer, so the check after it also catches a write that fails only
        // then, as on a full disk. A failed open is caught by the same check.
        out.close();
        if (!out) throw ConversionError("cannot write the description " + utf8Of(description));
    }

    const auto previous = needsFirstGame.find(context.game);
    // Games without an entry in the table are finished here; the rest unpacks earlier games.
    if (previous == needsFirstGame.end()) return;
    const fs::path gamesDir = getCollectionGamesDir(context.zubCollectionDir, context.collectionVersion);
    for (const std::string& archiveName : previous->second) {
        context.logger.log("  unzipping previous game " + archiveName);
        // Drops ".zip": "Roadwar 2000 (1987).zip" has 23 characters, and the first 19 give
        // "Roadwar 2000 (1987)", the form in which the index is searched.
        const std::string longName = archiveName.substr(0, archiveName.size() - 4);
        const auto shortName = context.gameIndex.find(longName);
        if (shortName == context.gameIndex.end())
            throw ConversionError("the earlier game " + longName + " that " + context.game +
                                  " needs is not in the game index");
        // Unpacked beside the game rather than in the collection, which is never changed.
        const fs::path staging = context.getLocalGameOutputDir() / ".previous-game";
        // Clears what a failed or stopped run may have left, as an exception further down skips
        // the removal at the end of the loop.
        fs::remove_all(staging);
        // The archive and its folder are found whatever the letter case of their names; the folder
        // keeps its name as packed, which the game's own commands find the same way.
        const fs::path archive = resolveEntry(gamesDir, archiveName, &context.logger);
        for (const CaseClash& clash : extractZip(archive, staging, context.stop))
            context.logger.warn("  " + describeCaseClash(archive, clash));
        const fs::path from = resolveEntry(staging, shortName->second, &context.logger);
        const fs::path to = context.getLocalGameOutputDir() / from.filename();
        if (!fs::is_directory(from))
            throw ConversionError("the archive " + utf8Of(archive) + " holds no folder " + shortName->second);
        // Checked beforehand because a rename can silently replace an existing target, such as an
        // empty folder on POSIX systems.
        if (fs::exists(to)) throw ConversionError("cannot move the earlier game: " + utf8Of(to) + " exists");
        // Staging lies inside the game folder, so this is a move within one folder tree and copies
        // no data. Only the earlier game's folder is taken; anything else the archive held goes
        // with the staging folder.
        fs::rename(from, to);
        fs::remove_all(staging);
    }
}

// The target alone decides what finishing means; it works on the same context, after the
// configuration has been converted.
void GameGenerator::postConversion() { finishingOf(context.target).finishGame(context); }

} // namespace zub
