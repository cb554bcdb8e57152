#include "converters/c64converter.h"

#include "collections/util.h"
#include "shell/errors.h"
#include "shell/fileops.h"
#include "shell/logger.h"
#include "shell/platform.h"
#include "shell/textfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

constexpr std::array<std::string_view, 8> gameFileExtensions = {".crt", ".d64", ".D64", ".d81",
                                                                 ".m3u", ".t64", ".g64", ".tcrt"};

// The names of the folder's files with one of the extensions (compared case-sensitively), in
// name order.
template <size_t N>
std::vector<std::string> filesWithExtension(const fs::path& folder, const std::array<std::string_view, N>& extensions) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) continue;
        const std::string extension = entry.path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A command or playlist line without its double quotes and trailing blanks and line end.
std::string cleanCommandLine(std::string line) {
    std::erase(line, '"');
    return std::string(trimRight(line, " \t\r\n"));
}

std::vector<std::string> readUtf8Lines(const fs::path& file) {
    if (!fs::is_regular_file(file)) throw ConversionError("cannot read " + file.string() + ": no such file");
    std::vector<std::string> lines = readTextLines(file);
    if (!lines.empty() && lines.front().starts_with("\xEF\xBB\xBF")) lines.front().erase(0, 3);
    return lines;
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw ConversionError("cannot write " + file.string());
}

} // namespace

std::string c64MetadataKey(const std::string& game) {
    return game == "H.E.R.O" ? "h.e.r.o." : toLowerText(game);
}

C64Converter::C64Converter(ConversionRequest request) : Converter(std::move(request)) {}

void C64Converter::convertGame(const std::optional<std::string>& game, Gamelist& gamelist, int total, int counter) {
    const std::string genre = startGame(game, game ? c64MetadataKey(*game) : std::string(), total, counter);

    const GameFiles files = copyGameDataToOutputDir(*game, genre);
    during_ = "copying the manual of " + *game;
    const std::optional<std::string> manual = copyManual(*game);
    during_ = "writing the gamelist entry, picture and manual";
    metadataHandler.processGame(*game, gamelist, genre, outputDir, request_.useLongFolderNames,
                                request_.useGenreSubFolders, conversionType, collectionVersion, false, files.mainFile,
                                manual);
    for (const std::string& hidden : files.hiddenFiles)
        metadataHandler.writeHiddenGamelistEntry(gamelist, hidden, genre, request_.useGenreSubFolders);
    logger.log("");
}

std::optional<std::string> C64Converter::copyManual(const std::string& game) {
    const std::string manual = game + " Manual.cbz";
    const fs::path source = collectionGamesDir / game / manual;
    if (!fs::is_regular_file(source) || !insideCollection(source)) return std::nullopt;
    logger.log("  Copy manual " + manual);
    copyKeepingTime(source, outputDir / "manuals" / manual);
    return manual;
}

GameFiles C64Converter::copyGameDataToOutputDir(const std::string& game, const std::string& genre) {
    game_ = game;
    gameDir_ = collectionGamesDir / game;
    targetDir_ = getLocalGameOutputDir(genre);
    during_ = "copying the game files of " + gameDir_.string();
    if (!fs::is_directory(gameDir_)) throw ConversionError("the game folder " + gameDir_.string() + " does not exist");
    requireInsideCollection(gameDir_);

    const std::vector<std::string> gameFiles = usableFiles(filesWithExtension(gameDir_, gameFileExtensions));
    fs::create_directories(targetDir_);
    if (gameFiles.empty()) {
        if (auto compilation = handleCompilationDisk()) return *compilation;
        logger.log(formatText("  <WARNING> no game file found while converting game %s\n\n", game.c_str()),
                   Logger::WARNING);
        logger.log("            (most likely a commercial homebrew)\n\n", Logger::WARNING);
        return {game + ".notfound", {}};
    }
    if (gameFiles.size() > 1) {
        std::vector<std::string> playlists;
        for (const std::string& file : gameFiles)
            if (fs::path(file).extension() == ".m3u") playlists.push_back(file);
        if (playlists.size() == 1) return handleM3U(gameDir_ / playlists.front());
        return handleMultiDisksWithoutM3U(gameFiles);
    }
    return handleSingleDisk(gameFiles.front());
}

fs::path C64Converter::sourceInside(const fs::path& folder, const std::string& name, const fs::path& namedBy) const {
    // The name itself stays in the folder; where a symbolic link there leads is checked on copying.
    const fs::path relative = fs::path(localOSPath(name)).lexically_normal();
    if (relative.empty() || relative.has_root_path() || *relative.begin() == "..")
        throw ConversionError(namedBy.string() + " names " + name + ", which lies outside " + folder.string() +
                              "; it is not followed");
    return folder / relative;
}

bool C64Converter::insideCollection(const fs::path& path) const {
    const auto reason = outsideCollection(path, zubCollectionDir);
    if (!reason) return true;
    logger.log("  <WARNING> " + path.string() + " is left out: " + *reason, Logger::WARNING);
    return false;
}

void C64Converter::requireInsideCollection(const fs::path& path) const {
    if (const auto reason = outsideCollection(path, zubCollectionDir))
        throw ConversionError(path.string() + " is not followed: " + *reason);
}

std::vector<std::string> C64Converter::usableFiles(std::vector<std::string> names) const {
    std::erase_if(names, [&](const std::string& name) { return !insideCollection(gameDir_ / name); });
    return names;
}

void C64Converter::copyImage(const fs::path& source, const std::string& outputName) {
    requireInsideCollection(source);
    if (!fs::is_regular_file(source)) throw ConversionError("the image " + source.string() + " does not exist");
    copyKeepingTime(source, targetDir_ / outputName);
}

std::optional<GameFiles> C64Converter::handleCompilationDisk() {
    const fs::path commandFile = gameDir_ / (game_ + ".cmd");
    if (!fs::is_regular_file(commandFile) || !insideCollection(commandFile)) return std::nullopt;
    logger.log("  compilation conversion");
    for (const std::string& raw : readTextLines(commandFile)) {
        const std::string line = cleanCommandLine(raw);
        if (line.empty()) continue;
        // The file may lie in another game's folder, never outside the collection.
        const fs::path candidate = gameDir_ / localOSPath(line);
        if (!fs::is_regular_file(candidate)) continue;
        const auto outside = fs::path(localOSPath(line)).is_absolute()
                                 ? std::optional<std::string>("it is an absolute path")
                                 : outsideCollection(candidate, zubCollectionDir);
        if (outside)
            throw ConversionError(commandFile.string() + " names " + line + ", which lies outside the collection " +
                                  zubCollectionDir.string() + "; it is not followed (" + *outside + ")");
        const std::string name = candidate.filename().string();
        const std::string outputName = game_ + candidate.extension().string();
        logger.log(formatText("  Copy %s to %s\n\n", name.c_str(), outputName.c_str()));
        copyKeepingTime(candidate, targetDir_ / outputName);
        return GameFiles{outputName, {}};
    }
    return std::nullopt;
}

GameFiles C64Converter::handleM3U(const fs::path& playlist) {
    logger.log("  m3u conversion");
    std::vector<std::string> images;
    for (const std::string& raw : readUtf8Lines(playlist)) {
        const std::string line(trimRight(raw, " \t\r\n"));
        if (!line.empty()) images.push_back(line);
    }
    return createM3u(images);
}

GameFiles C64Converter::handleMultiDisksWithoutM3U(std::vector<std::string> gameFiles) {
    logger.log("  multi disks without m3u conversion");
    const auto cartridge = std::find(gameFiles.begin(), gameFiles.end(), "Game.crt");
    if (cartridge != gameFiles.end()) std::rotate(gameFiles.begin(), cartridge, cartridge + 1);
    return createM3u(gameFiles);
}

GameFiles C64Converter::createM3u(const std::vector<std::string>& images) {
    const std::string playlistName = game_ + ".m3u";
    const fs::path playlist = targetDir_ / playlistName;
    logger.log(formatText("  Create %s\n\n", playlist.string().c_str()));
    GameFiles files{playlistName, {}};
    std::string content;
    for (const std::string& entry : images) {
        const std::vector<std::string> parts = split(entry, ':');
        const std::string& image = parts[0];
        const fs::path source = sourceInside(gameDir_, image, playlist);
        const std::string outputName =
            game_ + " (" + source.stem().string() + ")" + source.extension().string();
        logger.log(formatText("  Copy %s to %s\n\n", image.c_str(), outputName.c_str()));
        copyImage(source, outputName);
        content += outputName;
        if (parts.size() > 1) content += ":" + parts[1];
        content += '\n';
        files.hiddenFiles.push_back(outputName);
    }
    writeText(playlist, content);
    return files;
}

GameFiles C64Converter::handleSingleDisk(const std::string& gameFile) {
    static constexpr std::array<std::string_view, 1> commandExtension = {".cmd"};
    const std::vector<std::string> commandFiles = usableFiles(filesWithExtension(gameDir_, commandExtension));
    if (!commandFiles.empty()) return handleSingleDiskWithCmd(gameFile, commandFiles);
    return handleSingleDiskWithoutCmd(gameFile);
}

GameFiles C64Converter::handleSingleDiskWithCmd(const std::string& gameFile,
                                                const std::vector<std::string>& commandFiles) {
    if (commandFiles.size() > 1) logger.log("  <ERROR> more than one cmd found\n\n", Logger::ERROR);
    const fs::path commandFile = gameDir_ / commandFiles.front();
    std::vector<std::string> lines;
    for (const std::string& raw : readUtf8Lines(commandFile)) {
        std::string line = cleanCommandLine(raw);
        if (!trim(line, whiteSpace).empty()) lines.push_back(std::move(line));
    }
    if (lines.empty()) throw ConversionError("the command file " + commandFile.string() + " holds no line");
    if (lines.size() > 1) logger.log("  <ERROR> more than one line found in cmd\n\n", Logger::ERROR);

    const std::vector<std::string> parts = split(lines.front(), ':');
    if (parts.size() == 1) return handleSingleDiskWithoutCmd(gameFile);
    if (parts[0] != gameFile || parts.size() > 2)
        logger.log("  <ERROR> more than one or no parameter found in cmd\n\n", Logger::ERROR);
    const std::string& parameter = parts[1];

    logger.log("  single disk conversion with cmd\n\n");
    const std::string playlistName = game_ + ".m3u";
    const fs::path playlist = targetDir_ / playlistName;
    logger.log(formatText("  Create %s with launch parameter: %s\n\n", playlist.string().c_str(), parameter.c_str()));
    const std::string outputName = game_ + fs::path(gameFile).extension().string();
    logger.log(formatText("  copy %s to %s\n\n", gameFile.c_str(), outputName.c_str()));
    copyImage(gameDir_ / gameFile, outputName);
    writeText(playlist, outputName + ":" + parameter + "\n");
    return {playlistName, {outputName}};
}

GameFiles C64Converter::handleSingleDiskWithoutCmd(const std::string& gameFile) {
    logger.log("  single disk conversion without cmd\n\n");
    const std::string outputName = game_ + fs::path(gameFile).extension().string();
    logger.log(formatText("  copy %s to %s\n\n", gameFile.c_str(), outputName.c_str()));
    copyImage(gameDir_ / gameFile, outputName);
    return {outputName, {}};
}

} // namespace zub
