/*
 * Unpacks ScummVM games into output folders and gives each folder an empty key file named after
 * the identifier found in the game's command file. The free functions hold the rules for reading
 * command lines and naming folders, and they work on text lines or on the archive's listing, so a
 * problem can be found before anything is unpacked. The converter applies the same rules to the
 * unpacked files: it unpacks, moves the folders into place, writes the key files, then adds the
 * gamelist entries. The variants_ map links the moving step to the key file step and holds the
 * names of one game at a time.
 */
#include "converters/scummvmconverter.h"

#include "base/utf8path.h"
#include "converters/plan.h"
#include "run/gamearchive.h"
#include "base/errors.h"
#include "base/fileops.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

// A line counts as a ScummVM command only when it begins with exactly this text, quotes included;
// scummvmIdentifier skips the others.
constexpr std::string_view scummvmCommand = "\".\\scmvm\\scummvm.exe\"";

// An identifier names a file inside the game folder, so it must be a plain name.
bool isPlainName(const std::string& name) {
    // The name is joined to a folder path, so a separator or a dot name would lead out of that
    // folder or name the folder itself.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

// Splits the line into words first and looks for the option afterwards, so a quoted path with
// blanks stays whole: -p "games\Loom CD" gives games\Loom CD.
std::optional<std::string> scummvmGamePath(std::string_view commandLine) {
    // The line's words, double quotes joining blanks into a word and then dropped.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even when nothing stands between the quotes, so "" counts as
            // an empty word instead of vanishing.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) words.push_back(std::move(word));
            // The word was moved from or is still empty; clearing it gives it a known value before
            // the next characters are added.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    // Word 0 is the program itself, so the search starts after it.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The separate form is tested before the joined one: a bare -p also starts with "-p" and
        // would give an empty path there instead of the next word.
        if ((w == "-p" || w == "--path") && i + 1 < words.size()) return words[i + 1];
        if (w.starts_with("--path=")) return w.substr(7);
        if (w.starts_with("-p") && !w.starts_with("--")) return w.substr(2);
    }
    return std::nullopt;
}

namespace {

// The last folder a game path names.
std::string lastPiece(std::string_view path) {
    const std::string_view trimmed = trimRight(path, "\\/");
    const size_t separator = trimmed.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? trimmed : trimmed.substr(separator + 1));
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return asciiLower(text).find(asciiLower(part)) != std::string::npos;
}

} // namespace

std::optional<std::string> scummvmIdentifier(const std::vector<std::string>& commandLines, const std::string& game,
                                             const std::string& variant) {
    const auto identifierOf = [](const std::string& line) {
        // Blanks at the end are cut before the last one is looked for, since a trailing blank
        // would otherwise make the identifier empty.
        const std::string_view text = trimRight(line, " \t\r\n");
        const size_t blank = text.find_last_of(" \t");
        return std::string(blank == std::string_view::npos ? text : text.substr(blank + 1));
    };
    // First a line naming the variant as it is spelled, then one naming it in another letter case.
    for (const bool exactCase : {true, false}) {
        for (const std::string& line : commandLines) {
            if (!line.starts_with(scummvmCommand)) continue;
            // A variant equal to the game stands for a game without variants: the first ScummVM
            // line is taken whatever path it gives.
            if (variant == game) return identifierOf(line);
            // When the line gives a path, its last folder alone decides, and it must match in
            // full. A variant CD is thus not found in a path ending in Loom CD, though a plain
            // search of the text would find it there.
            const std::optional<std::string> path = scummvmGamePath(line);
            const bool names = path ? (exactCase ? lastPiece(*path) == variant
                                                 : sameNameIgnoringCase(lastPiece(*path), variant))
                                    : (exactCase ? line.find(variant) != std::string::npos
                                                 : containsIgnoringCase(line, variant));
            if (names) return identifierOf(line);
        }
        // For a game without variants the first pass already took any ScummVM line, so a second
        // pass could find nothing new.
        if (variant == game) break;
    }
    return std::nullopt;
}

std::string scummvmVariantFolder(const std::string& game, const std::string& variant) {
    return game + " (" + variant + ")";
}

namespace {

// The variants of a game, read from the entries of its folder in the archive: the folders it holds
// when it holds folders only; absent when the game's folder is the game itself (or is empty).
std::optional<std::vector<std::string>> archiveVariants(const std::vector<ArchiveGameEntry>& entries) {
    // all_of is true for an empty list, so emptiness is tested apart; otherwise an empty game
    // folder would pass as a game with no variants in its list.
    const bool onlyFolders = !entries.empty() && std::all_of(entries.begin(), entries.end(),
                                                             [](const ArchiveGameEntry& entry) { return entry.folder; });
    if (!onlyFolders) return std::nullopt;
    std::vector<std::string> variants;
    for (const ArchiveGameEntry& entry : entries) variants.push_back(entry.name);
    return variants;
}

} // namespace

std::vector<std::string> scummvmOutputFolders(const fs::path& archive, const std::string& game) {
    const std::vector<ArchiveGameEntry> entries = archiveGameFolder(archive, game);
    // This test has to come before archiveVariants, which is absent for an empty list too and
    // would make the game's own folder the answer.
    if (entries.empty()) return {};
    const std::optional<std::vector<std::string>> variants = archiveVariants(entries);
    if (!variants) return {game};
    std::vector<std::string> folders;
    for (const std::string& variant : *variants) folders.push_back(scummvmVariantFolder(game, variant));
    return folders;
}

namespace {

// scummvmKeyProblem and generatescummvmfiles both use this text, so the check beforehand and the
// failure during the run read alike.
std::string missingCommandFile(const fs::path& commandFile) {
    return "the ScummVM command file " + utf8Of(commandFile) + " does not exist";
}

std::string keyNotPlain(const std::string& identifier, const fs::path& commandFile) {
    return "the scummvm key " + identifier + " of " + utf8Of(commandFile) +
           " is not a plain file name, so no key file can be written";
}

} // namespace

std::optional<std::string> scummvmKeyProblem(const fs::path& commandFile, const fs::path& archive,
                                             const std::string& game) {
    if (!fs::is_regular_file(commandFile)) return missingCommandFile(commandFile);
    const std::vector<std::string> lines = readTextLines(commandFile);
    // A game without variants is passed as its own variant, which makes scummvmIdentifier take the
    // first ScummVM line, as generatescummvmfiles does for such a game.
    const std::vector<std::string> variants =
        archiveVariants(archiveGameFolder(archive, game)).value_or(std::vector<std::string>{game});
    // The first bad key ends the search. A variant without a key is passed over, because the
    // conversion merely logs that case.
    for (const std::string& variant : variants)
        if (const std::optional<std::string> identifier = scummvmIdentifier(lines, game, variant);
            identifier && !isPlainName(*identifier))
            return keyNotPlain(*identifier, commandFile);
    return std::nullopt;
}

ScummVMConverter::ScummVMConverter(ConversionRequest request) : Converter(std::move(request)) {}

std::vector<GameWork> ScummVMConverter::plannedWork() const { return zub::plannedWork(request_); }

void ScummVMConverter::convertGame(GameTask& task, Gamelist& gamelist, int total) {
    const std::optional<std::string>& game = task.game;
    const int counter = task.position;
    const std::string genre = startGame(game, game ? toLowerText(*game) : std::string(), total, counter);

    const auto [shortName, folders] = copyGameDataToOutputDir(task, *game, genre);
    reportStep(task, RunStep::pictures);
    task.during = "writing the gamelist entries, picture and manual";
    // The folders come from a fresh conversion or from an earlier one, so a game left as it is
    // gets its gamelist entries as well, one call for each folder.
    for (const std::string& folder : folders)
        metadataHandler.processGame(shortName, gamelist, genre, outputDir, request_.useLongFolderNames,
                                    request_.useGenreSubFolders, target, collectionVersion, false, folder,
                                    std::nullopt);
    logger.log("");
}

std::pair<std::string, std::vector<std::string>> ScummVMConverter::copyGameDataToOutputDir(GameTask& task, const std::string& game,
                                                                                          const std::string& genre) {
    const fs::path targetDir = getLocalParentOutputDir(genre);
    // A game whose folders are all there was converted by an earlier run: it is left as it is.
    if (const auto folders = convertedFolders(game, targetDir)) {
        std::vector<fs::path> earlier;
        for (const std::string& folder : *folders) earlier.push_back(targetDir / pathOfUtf8(folder));
        // When removeEarlierConversion returns false the earlier folders stand and the method ends
        // here; when it returns true the game is unpacked again below.
        if (!removeEarlierConversion(game, earlier)) {
            noteAlreadyConverted(task);
            return {game, *folders};
        }
    }
    reportStep(task, RunStep::unpacking);
    task.during = "unpacking the game " + game + " into " + utf8Of(targetDir);
    fs::create_directories(targetDir);
    gameJournal_.begin(game, {});
    // Stays in scope to the end of the method, as the entries collected below are paths inside its
    // game folder and are moved out of it later.
    const StagedGameArchive unpacked(collectionGamesDir, collectionGamesConfDir, game, targetDir, logger,
                                     gameJournal_, task.stop);

    std::vector<fs::path> entries;
    // This must follow the same rule as archiveVariants, since convertedFolders foretells the
    // folder names from the archive. If the two differed, a later run would look for folders that
    // this one does not make.
    bool onlyFolders = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked.gameFolder())) {
        entries.push_back(entry.path());
        if (!entry.is_directory()) onlyFolders = false;
    }
    // An empty game would silently give nothing to play.
    if (entries.empty())
        throw ConversionError("the archive " + utf8Of(unpacked.archive()) + " holds an empty folder " + game);
    // A directory is listed in no set order; sorting keeps the folders, and so the gamelist
    // entries, in the same order from run to run.
    std::sort(entries.begin(), entries.end());

    reportStep(task, RunStep::copying);
    task.during = "moving the game folders of " + utf8Of(unpacked.archive()) + " into " + utf8Of(targetDir);
    std::vector<std::string> folders;
    const auto refuseOwnName = [&](const std::string& folder) {
        if (isOwnOutputName(folder))
            throw ConversionError("the archive " + utf8Of(unpacked.archive()) + " holds a game folder named " +
                                  folder + ", a name the conversion keeps for its own files");
    };
    // Names left from the previous game must not reach the key file step of this one.
    variants_.clear();
    if (onlyFolders) {
        // Each variant becomes a game folder of its own, named after the game and the variant.
        for (const fs::path& variant : entries) {
            const std::string folder = scummvmVariantFolder(game, utf8Of(variant.filename()));
            // The name is refused before the journal and the disk see it, so a folder under a
            // reserved name is neither recorded nor written.
            refuseOwnName(folder);
            // The journal learns of the folder before the move, so a move that stops halfway has
            // already been recorded.
            gameJournal_.add(targetDir / pathOfUtf8(folder));
            moveMerging(variant, targetDir / pathOfUtf8(folder));
            folders.push_back(folder);
            // The command lines know the variant by its own name: for the folder "loom (CD)" the
            // search needs "CD", which is kept here.
            variants_[folder] = utf8Of(variant.filename());
        }
    } else {
        refuseOwnName(game);
        gameJournal_.add(targetDir / pathOfUtf8(game));
        moveMerging(unpacked.gameFolder(), targetDir / pathOfUtf8(game));
        folders.push_back(game);
    }
    // Key files come after all the moves, because each is written into a folder already in place
    // and may replace one the game brought.
    for (const std::string& folder : folders) generatescummvmfiles(task, game, folder, targetDir);
    return {game, folders};
}

std::optional<std::vector<std::string>> ScummVMConverter::convertedFolders(const std::string& game,
                                                                         const fs::path& targetDir) const {
    try {
        const std::optional<GameArchive> found = findGameArchive(collectionGamesDir, collectionGamesConfDir, game);
        if (!found || !fs::is_regular_file(found->path)) return std::nullopt;
        const fs::path& archive = found->path;
        std::vector<std::string> folders = scummvmOutputFolders(archive, game);
        if (folders.empty()) return std::nullopt;
        // One missing folder makes the whole game count as unconverted: with "loom (CD)" there and
        // "loom (Floppy)" gone, both are made again. A symbolic link to a folder does not count as
        // the folder.
        for (const std::string& folder : folders)
            if (!fs::is_directory(fs::symlink_status(targetDir / pathOfUtf8(folder)))) return std::nullopt;
        return folders;
    } catch (const std::exception&) {
        // An archive that cannot be read is reported by the conversion itself.
        return std::nullopt;
    }
}

void ScummVMConverter::generatescummvmfiles(GameTask& task, const std::string& game, const std::string& folder,
                                            const fs::path& targetDir) {
    const fs::path commandFile = resolveEntry(collectionGamesConfDir / pathOfUtf8(game), game + ".bat", &logger);
    task.during = "reading the ScummVM command file " + utf8Of(commandFile);
    if (!fs::is_regular_file(commandFile))
        throw ConversionError(missingCommandFile(commandFile));
    // Without variants the map is empty and the folder is the game's own name, which selects the
    // first ScummVM line.
    const auto variant = variants_.find(folder);
    const std::optional<std::string> identifier =
        scummvmIdentifier(readTextLines(commandFile), game, variant == variants_.end() ? folder : variant->second);
    // A folder without a key keeps its files and the game goes on, unlike the cases below, which
    // fail the game.
    if (!identifier) {
        logger.error("  no scummvm key found for " + folder);
        return;
    }
    // A key file that cannot be written leaves the folder unlaunchable: the game fails.
    if (!isPlainName(*identifier))
        throw ConversionError(keyNotPlain(*identifier, commandFile) + " in " + utf8Of(targetDir / pathOfUtf8(folder)));
    // A key file the game brings in another letter case is the one written, never a second one.
    const fs::path keyFile = resolveEntry(targetDir / pathOfUtf8(folder), *identifier + ".scummvm", &logger);
    // A folder with the key file's name, for example, would stop the file from being opened, so it
    // gets a message of its own.
    if (fs::exists(keyFile) && !fs::is_regular_file(keyFile))
        throw ConversionError("cannot write the key file " + utf8Of(keyFile) + ": something else has that name");
    logger.log("  Create key file " + utf8Of(keyFile));
    std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
    // Closing before the test lets one check cover a failed open as well as an error that shows
    // only on closing. Opening with trunc has already emptied a key file the game brought.
    out.close();
    if (!out) throw ConversionError("cannot write the key file " + utf8Of(keyFile));
}

} // namespace zub
