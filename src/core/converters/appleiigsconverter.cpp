/*
 * Turns an archived game into disk images named after the game in the target folder, and enters
 * them in the gamelist. One naming rule, outputFilesOf, serves two paths: the check for files left
 * by an earlier run, which only lists the archive, and the conversion, which unpacks it and moves
 * the images out. The two must agree on the names, or a finished game would not be recognised and
 * would be converted again. One image becomes the main gamelist entry and any others become hidden
 * entries.
 */
#include "converters/appleiigsconverter.h"

#include "base/utf8path.h"
#include "converters/plan.h"
#include "run/gamearchive.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Compared exactly, dot included, so another letter case would need an entry of its own. The error
// text in copyGameDataToOutputDir spells out the same list and has to change with it.
constexpr std::array<std::string_view, 3> diskImageExtensions = {".po", ".2mg", ".hdv"};

} // namespace

AppleIIGSConverter::AppleIIGSConverter(ConversionRequest request) : Converter(std::move(request)) {}

std::vector<GameWork> AppleIIGSConverter::plannedWork() const { return zub::plannedWork(request_); }

void AppleIIGSConverter::convertGame(GameTask& task, Gamelist& gamelist, int total) {
    const std::optional<std::string>& game = task.game;
    const int counter = task.position;
    const std::string genre = startGame(game, game ? toLowerText(*game) : std::string(), total, counter);

    // The files come first because the gamelist entry needs the name of the main file, which is
    // settled only from the images found.
    const GameFiles files = copyGameDataToOutputDir(task, *game, genre);
    reportStep(task, RunStep::pictures);
    task.during = "writing the gamelist entry, picture and manual";
    metadataHandler.processGame(*game, gamelist, genre, outputDir, request_.useLongFolderNames,
                                request_.useGenreSubFolders, target, collectionVersion, false, files.mainFile,
                                std::nullopt);
    // With a single image the list is empty and no hidden entry is written.
    for (const std::string& hidden : files.hiddenFiles)
        metadataHandler.writeHiddenGamelistEntry(gamelist, hidden, genre, request_.useGenreSubFolders);
    logger.log("");
}

bool isAppleIIGSDiskImage(const std::string& name) {
    // Only the last suffix counts: "Side1.po" gives ".po" and is kept, "Side1.po.txt" gives ".txt"
    // and is not.
    const std::string extension = utf8Of(pathOfUtf8(name).extension());
    return std::find(diskImageExtensions.begin(), diskImageExtensions.end(), extension) != diskImageExtensions.end();
}

namespace {

// The output names of a game's disk images (file names, in name order), the main one chosen.
GameFiles outputFilesOf(const std::string& game, const std::vector<std::string>& images) {
    // A lone image loses its own name: "Disk.2mg" of the game Quest becomes "Quest.2mg".
    if (images.size() == 1) return {game + utf8Of(pathOfUtf8(images.front()).extension()), {}};
    std::vector<std::string> outputNames;
    std::optional<size_t> main;
    for (const std::string& image : images) {
        const fs::path file = pathOfUtf8(image);
        // The search is case-sensitive and a later match replaces an earlier one, so the last
        // image with "Game" in its name becomes the main one.
        if (image.find("Game") != std::string::npos) main = outputNames.size();
        outputNames.push_back(game + "(" + utf8Of(file.stem()) + ")" + utf8Of(file.extension()));
    }
    // Without a match the first image is the main one, so the list must not be empty; both callers
    // rule that out beforehand. For Quest, "Disk1.po" and "Game.po" give index 1: "Quest(Game).po"
    // is main and "Quest(Disk1).po" hidden.
    const size_t mainIndex = main.value_or(0);
    GameFiles files{outputNames[mainIndex], {}};
    for (size_t i = 0; i < outputNames.size(); ++i)
        if (i != mainIndex) files.hiddenFiles.push_back(outputNames[i]);
    return files;
}

} // namespace

std::optional<GameFiles> appleiigsOutputFiles(const fs::path& archive, const std::string& game) {
    std::vector<std::string> images;
    for (const ArchiveGameEntry& entry : archiveGameFolder(archive, game))
        if (!entry.folder && isAppleIIGSDiskImage(entry.name)) images.push_back(entry.name);
    if (images.empty()) return std::nullopt;
    return outputFilesOf(game, images);
}

std::optional<GameFiles> AppleIIGSConverter::convertedFiles(const std::string& game, const fs::path& targetDir) const {
    try {
        const std::optional<GameArchive> found = findGameArchive(collectionGamesDir, collectionGamesConfDir, game);
        if (!found || !fs::is_regular_file(found->path)) return std::nullopt;
        const fs::path& archive = found->path;
        const std::optional<GameFiles> files = appleiigsOutputFiles(archive, game);
        if (!files) return std::nullopt;
        // symlink_status does not follow links, so a symbolic link under the expected name does
        // not count as a converted file. One missing image is enough to have the whole game
        // converted again.
        if (!fs::is_regular_file(fs::symlink_status(targetDir / pathOfUtf8(files->mainFile)))) return std::nullopt;
        for (const std::string& hidden : files->hiddenFiles)
            if (!fs::is_regular_file(fs::symlink_status(targetDir / pathOfUtf8(hidden)))) return std::nullopt;
        return files;
    } catch (const std::exception&) {
        // An archive that cannot be read is reported by the conversion itself.
        return std::nullopt;
    }
}

GameFiles AppleIIGSConverter::copyGameDataToOutputDir(GameTask& task, const std::string& game, const std::string& genre) {
    const fs::path targetDir = getLocalParentOutputDir(genre);
    // A game whose disk images are all there was converted by an earlier run: it is left as it is.
    if (const auto files = convertedFiles(game, targetDir)) {
        std::vector<fs::path> earlier = {targetDir / pathOfUtf8(files->mainFile)};
        for (const std::string& hidden : files->hiddenFiles) earlier.push_back(targetDir / pathOfUtf8(hidden));
        // False means the earlier files stay and the game is finished here; true lets the
        // conversion below run again.
        if (!removeEarlierConversion(game, earlier)) {
            noteAlreadyConverted(task);
            return *files;
        }
    }
    reportStep(task, RunStep::unpacking);
    task.during = "unpacking the game " + game + " into " + utf8Of(targetDir);
    fs::create_directories(targetDir);
    gameJournal_.begin(game, {});
    const StagedGameArchive unpacked(collectionGamesDir, collectionGamesConfDir, game, targetDir, logger,
                                     gameJournal_, task.stop);

    // The disk images, by name so the result does not depend on the file system.
    std::vector<std::string> images;
    // The iterator does not descend, so images in subfolders of the game folder are not picked up.
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked.gameFolder()))
        if (!entry.is_directory() && isAppleIIGSDiskImage(utf8Of(entry.path().filename())))
            images.push_back(utf8Of(entry.path().filename()));
    std::sort(images.begin(), images.end());

    reportStep(task, RunStep::copying);
    task.during = "moving the disk images of " + utf8Of(unpacked.archive()) + " into " + utf8Of(targetDir);
    if (images.size() != 1)
        logger.warn(formatText("  several game files found while converting game %s\n\n", game.c_str()));
    if (images.empty())
        throw ConversionError("the archive " + utf8Of(unpacked.archive()) +
                              " holds no disk image (.po, .2mg or .hdv) in its folder " + game);
    const GameFiles files = outputFilesOf(game, images);
    // The images in name order, each to its output name (the main one is among them).
    std::vector<std::string> outputNames;
    if (images.size() == 1) {
        outputNames.push_back(files.mainFile);
    } else {
        // Same formula and same order as in outputFilesOf, so that outputNames[i] belongs to
        // images[i] and convertedFiles finds these names on a later run.
        for (const std::string& image : images) {
            const fs::path file = pathOfUtf8(image);
            outputNames.push_back(game + "(" + utf8Of(file.stem()) + ")" + utf8Of(file.extension()));
        }
    }
    for (size_t i = 0; i < images.size(); ++i) {
        // Journalled before the move, so no image reaches the target folder without being on
        // record.
        gameJournal_.add(targetDir / pathOfUtf8(outputNames[i]));
        fs::rename(unpacked.gameFolder() / pathOfUtf8(images[i]), targetDir / pathOfUtf8(outputNames[i]));
    }
    return files;
}

} // namespace zub
