/*
 * Rewrites the mount, imgmount and boot lines of a game for the target and renames the images they
 * name to short names, so that line and disk agree. A line is split around its drive token; each
 * path then loses its collection folders, takes the letter case found on disk, is checked to lie
 * inside the output folder and, for most images, goes through dosRename. For a cue sheet the FILE
 * lines inside it are rewritten as well. The game's files must already be in the output folder,
 * and since handling a line may rename them, the order of lines matters.
 */
#include "dosbox/commandhandler.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

// A token has to equal an entry entirely, after lower-casing: "D" is a drive, "d:" is not. "c" is
// absent, so a line naming no other drive is refused by pathListInCommandLine.
const std::vector<std::string> imgmountDriveTokens = {"a", "b", "c", "d", "e", "f", "g",
                                                      "h", "i", "j", "k", "y", "0", "2"};
// Everything from the first of these on is copied as written, so an option that follows, such as
// "-fs iso" after "-t cdrom", needs no entry of its own.
const std::vector<std::string> imgmountEndTokens = {"-t", "-size"};
const std::vector<std::string> mountDriveTokens = {"a", "b", "d", "e", "f", "g", "h", "i", "j", "k", "t"};
const std::vector<std::string> mountEndTokens = {"-t"};

// The comparison minds letter case; callers pass text that is already lower-cased.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Removes quotes wherever they stand, not just an outer pair, so a path put together from several
// tokens comes out clean as well.
std::string withoutQuotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Joins the half-open range [from, to). An end past the last token is cut off there, and a start
// past it gives an empty string, which happens for a command without options.
std::string joinRange(const std::vector<std::string>& tokens, size_t from, size_t to) {
    std::string result;
    for (size_t i = from; i < to && i < tokens.size(); ++i) {
        if (i > from) result += ' ';
        result += tokens[i];
    }
    return result;
}

// Base name and extension of a file name: the extension starts at the last dot of the name
// (a leading dot does not count).
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    // "disc.v1.cue" gives "disc.v1" and ".cue": the extension keeps its dot, so both parts put
    // together are the name again.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// Cuts at backslashes alone; a path written with "/" comes back whole.
std::string lastPiece(const std::string& dosPath) {
    const size_t slash = dosPath.rfind('\\');
    return slash == std::string::npos ? dosPath : dosPath.substr(slash + 1);
}

// Renames a file, never over another one; a failure (a missing file, ...) names the file and the reason.
void renameUnlessTaken(const fs::path& from, const fs::path& to) {
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name. A name that leads to the same file is let through, which a change of letter case needs
    // where the file system ignores case.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec)) && !fs::equivalent(from, to, ec))
        throw ConversionError("cannot rename " + utf8Of(from) + " to " + utf8Of(to.filename()) +
                              ": that name is taken by another file");
    fs::rename(from, to, ec);
    if (ec) throw ConversionError("cannot rename " + utf8Of(from) + " to " + utf8Of(to.filename()) + ": " + ec.message());
}

// Whether something is at the path; a path the system cannot look at (a name too long, ...) counts as missing.
bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// A DOS path relative to `base` (pieces separated by '\' or '/'), with each name that stands for an
// entry on disk written as that entry is named, found whatever the letter case. Separators, "." and
// ".." stay as written; so do pieces that match nothing.
std::string onDiskText(const fs::path& base, const std::string& text, Logger* logger = nullptr) {
    // Normalising folds "." and "..", so the path may have fewer pieces than the text. That is why
    // the walk below starts from the end, where both agree.
    const fs::path written = (base / pathOfUtf8(localOSPath(text))).lexically_normal();
    const fs::path resolved = resolvePath(base, written, logger);
    if (resolved == written) return text;
    // A path ending in a separator yields an empty last piece; it is dropped so that the last
    // piece is a real name.
    const auto pieces = [](const fs::path& path) {
        std::vector<std::string> result;
        for (const fs::path& piece : path) result.push_back(utf8Of(piece));
        while (!result.empty() && result.back().empty()) result.pop_back();
        return result;
    };
    const std::vector<std::string> before = pieces(written);
    const std::vector<std::string> after = pieces(resolved);
    // With different counts the pieces cannot be paired, so the text stays as written.
    if (before.size() != after.size()) return text;
    // Walk the text from its end: its last names are the last pieces of the path, up to a "..".
    std::string result = text;
    // For ".\CD\Game.cue" with "cd/game.cue" on disk, the walk replaces "Game.cue", then "CD",
    // skips "." and ends with ".\cd\game.cue".
    size_t piece = before.size();
    size_t end = result.size();
    while (end > 0 && piece > 0) {
        // `end` is exclusive. When the character before it is a separator, as in a trailing or
        // doubled one, the name is empty and no piece is used up.
        size_t start = result.find_last_of("\\/", end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string name = result.substr(start, end - start);
        // Moved before the replacement: the text changes only to the right of the new end, so a
        // name of another length does not shift what is still to be read.
        end = start == 0 ? 0 : start - 1;
        if (name.empty() || name == ".") continue;
        // A ".." cancels a folder that stands in the text but not in the normalised path, so from
        // there on names and pieces no longer match. In "a\..\CD\x" the names "x" and "CD" are
        // corrected, and "a" stays.
        if (name == ".." || before[--piece] != name) break;
        result.replace(start, name.size(), after[piece]);
    }
    return result;
}

size_t countQuotes(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '"')); }

} // namespace

// The context and its logger are kept by reference and must outlive this object. The output folder
// is asked for once, here.
CommandHandler::CommandHandler(const GameContext& context_)
    : context(context_), outputDir(context_.getLocalGameOutputDir()), logger(context_.logger) {}

// The prefixes must be given in lower case. They are compared as text, not as words: with the
// prefix "cls" a line "cls>nul" is refused too.
bool CommandHandler::useLine(std::string_view line, const std::vector<std::string>& prefixes) {
    const std::string text = asciiLower(trim(line, whiteSpace));
    for (const std::string& prefix : prefixes)
        if (text.starts_with(prefix)) return false;
    return true;
}

// For `imgmount d ".\cd\a.cue" -t cdrom` the drive is at 1, the end at 3, and the one path is
// token 2. Quotes mean nothing here: a quoted path with blanks is spread over several tokens, and
// the callers put it together again.
CommandLineParts CommandHandler::pathListInCommandLine(std::string_view line,
                                                       const std::vector<std::string>& driveTokens,
                                                       const std::vector<std::string>& endTokens) {
    CommandLineParts parts;
    parts.tokens = split(line, ' ');
    std::optional<size_t> drive;
    std::optional<size_t> end;
    for (size_t i = 0; i < parts.tokens.size(); ++i) {
        const std::string lower = asciiLower(parts.tokens[i]);
        // The first match counts, so a single letter standing later as a word of a path is not
        // mistaken for the drive.
        if (!drive && contains(driveTokens, lower)) drive = i;
        if (!end && contains(endTokens, lower)) end = i;
    }
    if (!drive) throw ConversionError("no drive letter in the command \"" + std::string(line) + "\"");
    parts.drivePosition = *drive;
    parts.drive = asciiLower(parts.tokens[*drive]);
    // Without an end token the paths run to the last token.
    parts.endPosition = end.value_or(parts.tokens.size());
    for (size_t i = parts.drivePosition + 1; i < parts.endPosition; ++i) parts.paths.push_back(parts.tokens[i]);
    return parts;
}

// Takes the collection's games folder off the front of a path. With the token "zubdos",
// ".\ZubDOS\Blood\cd\x.cue" becomes ".\Blood\cd\x.cue", or ".\cd\x.cue" for a batch file of the
// game itself, where the game's folder goes too. A path without that folder comes back with just
// its outer blanks and line break removed.
std::string CommandHandler::reducePathZubPart(std::string_view pathIn, bool gameInternalBatFile) const {
    const std::string path(trimRight(trimLeft(pathIn, " "), "\r\n"));
    const std::string token = asciiLower(getCollectionGamesDirToken(context.collectionVersion));
    const std::string lower = asciiLower(path);
    if (lower.starts_with(".\\" + token) || lower.starts_with("\\" + token) || lower.starts_with(token)) {
        std::vector<std::string> pieces = split(path, '\\');
        if (!pieces.empty() && (pieces.front() == "." || pieces.front().empty())) pieces.erase(pieces.begin());
        // The prefix test above also admits a folder whose name merely begins with the token. Here
        // the whole first piece must match, and something must follow it.
        if (pieces.size() > 1 && asciiLower(pieces.front()) == token) {
            size_t from = 1;
            if (gameInternalBatFile) ++from;
            std::vector<std::string> rest(pieces.begin() + static_cast<std::ptrdiff_t>(std::min(from, pieces.size())),
                                          pieces.end());
            return ".\\" + join(rest, "\\");
        }
    }
    return path;
}

// Also takes out the game's own folder: for the game Blood, ".\Blood\cd\x.cue" becomes
// ".\cd\x.cue". The first match alone is removed, so a deeper folder of the same name survives.
// The position comes from the lower-cased copy, which must therefore be as long as the path.
std::string CommandHandler::reducePath(std::string_view pathIn, bool gameInternalBatFile) const {
    std::string path = reducePathZubPart(pathIn, gameInternalBatFile);
    const std::string lower = asciiLower(path);
    const std::string game = asciiLower(context.game);
    size_t at = lower.find("\\" + game + "\\");
    if (at != std::string::npos) {
        path.erase(at, 1 + game.size());
        return path;
    }
    // The name glued to the front of a piece ("\BloodCD1.cue" of the game Blood) is dropped only
    // when that gives a path of the game and the path as written names nothing.
    at = lower.find("\\" + game);
    if (at == std::string::npos || context.game == "Carmaged") return path;
    std::string without = path;
    without.erase(at, 1 + game.size());
    // This also serves a path that ends with the game's folder: ".\Blood" becomes ".", the output
    // folder itself, unless the game holds a folder "Blood". Both tests look at the disk, so
    // earlier renames can change the answer.
    if (existsAt(gamePath(onDisk(without))) && !existsAt(gamePath(onDisk(path)))) return without;
    return path;
}

// Blanks and square brackets go first, then the length is cut. "red alert aftermath cd4" with CD
// number 4 becomes "redal4"; without a number it becomes "redaler". A base of up to eight
// characters stays as it is, even when a number is given.
std::string CommandHandler::dosRename(const fs::path& folder, const std::string& currentName,
                                      const std::string& wantedBase, const std::string& extension,
                                      std::optional<int> cdNumber) {
    std::string base = wantedBase;
    base.erase(std::remove_if(base.begin(), base.end(), [](char c) { return c == ' ' || c == '[' || c == ']'; }),
               base.end());
    if (characterCount(base) > 8)
        base = cdNumber ? characterPrefix(base, 5) + std::to_string(*cdNumber) : characterPrefix(base, 7);
    // Without a CD number, a name held by another file gets one alternative: "redaler" becomes
    // "redale1". If that is taken too, the check below throws. With a number no alternative is
    // tried. The comparison with the current name keeps a file from evading itself.
    if (!cdNumber && existsAt(folder / pathOfUtf8(base + extension)) && base + extension != toLowerText(currentName))
        base = characterPrefix(base, 6) + "1";
    // The current name may contain subfolders, as cleanCue passes it, while both new names lie
    // directly in `folder`: such a file is moved up as well as renamed.
    const fs::path current = folder / pathOfUtf8(localOSPath(currentName));
    // The rename takes two steps because a file system that ignores case may treat "GAME.CUE" to
    // "game.cue" as no change. By way of "game1.cue" the new letter case is stored.
    const fs::path intermediate = folder / pathOfUtf8(base + "1" + extension);
    const fs::path target = folder / pathOfUtf8(base + extension);
    // A taken name fails before the first step, so the file keeps its name.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)) && !fs::equivalent(current, target, ec))
        throw ConversionError("cannot rename " + utf8Of(current) + " to " + utf8Of(target.filename()) +
                              ": that name is taken by another file");
    renameUnlessTaken(current, intermediate);
    renameUnlessTaken(intermediate, target);
    return base;
}

// ".." is folded by text alone and may climb out of the output folder, and an absolute path
// replaces that folder altogether. The result therefore goes through requireInsideGame before a
// file is renamed or a folder mounted.
fs::path CommandHandler::gamePath(std::string_view dosPath) const {
    return (outputDir / pathOfUtf8(localOSPath(dosPath))).lexically_normal();
}

std::string CommandHandler::onDisk(const std::string& dosPath) const {
    return onDiskText(outputDir, dosPath, &logger);
}

bool CommandHandler::insideGame(const fs::path& path) const {
    std::error_code rootError;
    std::error_code targetError;
    // weakly_canonical resolves links in the part of a path that exists and takes the rest as
    // text, so a missing file can be judged too.
    fs::path root = fs::weakly_canonical(outputDir, rootError);
    fs::path target = fs::weakly_canonical(path, targetError);
    if (rootError || targetError) {
        // A path the system cannot look at (a name too long, ...) leads nowhere through links: its
        // text alone says where it points.
        root = outputDir.lexically_normal();
        target = path.lexically_normal();
    }
    // Comparing piece by piece, not as text, keeps a neighbour such as "out/game2" from passing
    // for a part of "out/game".
    const auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    // A root written with a trailing separator has an empty last piece, which has no counterpart
    // in the target and counts as matched.
    const bool inside = rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
    if (inside && (targetAt == target.end() || *targetAt != "..")) return true;
    logger.error("      path " + utf8Of(path) + " is outside the game folder, not followed");
    return false;
}

void CommandHandler::requireInsideGame(const fs::path& path, std::string_view what) const {
    if (!insideGame(path))
        throw ConversionError(std::string(what) + " " + utf8Of(path) + " is outside the game folder " +
                              utf8Of(outputDir) + ": it is not followed");
}

// Answers the path to write into the line. ".\cd\Red Alert Aftermath CD4.cue" as first of several
// images is renamed and comes back as ".\cd\redal1.cue". A folder keeps its name; a missing image
// is logged and its path returned as written, so the game goes on.
std::string CommandHandler::cleanCDname(const std::string& written, std::optional<int> cdNumber, bool) {
    const std::string path = onDisk(written);
    const fs::path full = gamePath(path);
    requireInsideGame(full, "the image");
    std::error_code ec;
    if (fs::is_directory(full, ec)) return path;
    if (!existsAt(full)) {
        logger.error("      path " + utf8Of(full) + " doesn't exist");
        return written;
    }
    const fs::path folder = full.parent_path();
    const std::string fileName = lastPiece(path);
    const auto [stem, ext] = splitExtension(fileName);
    // Kept from before the rename, because the companion files still carry the old name when they
    // are looked for.
    const std::string oldBase = toLowerText(stem);
    const std::string extension = toLowerText(ext);
    const std::string newBase = dosRename(folder, fileName, oldBase, extension, cdNumber);
    logger.log("      renamed " + fileName + " to " + newBase + extension);
    // Must follow the rename: cleanCue opens the sheet under its new name.
    if (extension == ".cue") cleanCue(folder, newBase, cdNumber);

    // Companion files of the same image keep their names in step with it.
    std::vector<fs::path> companions;
    // The companions are gathered first and renamed afterwards, since a directory that changes
    // during the listing may show an entry twice or not at all.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        if (!entry->is_regular_file(ec)) continue;
        const auto [companionStem, companionExt] = splitExtension(utf8Of(entry->path().filename()));
        const std::string lowerExt = toLowerText(companionExt);
        if (toLowerText(companionStem) == oldBase && (lowerExt == ".ccd" || lowerExt == ".sub"))
            companions.push_back(entry->path());
    }
    if (ec) throw ConversionError("cannot list " + utf8Of(folder) + ": " + ec.message());
    std::sort(companions.begin(), companions.end()); // listing order varies between file systems
    for (const fs::path& companion : companions) {
        const std::string name = utf8Of(companion.filename());
        const std::string lowerExt = toLowerText(splitExtension(name).second);
        // The image's new base is already short, so while the name is free a companion gets just
        // that base: "redal1.ccd" beside "redal1.img".
        const std::string base = dosRename(folder, name, newBase, lowerExt, cdNumber);
        logger.log("      renamed " + name + " to " + base + lowerExt);
    }
    const size_t slash = path.rfind('\\');
    const std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash);
    return folderPart + "\\" + newBase + extension;
}

// Writes a corrected copy and puts it in the place of the sheet. The first FILE entry is renamed
// like an image, later entries in subfolders are moved beside the sheet under their own names, and
// the others merely take their spelling on disk.
void CommandHandler::cleanCue(const fs::path& folder, const std::string& base, std::optional<int> cdNumber) {
    const fs::path cue = folder / pathOfUtf8(base + ".cue");
    const fs::path fixed = folder / pathOfUtf8(base + "-fix.cue");
    requireLaunchFileSize(cue, "the cue sheet");
    const std::vector<std::string> lines = readTextLines(cue);
    std::ofstream out(fixed, std::ios::binary | std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + utf8Of(fixed));
    // A failure before the copy is complete leaves the folder without it.
    struct DropCopy {
        const fs::path& file;
        bool keep = false;
        // Runs on a throw as well, so a half-written copy does not stay behind unless `keep` was
        // set.
        ~DropCopy() {
            std::error_code ec;
            if (!keep) fs::remove(file, ec);
        }
    } dropCopy{fixed};
    bool firstFile = true;
    for (std::string line : lines) {
        if (line.starts_with("FILE")) {
            // Split at the quotes, `FILE "Game Disc.bin" BINARY` has the name as piece 1. A line
            // with no quoted name has fewer than three pieces and is copied unchanged.
            std::vector<std::string> pieces = split(line, '"');
            if (pieces.size() >= 3) {
                // The sheet may name its files in any letter case; from here on it names them as they are.
                const std::string written = pieces[1];
                // Names in a sheet are relative to the sheet's folder, not to the game's output
                // folder.
                const std::string name = onDiskText(folder, written, &logger);
                if (firstFile) {
                    firstFile = false;
                    const fs::path data = (folder / pathOfUtf8(localOSPath(name))).lexically_normal();
                    // dosRename does not look at where a file lies, so the check has to come
                    // before it.
                    if (!insideGame(data))
                        throw ConversionError("the cue sheet " + utf8Of(cue) + " names " + written +
                                              " outside the game folder");
                    const auto [stem, ext] = splitExtension(lastPiece(name));
                    const std::string extension = toLowerText(ext);
                    const std::string newBase = dosRename(folder, name, toLowerText(stem), extension, cdNumber);
                    logger.log("      renamed " + name + " to " + newBase + extension);
                    // The folder part is left out on purpose of the move: dosRename has put the
                    // file directly beside the sheet.
                    pieces[1] = newBase + extension;
                    line = join(pieces, "\"");
                    logger.log("      convert cue content -> " + std::string(trimRight(line, " \r\n")));
                } else if (name.find('\\') != std::string::npos) {
                    const size_t slash = name.rfind('\\');
                    const std::string subfolder = name.substr(0, slash);
                    const std::string file = name.substr(slash + 1);
                    const fs::path from = (folder / pathOfUtf8(localOSPath(name))).lexically_normal();
                    const fs::path to = folder / pathOfUtf8(file);
                    if (!insideGame(from))
                        throw ConversionError("the cue sheet " + utf8Of(cue) + " names " + written +
                                              " outside the game folder");
                    // The file keeps its name, so two tracks of the same name from different
                    // subfolders cannot both be moved; the second one throws.
                    renameUnlessTaken(from, to);
                    logger.log("      move music " + file + " from " + subfolder + " to . -> ");
                    pieces[1] = file;
                    line = join(pieces, "\"");
                    logger.log("      convert cue content -> " + std::string(trimRight(line, " \r\n")));
                } else if (name != written) {
                    pieces[1] = name;
                    line = join(pieces, "\"");
                    logger.log("      convert cue content -> " + std::string(trimRight(line, " \r\n")));
                }
            }
        }
        out << line;
    }
    // Buffered text may reach the disk only on closing, so the stream is tested after it.
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(fixed));
    // Set before the swap: once the old sheet is removed, the copy is the one that is left and
    // must survive a failed rename.
    dropCopy.keep = true;
    std::error_code ec;
    // A write-protected sheet cannot be removed on Windows. Each of the following steps runs only
    // if the one before succeeded.
    fs::permissions(cue, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!ec) fs::remove(cue, ec);
    if (!ec) fs::rename(fixed, cue, ec);
    if (ec) throw ConversionError("cannot replace the cue sheet " + utf8Of(cue) + " by its fixed copy: " + ec.message());
}

// For the game Blood, `imgmount d ".\ZubDOS\Blood\cd\bloodcd1.cue" -t cdrom` becomes `imgmount d
// .\cd\bloodcd1.cue -t cdrom`. Several images are written in quotes, in the order of the line.
std::pair<std::string, std::string> CommandHandler::handleImgmount(std::string_view line, bool gameInternalBatFile) {
    const CommandLineParts parts = pathListInCommandLine(line, imgmountDriveTokens, imgmountEndTokens);
    std::string pathPart;
    const std::string joined = join(parts.paths, " ");
    // Several tokens with exactly two quotes between them are one path with blanks in it. Two
    // quoted images would have four quotes.
    if (parts.paths.size() == 1 || (parts.paths.size() > 1 && countQuotes(joined) == 2)) {
        const std::string path = reducePath(withoutQuotes(joined), gameInternalBatFile);
        logger.log("    clean single imgmount");
        pathPart = " " + cleanCDname(path, std::nullopt, gameInternalBatFile);
    } else {
        logger.logList("    multi imgmount", parts.paths);
        std::vector<std::string> paths;
        // A token with a single quote opens or closes a path with blanks: `".\cd\Disc` and
        // `1.cue"` belong together, while `".\cd\b.cue"` has both quotes and stands alone.
        const bool regroup = std::any_of(parts.paths.begin(), parts.paths.end(),
                                         [](const std::string& t) { return countQuotes(t) == 1; });
        if (regroup) {
            std::optional<std::string> group;
            for (const std::string& token : parts.paths) {
                const size_t quotes = countQuotes(token);
                if (group) {
                    *group += " " + token;
                    if (quotes > 0) {
                        paths.push_back(*group);
                        group.reset();
                    }
                } else if (quotes == 1) {
                    group = token;
                } else {
                    paths.push_back(token);
                }
            }
            // A quote that is not closed keeps what was gathered as the last path.
            if (group) paths.push_back(*group);
        } else {
            paths = parts.paths;
        }
        // Numbered from 1 by place in the line, which keeps shortened names apart: two long names
        // beginning with "redal" become "redal1" and "redal2".
        int number = 1;
        for (const std::string& path : paths) {
            const std::string reduced = reducePath(withoutQuotes(path), gameInternalBatFile);
            pathPart += " \"" + cleanCDname(reduced, number++, gameInternalBatFile) + "\"";
        }
    }
    std::string result = joinRange(parts.tokens, 0, parts.drivePosition + 1) + pathPart + " " +
                         joinRange(parts.tokens, parts.endPosition, parts.tokens.size());
    result = std::string(trimRight(result, " "));
    logger.log("    imgmount path: " + std::string(trimRight(line, " \r\n")) + " --> " + result);
    return {result, parts.drive};
}

// Unlike an image, a folder is named by its full path on the target: for the game Blood,
// ".\ZubDOS\Blood\cd" ends up as the ROM folder, the genre if used, the game's folder and "/cd".
// Nothing is renamed on disk.
std::pair<std::string, std::string> CommandHandler::handleMount(std::string_view line) {
    const CommandLineParts parts = pathListInCommandLine(line, mountDriveTokens, mountEndTokens);
    const std::string joined = join(parts.paths, " ");
    const auto reduceAndTest = [this](const std::string& token) {
        const std::string reduced = onDisk(reducePath(withoutQuotes(token)));
        const fs::path full = gamePath(reduced);
        requireInsideGame(full, "the mounted folder");
        // A missing folder is logged and the line is still written; one outside the game has
        // already thrown.
        if (!existsAt(full)) logger.error("    path " + utf8Of(full) + " doesn't exist");
        return reduced;
    };
    std::string pathPart;
    if (parts.paths.size() == 1 || (parts.paths.size() > 1 && countQuotes(joined) == 2)) {
        pathPart = reduceAndTest(joined);
    } else {
        logger.error("    MULTIPATH/MULTISPACE");
        logger.logList("    paths", parts.paths);
        std::vector<std::string> reduced;
        for (const std::string& token : parts.paths) reduced.push_back(reduceAndTest(token));
        pathPart = join(reduced, " ");
    }
    std::string trimmed(trim(pathPart, whiteSpace));
    // ".\cd" becomes "\cd" and can be put straight behind the game's folder; "." becomes empty and
    // means that folder itself.
    if (trimmed.starts_with('.')) trimmed.erase(0, 1);
    std::string target = getRomsFolderPrefix(context.target, context.conversionConf);
    if (context.useGenreSubFolders) target += "/" + context.genre;
    target += "/" + context.gameDir + trimmed;
    std::replace(target.begin(), target.end(), '\\', '/');
    std::string quoted = "\"" + target + "\"";
    // Done last, so that the separators from the ROM folder prefix are turned as well.
    if (context.traits().windowsPaths) std::replace(quoted.begin(), quoted.end(), '/', '\\');
    const std::string result = joinRange(parts.tokens, 0, parts.drivePosition + 1) + " " + quoted + " " +
                               joinRange(parts.tokens, parts.endPosition, parts.tokens.size());
    logger.log("    mount path: " + std::string(trimRight(line, " \r\n")) + " --> " +
               std::string(trimRight(result, " \r\n")));
    return {result, parts.drive};
}

// A quoted .ima or .img image gets a short name on disk. In other forms the paths are reduced and
// spelled as on disk, but the files keep their names.
std::string CommandHandler::handleBoot(std::string_view line) {
    std::string arguments(line);
    replaceAll(arguments, "boot ", "");
    replaceAll(arguments, "BOOT ", "");
    arguments = std::string(trimRight(arguments, " \r\n"));
    // Starting from the already mounted drive C names no image, so there is nothing to rewrite.
    if (arguments != "-l c" && arguments != "-l c>null") {
        const std::vector<std::string> tokens = split(arguments, ' ');
        const std::string last = asciiLower(tokens.back());
        if (tokens.front().starts_with('"') && (last.ends_with(".ima\"") || last.ends_with(".img\""))) {
            // The whole argument text is taken as one path, so an image name may contain blanks.
            const std::string reduced = onDisk(reducePath(withoutQuotes(arguments)));
            const fs::path image = gamePath(reduced);
            const size_t slash = reduced.rfind('\\');
            const std::string folderPart = slash == std::string::npos ? std::string(".") : reduced.substr(0, slash);
            const std::string name = lastPiece(reduced);
            requireInsideGame(image, "the boot image");
            const auto [stem, ext] = splitExtension(name);
            // An image that is missing makes the rename throw, whereas the branch below only logs
            // it.
            const std::string base = dosRename(image.parent_path(), name, stem, ext, std::nullopt);
            logger.log("      renamed " + name + " to " + base + ext);
            arguments = "\"" + folderPart + "\\" + base + ext + "\"";
        } else {
            std::vector<std::string> result;
            for (const std::string& token : tokens) {
                if (token == "-l" || token == "a" || token == "a:") {
                    result.push_back(token);
                    continue;
                }
                std::string reduced = reducePath(withoutQuotes(token));
                const size_t option = reduced.find("-l");
                // An option may be glued to the image, as in "disk.img-l". Only the part before it
                // is looked up on disk; the rest is put back behind the name found.
                const std::string written(
                    option == std::string::npos ? reduced : std::string(trimRight(reduced.substr(0, option), " ")));
                const std::string checked = onDisk(written);
                reduced = checked + reduced.substr(written.size());
                const fs::path full = gamePath(checked);
                requireInsideGame(full, "the boot image");
                if (!existsAt(full))
                    logger.error("      path " + utf8Of(full) + " doesn't exist");
                result.push_back(reduced);
            }
            arguments = join(result, " ");
        }
    }
    std::replace(arguments.begin(), arguments.end(), '/', '\\');
    const std::string result = "boot " + arguments + "\n";
    logger.log("    boot path: " + std::string(trimRight(line, " \r\n")) + " --> " +
               std::string(trimRight(result, " \r\n")));
    return result;
}

} // namespace zub
