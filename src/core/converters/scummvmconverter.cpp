#include "converters/scummvmconverter.h"

#include "converters/gamearchive.h"
#include "shell/errors.h"
#include "shell/logger.h"
#include "shell/platform.h"
#include "shell/textfile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr std::string_view scummvmCommand = "\".\\scmvm\\scummvm.exe\"";

// An identifier names a file inside the game folder, so it must be a plain name.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

std::optional<std::string> scummvmIdentifier(const std::vector<std::string>& commandLines, const std::string& game,
                                             const std::string& folder) {
    for (const std::string& line : commandLines) {
        if (!line.starts_with(scummvmCommand)) continue;
        if (folder != game && line.find(folder) == std::string::npos) continue;
        const std::string_view text = trimRight(line, " \t\r\n");
        const size_t blank = text.find_last_of(" \t");
        return std::string(blank == std::string_view::npos ? text : text.substr(blank + 1));
    }
    return std::nullopt;
}

ScummVMConverter::ScummVMConverter(ConversionRequest request) : Converter(std::move(request)) {}

void ScummVMConverter::convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total,
                                   int counter) {
    const std::string genre = startGame(game, game ? toLowerText(*game) : std::string(), total, counter);

    const auto [shortName, folders] = copyGameDataToOutputDir(*game, genre);
    during_ = "writing the gamelist entries, picture and manual";
    for (const std::string& folder : folders)
        metadataHandler.processGame(shortName, gamelist, genre, outputDir, request_.useLongFolderNames,
                                    request_.useGenreSubFolders, conversionType, collectionVersion, false, folder,
                                    std::nullopt);
    logger.log("");
}

std::pair<std::string, std::vector<std::string>> ScummVMConverter::copyGameDataToOutputDir(const std::string& game,
                                                                                          const std::string& genre) {
    const fs::path targetDir = getLocalGameOutputDir(genre);
    during_ = "unpacking the game " + game + " into " + targetDir.string();
    fs::create_directories(targetDir);
    gameJournal_.begin(game, {});
    const StagedGameArchive unpacked(collectionGamesDir, collectionGamesConfDir, game, targetDir, logger,
                                     gameJournal_);

    std::vector<fs::path> entries;
    bool onlyFolders = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked.gameFolder())) {
        entries.push_back(entry.path());
        if (!entry.is_directory()) onlyFolders = false;
    }
    // An empty game would silently give nothing to play.
    if (entries.empty())
        throw ConversionError("the archive " + unpacked.archive().string() + " holds an empty folder " + game);
    std::sort(entries.begin(), entries.end());

    during_ = "moving the game folders of " + unpacked.archive().string() + " into " + targetDir.string();
    std::vector<std::string> folders;
    const auto refuseOwnName = [&](const fs::path& folder) {
        if (isOwnOutputName(folder.filename().string()))
            throw ConversionError("the archive " + unpacked.archive().string() + " holds a game folder named " +
                                  folder.filename().string() + ", a name the conversion keeps for its own files");
    };
    if (onlyFolders) {
        for (const fs::path& variant : entries) refuseOwnName(variant);
        // Each variant becomes a game folder of its own; a name taken by another game is not replaced.
        for (const fs::path& variant : entries)
            if (fs::exists(fs::symlink_status(targetDir / variant.filename())))
                throw ConversionError("cannot move the variant " + variant.filename().string() + " of " + game +
                                      ": " + (targetDir / variant.filename()).string() + " already exists");
        for (const fs::path& variant : entries) {
            gameJournal_.add(targetDir / variant.filename());
            fs::rename(variant, targetDir / variant.filename());
            folders.push_back(variant.filename().string());
        }
    } else {
        refuseOwnName(game);
        moveMerging(unpacked.gameFolder(), targetDir / game);
        folders.push_back(game);
    }
    for (const std::string& folder : folders) generatescummvmfiles(game, folder, targetDir);
    return {game, folders};
}

void ScummVMConverter::generatescummvmfiles(const std::string& game, const std::string& folder,
                                            const fs::path& targetDir) {
    const fs::path commandFile = collectionGamesConfDir / game / (game + ".bat");
    during_ = "reading the ScummVM command file " + commandFile.string();
    if (!fs::is_regular_file(commandFile))
        throw ConversionError("the ScummVM command file " + commandFile.string() + " does not exist");
    const std::optional<std::string> identifier = scummvmIdentifier(readTextLines(commandFile), game, folder);
    if (!identifier) {
        logger.log("  <ERROR> no scummvm key found for " + folder, Logger::ERROR);
        return;
    }
    if (!isPlainName(*identifier)) {
        logger.log("  <ERROR> the scummvm key " + *identifier + " of " + commandFile.string() +
                       " is not a plain file name, no key file written for " + folder,
                   Logger::ERROR);
        return;
    }
    const fs::path keyFile = targetDir / folder / (*identifier + ".scummvm");
    logger.log("  Create key file " + keyFile.string());
    std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
    out.close();
    if (!out) throw ConversionError("cannot write the key file " + keyFile.string());
}

} // namespace zub
