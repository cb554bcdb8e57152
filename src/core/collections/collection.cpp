/*
 * Maps a collection identifier to its folder names and uses them to build paths, recognise
 * collection folders and find a game's launch batch. The path and ID getters read the one constant
 * table through collectionDirs, so a new row reaches them and the detection loops together.
 * Detection goes from validCollectionPath over the rows to isCollectionPath, which builds the
 * expected folders and checks that they exist; collectionFolderHint repeats this for neighbouring
 * folders. The folder probes take error codes, so an unreadable folder counts as no match instead
 * of throwing.
 */
#include "collections/collection.h"

#include "base/nameresolver.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

// Row order matters: validCollectionPath answers with the first row that fits. Fields follow
// CollectionDirs: root, games, games configuration, metadata ID, picture ID. An absent
// configuration folder also means that the collection has no update folder.
const std::vector<std::pair<std::string, CollectionDirs>> zubCollectionsDirs = {
    {ZUBDOS, {"Zub", "ZubDOS", "!dos", "MS-DOS", "MS-DOS"}},
    {ZUBWIN3X, {"Zub", "ZubWin3x", "!win3x", "Windows 3x", "Windows 3x"}},
    {ZUBAPPLEIIGS, {"Zub", "ZubAppleIIGS", "!appleiigs", "Apple IIGS", "Apple IIGS"}},
    {ZUBSCUMMVM, {"Zub", "ZubScummVM", "!ScummVM", "ScummVM", "ScummVM"}},
    {C64DREAMS, {"C64 Dreams", "Games", std::nullopt, "Games", "C64 Dreams"}},
};

// The reference points into the constant table, so it stays valid after the call.
const CollectionDirs& collectionDirs(std::string_view collectionVersion) {
    for (const auto& [id, dirs] : zubCollectionsDirs)
        if (id == collectionVersion) return dirs;
    throw std::invalid_argument("unknown collection \"" + std::string(collectionVersion) + "\"");
}

std::string getCollectionRootDirToken(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).rootDir;
}

std::string getCollectionGamesDirToken(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).gamesDir;
}

fs::path getCollectionGamesDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    return collectionDir / pathOfUtf8(dirs.rootDir) / pathOfUtf8(dirs.gamesDir);
}

fs::path getCollectionGamesConfDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    // A row without a configuration folder must not throw here, because isCollectionPath probes
    // every row, C64 Dreams included.
    return getCollectionGamesDir(collectionDir, collectionVersion) / pathOfUtf8(dirs.gamesConfDir.value_or(""));
}

fs::path getCollectionUpdateDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    // Checked before the dereference below. For ZUBDOS the result is <collection>/Zub/Update/!dos.
    if (!dirs.gamesConfDir)
        throw std::invalid_argument("collection \"" + std::string(collectionVersion) + "\" has no update folder");
    return collectionDir / pathOfUtf8(dirs.rootDir) / "Update" / pathOfUtf8(*dirs.gamesConfDir);
}

// Prefers xml/all and otherwise answers Data/Platforms without checking it, so a caller has to
// test that the result exists, as isCollectionPath does.
fs::path getCollectionMetadataDir(const fs::path& collectionDir) {
    const fs::path xml = collectionDir / "xml" / "all";
    std::error_code ec;
    if (fs::exists(xml, ec)) return xml;
    return collectionDir / "Data" / "Platforms";
}

std::string getCollectionMetadataID(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).metadataId;
}

// Kept apart from the metadata ID for C64 Dreams, whose row has "Games" there and "C64 Dreams"
// here.
std::string getCollectionPicID(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).picId;
}

// An unknown identifier throws, but only once the candidate has proved to be a directory.
bool isCollectionPath(const fs::path& candidate, std::string_view collectionVersion) {
    std::error_code ec;
    return fs::is_directory(candidate, ec) &&
           fs::exists(getCollectionGamesDir(candidate, collectionVersion), ec) &&
           fs::exists(getCollectionGamesConfDir(candidate, collectionVersion), ec) &&
           fs::exists(getCollectionMetadataDir(candidate), ec) && fs::exists(candidate / "Images", ec);
}

std::optional<std::string> validCollectionPath(const fs::path& candidate) {
    for (const auto& [id, dirs] : zubCollectionsDirs)
        if (isCollectionPath(candidate, id)) return id;
    return std::nullopt;
}

std::optional<std::string> collectionFolderHint(const fs::path& candidate) {
    std::error_code ec;
    if (!fs::is_directory(candidate, ec)) return std::nullopt;
    constexpr int maxEntries = 500;
    int seen = 0;
    std::vector<std::pair<fs::path, std::string>> inside;
    // Files count towards the limit too. A failed is_directory does not end the scan, since
    // increment resets ec before the condition reads it; a failed increment does.
    for (fs::directory_iterator it(candidate, ec), end; !ec && it != end && seen < maxEntries; it.increment(ec), ++seen)
        if (it->is_directory(ec))
            if (const auto id = validCollectionPath(it->path())) inside.emplace_back(it->path(), *id);
    if (!inside.empty()) {
        // Pairs sort by path first, so the folder named does not hang on listing order.
        std::sort(inside.begin(), inside.end());
        return "this folder holds " + utf8Of(inside.front().first.filename()) + "/, a " + inside.front().second +
               " collection: choose " + utf8Of(inside.front().first);
    }
    fs::path above = fs::absolute(candidate, ec).lexically_normal();
    // A trailing separator leaves an empty file name. Dropping it makes the first step up from
    // /a/b/ reach /a, not /a/b again.
    if (above.filename().empty()) above = above.parent_path();
    // Stops early at the file system root, which has no relative part. From /c/Zub/ZubDOS/!dos the
    // third step reaches /c.
    for (int level = 0; level < 3 && above.has_relative_path(); ++level) {
        above = above.parent_path();
        if (const auto id = validCollectionPath(above))
            return "this folder is inside the " + *id + " collection " + utf8Of(above) + ": choose that folder";
    }
    return std::nullopt;
}

std::string localOSPath(std::string_view path) {
    std::string result(path);
    if constexpr (!hostIsWindows)
        for (char& c : result)
            if (c == '\\') c = '/';
    return result;
}

// Plain, case-sensitive substring search; an empty search text matches every line.
std::vector<std::string> lines_that_contain(std::string_view search, const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines)
        if (line.find(search) != std::string::npos) result.push_back(line);
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return sameNameIgnoringCase(a, b); }

// Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::optional<std::string> findLaunchBatchName(const fs::path& gameConfDir, bool* exceptionBatch) {
    std::vector<std::string> candidates;
    // Cleared before listing, so the caller's flag is set even if the listing throws.
    if (exceptionBatch) *exceptionBatch = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(gameConfDir)) {
        const fs::path name = entry.path().filename();
        if (!equalsIgnoreCase(utf8Of(name.extension()), ".bat")) continue;
        const std::string stem = utf8Of(name.stem());
        const bool exception = equalsIgnoreCase(stem, "exception");
        if (exception && exceptionBatch) *exceptionBatch = true;
        if (equalsIgnoreCase(stem, "install") || exception) continue;
        candidates.push_back(stem);
    }
    if (candidates.empty()) return std::nullopt;
    // Name order, so the answer does not depend on the file system. A batch named like the folder
    // itself is a helper script (the ScummVM command file) unless it is the only one.
    std::sort(candidates.begin(), candidates.end());
    const std::string folderName = utf8Of(gameConfDir.filename());
    // With abc.bat, install.bat and play.bat in folder abc, the candidates are abc and play, and
    // play is returned.
    for (const std::string& stem : candidates)
        if (stem != folderName) return stem;
    return candidates.front();
}

} // namespace zub
