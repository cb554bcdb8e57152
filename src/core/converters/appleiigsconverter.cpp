#include "converters/appleiigsconverter.h"

#include "converters/gamearchive.h"
#include "shell/errors.h"
#include "shell/logger.h"
#include "shell/textfile.h"
#include "shell/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr std::array<std::string_view, 3> diskImageExtensions = {".po", ".2mg", ".hdv"};

} // namespace

AppleIIGSConverter::AppleIIGSConverter(ConversionRequest request) : Converter(std::move(request)) {}

void AppleIIGSConverter::convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total,
                                     int counter) {
    const std::string genre = startGame(game, game ? toLowerText(*game) : std::string(), total, counter);

    const GameFiles files = copyGameDataToOutputDir(*game, genre);
    during_ = "writing the gamelist entry, picture and manual";
    metadataHandler.processGame(*game, gamelist, genre, outputDir, request_.useLongFolderNames,
                                request_.useGenreSubFolders, conversionType, collectionVersion, false, files.mainFile,
                                std::nullopt);
    for (const std::string& hidden : files.hiddenFiles)
        metadataHandler.writeHiddenGamelistEntry(gamelist, hidden, genre, request_.useGenreSubFolders);
    logger.log("");
}

GameFiles AppleIIGSConverter::copyGameDataToOutputDir(const std::string& game, const std::string& genre) {
    const fs::path targetDir = getLocalGameOutputDir(genre);
    during_ = "unpacking the game " + game + " into " + targetDir.string();
    fs::create_directories(targetDir);
    gameJournal_.begin(game, {});
    const StagedGameArchive unpacked(collectionGamesDir, collectionGamesConfDir, game, targetDir, logger,
                                     gameJournal_);

    // The disk images, by name so the result does not depend on the file system.
    std::vector<fs::path> images;
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked.gameFolder())) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_directory() &&
            std::find(diskImageExtensions.begin(), diskImageExtensions.end(), extension) != diskImageExtensions.end())
            images.push_back(entry.path());
    }
    std::sort(images.begin(), images.end());

    during_ = "moving the disk images of " + unpacked.archive().string() + " into " + targetDir.string();
    if (images.size() == 1) {
        const std::string outputName = game + images.front().extension().string();
        fs::rename(images.front(), targetDir / outputName);
        return {outputName, {}};
    }
    logger.log(formatText("  <WARNING> several game files found while converting game %s\n\n", game.c_str()),
               Logger::WARNING);
    if (images.empty())
        throw ConversionError("the archive " + unpacked.archive().string() +
                              " holds no disk image (.po, .2mg or .hdv) in its folder " + game);
    std::vector<std::string> outputNames;
    std::optional<size_t> main;
    for (const fs::path& image : images) {
        const std::string outputName = game + "(" + image.stem().string() + ")" + image.extension().string();
        fs::rename(image, targetDir / outputName);
        if (image.filename().string().find("Game") != std::string::npos) main = outputNames.size();
        outputNames.push_back(outputName);
    }
    const size_t mainIndex = main.value_or(0);
    GameFiles files{outputNames[mainIndex], {}};
    for (size_t i = 0; i < outputNames.size(); ++i)
        if (i != mainIndex) files.hiddenFiles.push_back(outputNames[i]);
    return files;
}

} // namespace zub
