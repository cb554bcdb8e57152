/*
 * Converts the games of a collection in two stages, so that a game's heavy work can run after its
 * turn in the run's order. The first stage, convertGame, looks for earlier outputs, chooses
 * between a staging folder and the output folder, writes the gamelist entry and takes names the
 * games share. It leaves the second stage in task.rest, which unpacks the archive, lays an update
 * over it, flattens the folder and runs the GameGenerator. Shared values such as misterNames_ and
 * hasUpdates_ are thus set before that stage, and the downloading_ lock covers the downloads
 * inside it. What differs between targets comes from traitsOf and finishingOf.
 */
#include "converters/zubconverter.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "collections/download.h"
#include "converters/gamegenerator.h"
#include "converters/plan.h"
#include "finishing/finishing.h"
#include "metadata/outputnames.h"
#include "mister/mister.h"
#include "run/gamearchive.h"
#include "run/outputcheck.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/ziparchive.h"


#include <algorithm>

namespace fs = std::filesystem;

namespace zub {

ZubConverter::ZubConverter(ConversionRequest request)
    : Converter(std::move(request)), keyb2joypad(scriptDir, logger) {
    // Each GameGenerator receives this configuration, so a file that cannot be read ends the
    // construction, with its path in the message, before any game starts.
    const fs::path defaultConf = scriptDir / "data" / "dosbox-0.74-default.conf";
    try {
        defaultDosboxConf = loadDosboxConf(defaultConf, DosboxConf{});
    } catch (const std::exception& e) {
        throw ConversionError("cannot read the default DOSBox configuration " + utf8Of(defaultConf) + ": " + e.what());
    }
    dosboxPureZip = conversionConf.dosboxPureZip;
}

void ZubConverter::loadTables() {
    // Records what the target's run folders hold before the games are converted;
    // postConversionPhase hands the record to finishRun, for which later entries would blur what
    // was there at the start.
    runFoldersAtStart_.clear();
    for (const std::string& folder : finishingOf(target).runFolders()) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(outputDir / pathOfUtf8(folder), ec))) continue;
        // Taking the reference creates the entry, so a folder that exists but is empty is recorded
        // with an empty set, while a missing folder has no entry at all.
        std::set<std::string>& entries = runFoldersAtStart_[folder];
        for (const fs::directory_entry& entry : fs::directory_iterator(outputDir / pathOfUtf8(folder)))
            entries.insert(utf8Of(entry.path().filename()));
    }
    logger.log("Loading keyb2joypad configurations");
    keyb2joypad.load();
}

fs::path ZubConverter::gamelistDir() const { return dosGamelistDir(outputDir, target); }

bool ZubConverter::cleansUpAtEnd() const { return traitsOf(target).cleansUpAtEnd; }

bool ZubConverter::writesGamelist() const {
    return traitsOf(target).writesGamelist;
}

std::vector<fs::path> ZubConverter::runOutputs() const {
    std::vector<fs::path> outputs;
    for (const std::string& folder : finishingOf(target).runFolders()) outputs.push_back(outputDir / pathOfUtf8(folder));
    return outputs;
}

std::vector<GameWork> ZubConverter::plannedWork() const { return zub::plannedWork(request_); }

void ZubConverter::postConversionPhase() {
    logger.log("\n<--------- Post-conversion --------->");
    // The two closures give the target's finishing access to this converter's own bookkeeping: one
    // removes folders made by this run except those it is told to keep, the other notes a path
    // about to be made.
    finishingOf(target).finishRun(RunEnd{outputDir, scriptDir, request_.cacheDir, conversionConf, logger, misterNames_,
                                         runFoldersAtStart_,
                                         [this](const std::vector<std::string>& kept) { removeFoldersMadeByThisRun(kept); },
                                         [this](const fs::path& path) { noteMaking(path); }});
}

void ZubConverter::convertGame(GameTask& task, Gamelist& gamelist, int total) {
    const std::optional<std::string>& game = task.game;
    const std::string genre = startGame(game, game ? toLowerText(*game) : std::string(), total, task.position);

    reportStep(task, RunStep::pictures);
    task.during = "writing the gamelist entry, picture and manual";
    const bool longFolder = traitsOf(target).longGameFolders && request_.useLongFolderNames;
    const auto gameDirOf = [&](const DosGame& metadata) {
        return longFolder ? getCleanGameID(metadata, ".pc") : *game + ".pc";
    };
    // Both the configuration and the target must allow the zip form; the setting alone has no
    // effect here on a target that does not offer it.
    const bool pureZip = dosboxPureZip && traitsOf(target).offersDosboxPureZip;
    const std::string genreFolder = request_.useGenreSubFolders ? genre : std::string();
    // Whether the game is converted is settled before anything is written: a game to convert writes
    // everything, its picture and manual too, into its staging folder.
    std::vector<fs::path> there, missing;
    fs::path gameOutputDir; // where the game folder is once in place
    std::error_code ec;
    bool earlier = false, convert = false;
    if (const auto record = metadataHandler.metadatas.find(metadataKey(*game)); record != metadataHandler.metadatas.end()) {
        const std::string gameDir = gameDirOf(record->second);
        gameOutputDir = getLocalParentOutputDir(genre) / pathOfUtf8(gameDir);
        // Sorts the outputs the target expects for this game into those found and those missing.
        // The link itself is looked at, not what it points to, so a broken link still counts as
        // there.
        for (const fs::path& path : finishingOf(target).convertedGameOutputs(outputDir, genreFolder, *game, gameDir, pureZip))
            (fs::exists(fs::symlink_status(path, ec)) ? there : missing).push_back(path);
        // The game folder is often one of those outputs, just looked at.
        const bool folderMissing = std::find(missing.begin(), missing.end(), gameOutputDir) != missing.end();
        earlier = !there.empty() || (!folderMissing && fs::exists(fs::symlink_status(gameOutputDir, ec)));
        // A game with no earlier output is converted; one with any output is converted again only
        // on request. With one of two outputs found and reconvert off, convert stays false and the
        // incomplete case is refused further down.
        convert = !earlier || request_.reconvert;
    }
    const fs::path root = convert ? stageGame(task) : outputDir;
    // Carries the gamelist folder's place over to the chosen root: with output /out and gamelist
    // folder /out/roms/dos, a staging root /tmp/g gives /tmp/g/roms/dos. When the root is the
    // output folder the path stays the same.
    const fs::path listDir = root / gamelistDir().lexically_relative(outputDir);
    const DosGame metadata = metadataHandler.processGame(*game, gamelist, genre, listDir, request_.useLongFolderNames,
                                                         request_.useGenreSubFolders, target, collectionVersion,
                                                         dosboxPureZip, std::nullopt, std::nullopt);
    const std::string gameDir = gameDirOf(metadata);
    if (!metadata.idSuffix.empty())
        logger.log("  named " + getCleanGameID(metadata, "") +
                   ", as another game of the collection has the same title and year");
    GameContext context(*game, gameDir, genre, root, collectionVersion, request_.useLongFolderNames,
                        request_.useGenreSubFolders, metadata, target, conversionConf, zubCollectionDir, gameIndex,
                        scriptDir, keyb2joypad.gamesConf, logger);
    // The context's root may be the staging folder, so the place where the files end up is kept
    // apart from it.
    context.placedOutputDir = outputDir;
    if (earlier) {
        std::vector<fs::path> outputs = there;
        // The game folder is added because the target's list need not name it; it may then appear
        // twice.
        outputs.push_back(gameOutputDir);
        // Once the earlier outputs are removed nothing counts as there, so the check for an
        // incomplete conversion below lets the game through.
        if (removeEarlierConversion(task.name, outputs)) there.clear();
    }
    // Some outputs without the others can be neither skipped as converted nor built upon, so the
    // game fails and the message names one of each.
    if (!there.empty() && !missing.empty())
        throw ConversionError("an earlier conversion of the game is incomplete: " + utf8Of(there.front()) +
                              " is there but " + utf8Of(missing.front()) +
                              " is not; move or remove the first to convert the game again");
    if (!convert) {
        noteAlreadyConverted(task);
        logger.log("");
        return;
    }
    if (request_.useGenreSubFolders) noteRunFolder(getLocalParentOutputDir(genre));
    // The games of the run take their MiSTer names in their order, whichever finishes first.
    if (target == Target::mister) context.misterName = takeMisterName(context, &misterNames_);
    // Looked up once for the whole run. It has to be set here, because copyGameDataToOutputDir
    // reads the value later without testing that there is one.
    if (!hasUpdates_) hasUpdates_ = fs::is_directory(getCollectionUpdateDir(zubCollectionDir, collectionVersion), ec);
    // The game folder enters the journal before anything is unpacked into it. The journal and stop
    // values must be in the context before it is moved into the generator below.
    task.stagedJournal->add(context.getLocalGameOutputDir());
    context.journal = &*task.stagedJournal;
    context.stop = task.stop;
    // The rest touches the game's staging folder and task alone.
    auto generator = std::make_shared<GameGenerator>(std::move(context), defaultDosboxConf);
    task.rest = [this, &task, generator, gameOutputDir] {
        copyGameDataToOutputDir(task, *generator);
        reportStep(task, RunStep::converting);
        task.during = "converting " + utf8Of(gameOutputDir);
        generator->convertGame();
        logger.log("");
    };
}

// Finds or downloads the archive, then works in a fixed order: unpack, lay the update over,
// flatten. The update is merged while the game still sits in its inner folder, so its paths are
// matched against the archive's own layout.
void ZubConverter::copyGameDataToOutputDir(GameTask& task, GameGenerator& generator) {
    const fs::path gameConfDir = collectionGamesConfDir / pathOfUtf8(generator.context.game);
    task.during = "looking for the launch batch file in " + utf8Of(gameConfDir);
    const GameArchive found = requireGameArchive(collectionGamesDir, collectionGamesConfDir, generator.context.game, logger);
    const std::string& archiveName = found.name;
    const fs::path& archive = found.path;
    generator.exceptionBatch = found.exceptionBatch;

    std::error_code ec;
    bool present = archivePresent(archive);
    if (!present) {
        // A 0-byte archive was reported as such when it was found.
        if (!fs::exists(archive, ec)) logger.warn("  " + utf8Of(archive) + " not found");
        if (conversionConf.downloadOnDemand) {
            reportStep(task, RunStep::downloading);
            task.during = "downloading " + archiveName;
            // One download at a time: they share the mirror, the cache folder and the link.
            const std::lock_guard one(downloading_);
            // The archive is looked for again once the lock is held, as it may have arrived during
            // the wait. The torrent is tried only after the web download has failed.
            if (!archivePresent(archive) && !downloadZip(archiveName, archive, logger, conversionConf.gameMirrorUrl)) {
                logger.warn("  Web download Failed, trying Torrent");
                downloadTorrent(archiveName, archive, zubCollectionDir, request_.cacheDir, logger);
            }
            // The file on disk decides, whatever the downloads returned. If it is still absent,
            // unzipGame fails the game with the reason.
            present = archivePresent(archive);
        } else {
            logger.warn("  Activate Download on demand if you want to download missing games");
        }
    }

    unzipGame(task, archive, present, generator);
    logger.log("  unzipped");
    const fs::path updateDir = getCollectionUpdateDir(zubCollectionDir, collectionVersion);
    // An update is recognised by having the same file name as the game's archive. Without an
    // update folder the path stays empty and the lookup is skipped.
    const fs::path update = *hasUpdates_ ? resolveEntry(updateDir, archiveName, &logger) : fs::path();
    bool updatePresent = !update.empty() && fs::is_regular_file(update);
    if (updatePresent && !archivePresent(update)) {
        // A download that never arrived, as a 0-byte game archive is: the game converts without it.
        logger.warn("  " + utf8Of(update) + " is 0 bytes: it counts as missing and is left as it is.", Logger::Gap::none);
        updatePresent = false;
    }
    if (updatePresent) {
        logger.log("  found an update for the game");
        // The update lands on the game as on DOS: its names replace the game's whatever their letter
        // case, so it is unpacked aside and merged.
        const fs::path staging = generator.context.getLocalGameOutputDir() / ".unpacking-update";
        // Remains of an earlier unpacking would be merged into the game along with the update, so
        // the folder is emptied first.
        fs::remove_all(staging);
        reportStep(task, RunStep::unpacking);
        task.during = "unpacking " + utf8Of(update);
        logger.log("  unzipping " + utf8Of(update));
        for (const CaseClash& clash : extractZip(update, staging, task.stop))
            logger.warn("  " + describeCaseClash(update, clash));
        task.during = "laying the update " + utf8Of(update) + " over the game";
        moveMerging(staging, generator.context.getLocalGameOutputDir(), NameMatch::anyCase);
    }
    flattenGame(task, generator);
}

void ZubConverter::unzipGame(GameTask& task, const fs::path& archive, bool present, GameGenerator& generator) {
    task.during = "unpacking " + utf8Of(archive);
    // The caller's finding is used as it is, so a missing or empty archive ends here before the
    // step is reported as unpacking.
    if (!present) throw ConversionError(archiveAbsence(archive));
    reportStep(task, RunStep::unpacking);
    logger.log("  unzipping " + utf8Of(archive));
    for (const CaseClash& clash : extractZip(archive, generator.context.getLocalGameOutputDir(), task.stop))
        logger.warn("  " + describeCaseClash(archive, clash));
}

// The archives hold the game in a folder named like its short name; its content moves up into the
// game folder.
void ZubConverter::flattenGame(GameTask& task, GameGenerator& generator) {
    const fs::path gameOutputDir = generator.context.getLocalGameOutputDir();
    const fs::path unpacked = resolveEntry(gameOutputDir, generator.context.game, &logger);
    // The inner folder is renamed first because a game may hold an entry with its own name: moving
    // loom/loom up would meet the outer loom, but loom-tempEDC/loom finds the name free.
    const fs::path temporary = gameOutputDir / pathOfUtf8(generator.context.game + "-tempEDC");
    task.during = "flattening " + utf8Of(unpacked);
    if (!fs::is_directory(unpacked))
        throw ConversionError("the archive did not unpack into a folder named " + generator.context.game + " (expected " +
                              utf8Of(unpacked) + ")");
    if (fs::exists(temporary)) throw ConversionError("cannot flatten the game: " + utf8Of(temporary) + " exists");
    fs::rename(unpacked, temporary);
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
        const fs::path target = gameOutputDir / entry.path().filename();
        // Something that lay beside the inner folder in the archive may have the same name as an
        // entry within it. The move refuses to replace it, and the game fails instead of losing a
        // file.
        if (!renameNoReplace(entry.path(), target))
            throw ConversionError("cannot move " + utf8Of(entry.path()) + ": " + utf8Of(target) + " already exists");
    }
    // This comes after the loop has moved each entry out, since the game folder should hold the
    // game's content without the temporary folder.
    removeEmptyFolder(temporary); // emptied
}

} // namespace zub
