/*
 * Turns a game folder of the collection into launchable files in the target folder: a single
 * image, or a playlist with its images. The work is split in two: C64GameLayout::build reads the
 * game folder and queues messages, copies and texts as steps, and apply carries them out in that
 * order. build has to run first, because the output names, the test for an earlier conversion and
 * apply all read the queued steps. C64Converter decides between keeping an earlier result and
 * applying the steps to a staging folder, then adds the manual and the gamelist entries.
 */
#include "converters/c64converter.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "converters/plan.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "metadata/metadatahandler.h"
#include "base/platform.h"
#include "base/teststop.h"
#include "base/textfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Matched exactly, which is why ".d64" and ".D64" both appear. The order has no effect, since the
// files found are sorted by name.
constexpr std::array<std::string_view, 8> gameFileExtensions = {".crt", ".d64", ".D64", ".d81",
                                                                 ".m3u", ".t64", ".g64", ".tcrt"};

// The names of the folder's files with one of the extensions (compared case-sensitively), in
// name order.
template <size_t N>
std::vector<std::string> filesWithExtension(const fs::path& folder, const std::array<std::string_view, N>& extensions) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Only directories are dropped here. A link to a file passes and is checked later by
        // usableFiles.
        if (entry.is_directory()) continue;
        const std::string extension = utf8Of(entry.path().extension());
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            names.push_back(utf8Of(entry.path().filename()));
    }
    // Directory iteration has no defined order. Sorting fixes which command file comes first and
    // the order of the images in a generated playlist.
    std::sort(names.begin(), names.end());
    return names;
}

// A command or playlist line without its double quotes and trailing blanks and line end.
std::string cleanCommandLine(std::string line) {
    // Quotes go before the trimming, so that blanks just inside a closing quote are trimmed as
    // well: "disk.d64 " in quotes ends as disk.d64. Leading blanks stay.
    std::erase(line, '"');
    return std::string(trimRight(line, " \t\r\n"));
}

std::vector<std::string> readUtf8Lines(const fs::path& file) {
    if (!fs::is_regular_file(file)) throw ConversionError("cannot read " + utf8Of(file) + ": no such file");
    std::vector<std::string> lines = readTextLines(file);
    // A UTF-8 byte-order mark would otherwise become part of the first image name, which would
    // then match no file.
    if (!lines.empty() && lines.front().starts_with("\xEF\xBB\xBF")) lines.front().erase(0, 3);
    return lines;
}

// Binary mode keeps each line end a single LF on Windows too. The folder must already exist, as
// opening a stream does not create it.
void writeFileText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    passTestStopPoint("file begun");
    out << text;
    // Closing flushes the buffer, so the check has to follow it to catch a write that fails only
    // then, for instance on a full disk.
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(file));
}

} // namespace

C64Converter::C64Converter(ConversionRequest request) : Converter(std::move(request)) {}

std::vector<GameWork> C64Converter::plannedWork() const { return zub::plannedWork(request_); }

void C64Converter::convertGame(GameTask& task, Gamelist& gamelist, int total) {
    const std::optional<std::string>& game = task.game;
    const int counter = task.position;
    const std::string genre = startGame(game, game ? metadataKey(*game) : std::string(), total, counter);

    // Set by copyGameDataToOutputDir and read by copyManual, so the game files must be handled
    // before the manual. It is true only when the files of an earlier run are kept.
    bool converted = false;
    reportStep(task, RunStep::copying);
    const GameFiles files = copyGameDataToOutputDir(task, *game, genre, converted);
    task.during = "copying the manual of " + *game;
    const std::optional<std::string> manual = copyManual(task, *game, converted);
    reportStep(task, RunStep::pictures);
    task.during = "writing the gamelist entry, picture and manual";
    metadataHandler.processGame(*game, gamelist, genre, outputDir, request_.useLongFolderNames,
                                request_.useGenreSubFolders, target, collectionVersion, false, files.mainFile,
                                manual);
    for (const std::string& hidden : files.hiddenFiles)
        metadataHandler.writeHiddenGamelistEntry(gamelist, hidden, genre, request_.useGenreSubFolders);
    logger.log("");
}

// Answers the manual's file name for the gamelist, or nothing when the game has none or it leads
// outside the collection. Neither case stops the game.
std::optional<std::string> C64Converter::copyManual(GameTask& task, const std::string& game, bool converted) {
    const std::string manual = game + " Manual.cbz";
    const fs::path source = resolveEntry(collectionGamesDir / pathOfUtf8(game), manual, &logger);
    if (!fs::is_regular_file(source)) return std::nullopt;
    if (const auto reason = outsideCollection(source, zubCollectionDir)) {
        logger.warn("  " + utf8Of(source) + " is left out: " + *reason);
        return std::nullopt;
    }
    // For a kept game a manual already in place is not copied again, but its name is still
    // returned so that the gamelist entry keeps it. If it is missing there, it is copied now.
    if (converted && fs::is_regular_file(outputDir / "manuals" / pathOfUtf8(manual))) return manual;
    logger.log("  Copy manual " + manual);
    // A game being converted takes its manual into its staging folder, to be put in place with it.
    const fs::path folder = (task.stagedRoot ? *task.stagedRoot : outputDir) / "manuals";
    fs::create_directories(folder);
    copyKeepingTime(source, folder / pathOfUtf8(manual));
    return manual;
}

GameFiles C64Converter::copyGameDataToOutputDir(GameTask& task, const std::string& game, const std::string& genre, bool& converted) {
    const fs::path gameDir = collectionGamesDir / pathOfUtf8(game);
    const fs::path targetDir = getLocalParentOutputDir(genre);
    task.during = "copying the game files of " + utf8Of(gameDir);
    C64GameLayout layout(zubCollectionDir, collectionGamesDir, game, targetDir, &logger);
    GameFiles files;
    try {
        files = layout.build();
    } catch (...) {
        // What came before the failure is done, as a conversion that stops there would have.
        try {
            fs::create_directories(targetDir);
            layout.apply(logger);
        } catch (const std::exception&) {
            // The failure that stopped the game is the one reported.
        }
        // Once the inner handler has ended, the current exception is again the one from build, and
        // that is what is rethrown.
        throw;
    }
    // Answered from the names build has queued, so it cannot be asked earlier.
    converted = layout.presentInTarget();
    if (converted) {
        std::vector<fs::path> earlier;
        for (const std::string& name : layout.outputNames()) earlier.push_back(targetDir / pathOfUtf8(name));
        if (!removeEarlierConversion(game, earlier)) {
            noteAlreadyConverted(task);
            return files;
        }
        // The earlier files are gone, so from here on the game counts as new and copyManual copies
        // the manual again.
        converted = false;
    }
    // The files are written whole into the game's staging folder and put in place with its batch:
    // a run stopped half-way leaves nothing that looks converted without being complete.
    const fs::path stagedDir = stageGame(task) / targetDir.lexically_relative(outputDir);
    fs::create_directories(stagedDir);
    layout.apply(logger, stagedDir);
    // The names carry no folder, so they hold for the staging folder and the final place alike.
    return files;
}

// gameDir_ is built from game_, because the parameter game has been moved from by then. Members
// are initialised in the order of their declaration, so game_ must stay declared before gameDir_.
C64GameLayout::C64GameLayout(fs::path collectionDir, fs::path gamesDir, std::string game, fs::path targetDir,
                             Logger* logger)
    : collectionDir_(std::move(collectionDir)), game_(std::move(game)), gameDir_(std::move(gamesDir) / pathOfUtf8(game_)),
      targetDir_(std::move(targetDir)), logger_(logger) {}

GameFiles C64GameLayout::build() {
    // A second build would otherwise queue its steps after those of the first.
    steps.clear();
    if (!fs::is_directory(gameDir_)) throw ConversionError("the game folder " + utf8Of(gameDir_) + " does not exist");
    requireInsideCollection(gameDir_);

    // Files leading outside the collection are removed before counting, so they do not influence
    // which way the game is converted. Two images, one of them such a link, are handled as a
    // single disk.
    const std::vector<std::string> gameFiles = usableFiles(filesWithExtension(gameDir_, gameFileExtensions));
    if (gameFiles.empty()) {
        if (auto compilation = handleCompilationDisk()) return *compilation;
        sayWarning(formatText("  no game file found while converting game %s\n\n", game_.c_str()));
        say("            (most likely a commercial homebrew)\n\n", LogLevel::Warning);
        // Only a name for the gamelist entry: no copy or write is queued, so presentInTarget stays
        // false for such a game and it is looked at again on each run.
        return {game_ + ".notfound", {}};
    }
    if (gameFiles.size() > 1) {
        std::vector<std::string> playlists;
        for (const std::string& file : gameFiles)
            if (pathOfUtf8(file).extension() == ".m3u") playlists.push_back(file);
        // A lone playlist decides which images are taken and in what order. Otherwise the files of
        // the folder do.
        if (playlists.size() == 1) return handleM3U(gameDir_ / pathOfUtf8(playlists.front()));
        return handleMultiDisksWithoutM3U(gameFiles);
    }
    return handleSingleDisk(gameFiles.front());
}

// Names are in queue order, with message steps left out because they produce no file.
std::vector<std::string> C64GameLayout::outputNames() const {
    std::vector<std::string> names;
    for (const Step& step : steps)
        if (step.kind != Step::Kind::log) names.push_back(step.outputName);
    return names;
}

bool C64GameLayout::presentInTarget() const {
    const std::vector<std::string> names = outputNames();
    // all_of is true for an empty list, so without the first test a game that produces no file
    // would pass as converted. The test is for presence only, not content, and symlink_status
    // keeps symbolic links from counting.
    return !names.empty() && std::all_of(names.begin(), names.end(), [this](const std::string& name) {
        return fs::is_regular_file(fs::symlink_status(targetDir_ / pathOfUtf8(name)));
    });
}

void C64GameLayout::apply(Logger& logger) const { apply(logger, targetDir_); }

// Steps run strictly in queue order, so each message appears next to the copy it announces. An
// exception ends the loop and leaves the later steps undone. The folder must exist beforehand.
void C64GameLayout::apply(Logger& logger, const fs::path& folder) const {
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::log: logger.log(step.text, step.level); break;
        case Step::Kind::copy: copyKeepingTime(step.source, folder / pathOfUtf8(step.outputName)); break;
        case Step::Kind::write: writeFileText(folder / pathOfUtf8(step.outputName), step.text); break;
        }
    }
}

// The kind is not set here, so a message depends on Step starting out as Kind::log. Nothing is
// printed until apply runs.
void C64GameLayout::say(const std::string& text, LogLevel level) {
    Step step;
    step.text = text;
    step.level = level;
    steps.push_back(std::move(step));
}

// The mark goes into the text and the level is passed along as well. A further line of the same
// message goes through say, as in build, and so carries no second mark.
void C64GameLayout::sayWarning(const std::string& text) { say(Logger::marked(LogLevel::Warning, text), LogLevel::Warning); }

void C64GameLayout::sayError(const std::string& text) { say(Logger::marked(LogLevel::Error, text), LogLevel::Error); }

// Both checks run while the plan is built, so a missing image fails in build and not half-way
// through apply. Steps queued before the failure stay in the list, where copyGameDataToOutputDir
// still uses them.
void C64GameLayout::copyImage(const fs::path& source, const std::string& outputName) {
    requireInsideCollection(source);
    if (!fs::is_regular_file(source)) throw ConversionError("the image " + utf8Of(source) + " does not exist");
    Step step;
    step.kind = Step::Kind::copy;
    step.source = source;
    step.outputName = outputName;
    steps.push_back(std::move(step));
}

void C64GameLayout::writeText(const std::string& outputName, const std::string& text) {
    Step step;
    step.kind = Step::Kind::write;
    step.text = text;
    step.outputName = outputName;
    steps.push_back(std::move(step));
}

fs::path C64GameLayout::sourceInside(const fs::path& folder, const std::string& name, const fs::path& namedBy) const {
    // The name itself stays in the folder; where a symbolic link there leads is checked on copying.
    const fs::path relative = pathOfUtf8(localOSPath(name)).lexically_normal();
    // Normalising has already folded inner "..": "a/../x.d64" is now "x.d64" and passes, while
    // "a/../../x.d64" is "../x.d64" and is refused. The empty test must come first, since an empty
    // path has no first element to read.
    if (relative.empty() || relative.has_root_path() || *relative.begin() == "..")
        throw ConversionError(utf8Of(namedBy) + " names " + name + ", which lies outside " + utf8Of(folder) +
                              "; it is not followed");
    return resolveName(folder, relative.generic_string(), logger_);
}

// The lenient check: the file is skipped with a queued warning and the game goes on.
// requireInsideCollection is the strict one, which ends the game's conversion.
bool C64GameLayout::insideCollection(const fs::path& path) {
    const auto reason = outsideCollection(path, collectionDir_);
    if (!reason) return true;
    sayWarning("  " + utf8Of(path) + " is left out: " + *reason);
    return false;
}

void C64GameLayout::requireInsideCollection(const fs::path& path) const {
    if (const auto reason = outsideCollection(path, collectionDir_))
        throw ConversionError(utf8Of(path) + " is not followed: " + *reason);
}

std::vector<std::string> C64GameLayout::usableFiles(std::vector<std::string> names) {
    std::erase_if(names, [&](const std::string& name) { return !insideCollection(gameDir_ / pathOfUtf8(name)); });
    return names;
}

// Handles a folder without game files of its own whose command file names an image elsewhere in
// the collection. An absent result sends build on to its "no game file" warning.
std::optional<GameFiles> C64GameLayout::handleCompilationDisk() {
    const fs::path commandFile = resolveEntry(gameDir_, game_ + ".cmd", logger_);
    if (!fs::is_regular_file(commandFile) || !insideCollection(commandFile)) return std::nullopt;
    say("  compilation conversion");
    for (const std::string& raw : readTextLines(commandFile)) {
        const std::string line = cleanCommandLine(raw);
        if (line.empty()) continue;
        // The file may lie in another game's folder, never outside the collection; its name is
        // found whatever its letter case.
        const bool absolute = pathOfUtf8(localOSPath(line)).is_absolute();
        // An absolute path is taken as written and anything else is looked up from the game
        // folder.
        const fs::path candidate = absolute ? pathOfUtf8(localOSPath(line)) : resolveName(gameDir_, line, logger_);
        // Lines that name no existing file are passed over; the first that does ends the search,
        // either with the copy or with an error.
        if (!fs::is_regular_file(candidate)) continue;
        // An existing file given by absolute path is refused even when it lies inside the
        // collection.
        const auto outside = absolute ? std::optional<std::string>("it is an absolute path")
                                      : outsideCollection(candidate, collectionDir_);
        if (outside)
            throw ConversionError(utf8Of(commandFile) + " names " + line + ", which lies outside the collection " +
                                  utf8Of(collectionDir_) + "; it is not followed (" + *outside + ")");
        const std::string name = utf8Of(candidate.filename());
        // Named after this game and not after the file's own folder: for Quest,
        // "../Other/disk.d64" becomes "Quest.d64".
        const std::string outputName = game_ + utf8Of(candidate.extension());
        say(formatText("  Copy %s to %s\n\n", name.c_str(), outputName.c_str()));
        Step step;
        step.kind = Step::Kind::copy;
        step.source = candidate;
        step.outputName = outputName;
        steps.push_back(std::move(step));
        return GameFiles{outputName, {}};
    }
    return std::nullopt;
}

GameFiles C64GameLayout::handleM3U(const fs::path& playlist) {
    say("  m3u conversion");
    std::vector<std::string> images;
    for (const std::string& raw : readUtf8Lines(playlist)) {
        const std::string line(trimRight(raw, " \t\r\n"));
        if (!line.empty()) images.push_back(line);
    }
    return createM3u(images);
}

GameFiles C64GameLayout::handleMultiDisksWithoutM3U(std::vector<std::string> gameFiles) {
    say("  multi disks without m3u conversion");
    const auto cartridge = std::find(gameFiles.begin(), gameFiles.end(), "Game.crt");
    // Moves the cartridge to the front and keeps the order of the rest: A.d64, Game.crt, Side.d64
    // becomes Game.crt, A.d64, Side.d64.
    if (cartridge != gameFiles.end()) std::rotate(gameFiles.begin(), cartridge, cartridge + 1);
    return createM3u(gameFiles);
}

GameFiles C64GameLayout::createM3u(const std::vector<std::string>& images) {
    const std::string playlistName = game_ + ".m3u";
    const fs::path playlist = targetDir_ / pathOfUtf8(playlistName);
    say(formatText("  Create %s\n\n", utf8Of(playlist).c_str()));
    GameFiles files{playlistName, {}};
    std::string content;
    for (const std::string& entry : images) {
        // An entry may carry a launch parameter after a colon. For Quest, "Disk 1.d64:RUN" copies
        // the image as "Quest (Disk 1).d64" and writes the line "Quest (Disk 1).d64:RUN".
        const std::vector<std::string> parts = split(entry, ':');
        const std::string& image = parts[0];
        const fs::path source = sourceInside(gameDir_, image, playlist);
        // Built from the resolved path, not from the spelling in the playlist, and without any
        // subfolder.
        const std::string outputName = game_ + " (" + utf8Of(source.stem()) + ")" + utf8Of(source.extension());
        say(formatText("  Copy %s to %s\n\n", image.c_str(), outputName.c_str()));
        copyImage(source, outputName);
        content += outputName;
        if (parts.size() > 1) content += ":" + parts[1];
        content += '\n';
        // The images get hidden entries, so the playlist is the game's one visible entry.
        files.hiddenFiles.push_back(outputName);
    }
    // Queued after the images, so the playlist is written only when all copies have succeeded.
    writeText(playlistName, content);
    return files;
}

GameFiles C64GameLayout::handleSingleDisk(const std::string& gameFile) {
    static constexpr std::array<std::string_view, 1> commandExtension = {".cmd"};
    // Filtered like the game files, so a command file that leads outside the collection counts as
    // absent and the image is copied without a parameter.
    const std::vector<std::string> commandFiles = usableFiles(filesWithExtension(gameDir_, commandExtension));
    if (!commandFiles.empty()) return handleSingleDiskWithCmd(gameFile, commandFiles);
    return handleSingleDiskWithoutCmd(gameFile);
}

GameFiles C64GameLayout::handleSingleDiskWithCmd(const std::string& gameFile,
                                                 const std::vector<std::string>& commandFiles) {
    if (commandFiles.size() > 1) sayError("  more than one cmd found\n\n");
    // The first in name order is used; further command files are reported but do not stop the
    // game.
    const fs::path commandFile = gameDir_ / pathOfUtf8(commandFiles.front());
    std::vector<std::string> lines;
    for (const std::string& raw : readUtf8Lines(commandFile)) {
        std::string line = cleanCommandLine(raw);
        if (!trim(line, whiteSpace).empty()) lines.push_back(std::move(line));
    }
    // A command file with nothing but blank lines fails the game, unlike a missing one, which
    // leads to a plain copy.
    if (lines.empty()) throw ConversionError("the command file " + utf8Of(commandFile) + " holds no line");
    if (lines.size() > 1) sayError("  more than one line found in cmd\n\n");

    const std::vector<std::string> parts = split(lines.front(), ':');
    // No colon means no launch parameter, so no playlist is needed.
    if (parts.size() == 1) return handleSingleDiskWithoutCmd(gameFile);
    // The line names the image whatever the letter case, as DOS and the emulator find it.
    if (!sameNameIgnoringCase(trim(parts[0], whiteSpace), gameFile) || parts.size() > 2)
        sayError("  more than one or no parameter found in cmd\n\n");
    const std::string& parameter = parts[1];

    say("  single disk conversion with cmd\n\n");
    const std::string playlistName = game_ + ".m3u";
    const fs::path playlist = targetDir_ / pathOfUtf8(playlistName);
    say(formatText("  Create %s with launch parameter: %s\n\n", utf8Of(playlist).c_str(), parameter.c_str()));
    const std::string outputName = game_ + utf8Of(pathOfUtf8(gameFile).extension());
    say(formatText("  copy %s to %s\n\n", gameFile.c_str(), outputName.c_str()));
    copyImage(gameDir_ / pathOfUtf8(gameFile), outputName);
    // The playlist refers to the image by its new name: "disk.d64:RUN" in the command file of
    // Quest yields "Quest.m3u" with the line "Quest.d64:RUN".
    writeText(playlistName, outputName + ":" + parameter + "\n");
    return {playlistName, {outputName}};
}

// The image itself is the main file here, with no playlist and nothing hidden. Its extension keeps
// its letter case: "disk.D64" of Quest becomes "Quest.D64".
GameFiles C64GameLayout::handleSingleDiskWithoutCmd(const std::string& gameFile) {
    say("  single disk conversion without cmd\n\n");
    const std::string outputName = game_ + utf8Of(pathOfUtf8(gameFile).extension());
    say(formatText("  copy %s to %s\n\n", gameFile.c_str(), outputName.c_str()));
    copyImage(gameDir_ / pathOfUtf8(gameFile), outputName);
    return {outputName, {}};
}

} // namespace zub
