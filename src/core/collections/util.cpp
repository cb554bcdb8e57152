/*
 * Answers where things lie inside a collection folder, which launch batch and path prefix to use,
 * and whether a file built from a folder scan is still current. The path and id getters look up
 * their row through collectionDirs in one constant table, and validCollectionPath walks the same
 * table to recognise a folder on disk. Another group fills the set key into file names and parses
 * the UI strings. The last group stamps a folder's state, keeps it in a side file and compares it
 * with the present state.
 */
#include "collections/util.h"

#include "shell/errors.h"
#include "shell/nameresolver.h"
#include "shell/textfile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zub {

// Row order matters: validCollectionPath returns the first id that fits. The third value is the
// optional gamesConfDir, which C64DREAMS lacks. The table is filled during start-up, so static
// initialisers in other source files must not rely on it.
const std::vector<std::pair<std::string, CollectionDirs>> zubCollectionsDirs = {
    {ZUBDOS, {"Zub", "ZubDOS", "!dos", "MS-DOS", "MS-DOS"}},
    {ZUBWIN3X, {"Zub", "ZubWin3x", "!win3x", "Windows 3x", "Windows 3x"}},
    {ZUBAPPLEIIGS, {"Zub", "ZubAppleIIGS", "!appleiigs", "Apple IIGS", "Apple IIGS"}},
    {ZUBSCUMMVM, {"Zub", "ZubScummVM", "!ScummVM", "ScummVM", "ScummVM"}},
    {C64DREAMS, {"C64 Dreams", "Games", std::nullopt, "Games", "C64 Dreams"}},
};

// Returns a reference to a shared list, not a copy. Batocera and retrobat share one list, and an
// unknown type gets the default list, whereas collectionDirs throws for an unknown id.
const std::vector<std::string>& getMapperValues(std::string_view conversionType) {
    if (conversionType == mister) return mappersMiSTeR;
    if (conversionType == recalbox) return mappersRecalbox;
    if (conversionType == batocera || conversionType == retrobat) return mappersBatocera;
    return mappersDefault;
}

// The match is exact, including case. The returned reference points into the constant table, so it
// stays valid while the program runs, and the getters below pass on the exception for an unknown
// id.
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

// For ZUBDOS this gives Zub/ZubDOS below the collection folder. The path is only composed; nothing
// checks that it exists.
fs::path getCollectionGamesDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    return collectionDir / dirs.rootDir / dirs.gamesDir;
}

// For ZUBDOS this is Zub/ZubDOS/!dos. Without a gamesConfDir the empty part only adds a trailing
// separator, so the result names the games folder itself but does not compare equal to the path
// from getCollectionGamesDir.
fs::path getCollectionGamesConfDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    return getCollectionGamesDir(collectionDir, collectionVersion) / dirs.gamesConfDir.value_or("");
}

// For ZUBDOS this is Zub/Update/!dos. The check must come before the dereference below, since
// C64DREAMS has no gamesConfDir; that case throws the same exception type as an unknown id.
fs::path getCollectionUpdateDir(const fs::path& collectionDir, std::string_view collectionVersion) {
    const CollectionDirs& dirs = collectionDirs(collectionVersion);
    if (!dirs.gamesConfDir)
        throw std::invalid_argument("collection \"" + std::string(collectionVersion) + "\" has no update folder");
    return collectionDir / dirs.rootDir / "Update" / *dirs.gamesConfDir;
}

// The xml/all folder wins when both layouts are present. Data/Platforms is returned without a
// check, so callers must test whether it exists, as isCollectionPath does.
fs::path getCollectionMetadataDir(const fs::path& collectionDir) {
    const fs::path xml = collectionDir / "xml" / "all";
    std::error_code ec;
    if (fs::exists(xml, ec)) return xml;
    return collectionDir / "Data" / "Platforms";
}

std::string getCollectionMetadataID(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).metadataId;
}

std::string getCollectionPicID(std::string_view collectionVersion) {
    return collectionDirs(collectionVersion).picId;
}

// All five places must exist, and a file system error counts as absent. Evaluation stops at the
// first failure, so an unknown id throws only when the candidate is a directory. For a collection
// without a gamesConfDir, the third test checks the games folder again.
bool isCollectionPath(const fs::path& candidate, std::string_view collectionVersion) {
    std::error_code ec;
    return fs::is_directory(candidate, ec) &&
           fs::exists(getCollectionGamesDir(candidate, collectionVersion), ec) &&
           fs::exists(getCollectionGamesConfDir(candidate, collectionVersion), ec) &&
           fs::exists(getCollectionMetadataDir(candidate), ec) && fs::exists(candidate / "Images", ec);
}

// Ids are tried in table order, so a folder that meets the conditions for both ZUBDOS and ZUBWIN3X
// is reported as ZUBDOS.
std::optional<std::string> validCollectionPath(const fs::path& candidate) {
    for (const auto& [id, dirs] : zubCollectionsDirs)
        if (isCollectionPath(candidate, id)) return id;
    return std::nullopt;
}

// Expert mode overrides the conversion type, and mountPrefix is then returned as it stands, even
// if empty. Types not listed here get ".", the current folder.
std::string getRomsFolderPrefix(std::string_view conversionType, const ConversionConf& conversionConf) {
    if (conversionConf.useExpertMode) return conversionConf.mountPrefix;
    if (conversionType == batocera) return "/userdata/roms/dos";
    if (conversionType == recalbox) return "/recalbox/share/roms/dos";
    if (conversionType == retropie) return "/home/pi/RetroPie/roms/pc";
    // Each separator is two backslashes in the resulting string too, not just in this literal.
    if (conversionType == retrobat) return "..\\\\..\\\\roms\\\\dos";
    if (conversionType == emuelec) return "/storage/roms/pcdata";
    return ".";
}

// Off Windows each backslash becomes a slash, so Zub\ZubDOS turns into Zub/ZubDOS; on Windows the
// text is returned unchanged. Replacement is one for one, so a doubled backslash becomes two
// slashes.
std::string localOSPath(std::string_view path) {
    std::string result(path);
#ifndef _WIN32
    for (char& c : result)
        if (c == '\\') c = '/';
#endif
    return result;
}

// Case-sensitive substring search that returns copies in their original order. An empty search
// text matches every line.
std::vector<std::string> lines_that_contain(std::string_view search, const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines)
        if (line.find(search) != std::string::npos) result.push_back(line);
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return sameNameIgnoringCase(a, b); }

std::optional<std::string> findLaunchBatchName(const fs::path& gameConfDir) {
    std::vector<std::string> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator(gameConfDir)) {
        const fs::path name = entry.path().filename();
        if (!equalsIgnoreCase(name.extension().string(), ".bat")) continue;
        const std::string stem = name.stem().string();
        if (equalsIgnoreCase(stem, "install") || equalsIgnoreCase(stem, "exception")) continue;
        candidates.push_back(stem);
    }
    if (candidates.empty()) return std::nullopt;
    // Name order, so the answer does not depend on the file system. A batch named like the folder
    // itself is a helper script (the ScummVM command file) unless it is the only one.
    std::sort(candidates.begin(), candidates.end());
    // A path ending in a separator has an empty filename, so pass the folder without one or the
    // batch named after it is not held back. This comparison, unlike those above, is
    // case-sensitive.
    const std::string folderName = gameConfDir.filename().string();
    for (const std::string& stem : candidates)
        if (stem != folderName) return stem;
    return candidates.front();
}

// Each occurrence of the placeholder is replaced, and a pattern without one comes back unchanged.
std::string getKeySetString(std::string_view pattern, std::string_view setKey) {
    std::string result(pattern);
    replaceAll(result, "{setKey}", setKey);
    return result;
}

std::string getConfFilename(std::string_view setKey) { return getKeySetString(confFilename, setKey) + ".conf"; }

std::string getConfBakFilename(std::string_view setKey) { return getKeySetString(confFilename, setKey) + ".bak"; }

std::string getGuiStringsFilename(std::string_view setKey) { return getKeySetString(guiStringsFilename, setKey); }

GUIStrings parseUIStrings(std::string_view text) {
    GUIStrings strings;
    const std::vector<std::string> lines = splitTextLines(text);
    int order = 0;
    // The first line is the header, so data starts at index 1, and text without further lines
    // yields no rows.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], ';');
        if (fields.size() != 3) continue;
        // Only the help field, the last on the line, can carry the line ending. It is trimmed
        // before "#n" becomes a newline, so line breaks written at the end of a help text survive.
        std::string help(trimRight(fields[2], "\r\n "));
        replaceAll(help, "#n", "\n");
        // The counter advances only for accepted rows. When an id comes back, the new row replaces
        // the old one together with its number, which leaves a gap but keeps the order right.
        strings[fields[0]] = GUIString{fields[0], fields[1], std::move(help), order++};
    }
    return strings;
}

GUIStrings loadUIStrings(const fs::path& scriptDir, std::string_view guiStringsFile) {
    const fs::path file = scriptDir / guiDir / guiStringsFile;
    std::error_code ec;
    // Two tests give two messages: a missing path is told apart from a folder that bears the
    // file's name.
    if (!fs::exists(file, ec))
        throw ConversionError("cannot read the UI strings file " + file.string() + ": it does not exist");
    if (!fs::is_regular_file(file, ec))
        throw ConversionError("cannot read the UI strings file " + file.string() + ": it is not a file");
    return parseUIStrings(readBinaryFile(file));
}

// The map iterates by id, so the rows are copied out and sorted by the number given in
// parseUIStrings. The copies stay valid after the map is gone.
std::vector<GUIString> guiStringsInOrder(const GUIStrings& strings) {
    std::vector<GUIString> rows;
    rows.reserve(strings.size());
    for (const auto& [id, row] : strings) rows.push_back(row);
    std::sort(rows.begin(), rows.end(), [](const GUIString& a, const GUIString& b) { return a.order < b.order; });
    return rows;
}

// ---- What a game index or picture cache was built from ------------------------------------------

namespace {

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// FNV-1a step for each byte, XOR first and multiplication second, wrapping at 64 bits. The running
// hash is passed in and updated, so several calls act like one over the joined bytes.
void digest(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        // The cast stops a negative char from being sign-extended, which would flip the upper 56
        // bits on platforms where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= fnvPrime;
    }
}

std::string absoluteFolderText(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // Fallback when links cannot be resolved: dots are removed by text alone, without looking at
    // the disk.
    if (ec) absolute = fs::absolute(folder, ec).lexically_normal();
    return absolute.string();
}

} // namespace

namespace {

// The form is entry count, colon and 16 hex digits, so an empty list starts with "0:". A line
// break closes each entry, which keeps neighbouring entries from merging in the hash.
std::string stampOf(const std::vector<std::string>& entries) {
    std::uint64_t hash = fnvOffset;
    for (const std::string& entry : entries) {
        digest(hash, entry);
        digest(hash, std::string_view("\n", 1));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string stamp = std::to_string(entries.size()) + ":";
    for (int shift = 60; shift >= 0; shift -= 4) stamp += hex[(hash >> shift) & 0xF];
    return stamp;
}

std::string timeText(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? std::string("?") : std::to_string(time.time_since_epoch().count());
}

} // namespace

// Does not throw for a missing or unlistable folder; a fixed word without a colon then stands in
// for the stamp and cannot equal a hashed one.
ScanSource scanSource(const fs::path& folder) {
    ScanSource source{absoluteFolderText(folder), {}, {}};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        source.stamp = "missing";
        return source;
    }
    // Names alone catch a game added, removed or renamed in the folder itself; the time of a
    // subfolder catches the same one level down without listing it.
    std::vector<std::string> entries;
    fs::directory_iterator it(folder, ec);
    // A failed increment sets ec and ends the loop, so the check after it can tell a broken
    // listing from a complete one.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            entry += '\0';
            entry += timeText(it->path());
        }
        entries.push_back(std::move(entry));
    }
    if (ec) {
        // The scan itself reports the failure; the state is never taken for a known one.
        source.stamp = "unreadable";
        return source;
    }
    // Sorting makes the stamp independent of the order in which the file system lists entries.
    std::sort(entries.begin(), entries.end());
    source.stamp = stampOf(entries);
    return source;
}

ScanSource folderTimesSource(const fs::path& folder, std::vector<std::string> subfolders) {
    ScanSource source{absoluteFolderText(folder), {}, std::move(subfolders)};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        source.stamp = "missing";
        return source;
    }
    std::vector<std::string> entries{timeText(folder)};
    // Reads the list from source, because the parameter was moved from above. Order affects the
    // hash, so pass the names in the same order each time, such as the sorted one from
    // subfoldersOf.
    for (const std::string& subfolder : source.subfolders) entries.push_back(subfolder + '\0' + timeText(folder / subfolder));
    source.stamp = stampOf(entries);
    return source;
}

std::vector<std::string> subfoldersOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path scanSourcePath(const fs::path& builtFile) {
    fs::path side = builtFile;
    // Appends to the whole name instead of replacing the extension, so games.idx and games.csv get
    // separate side files.
    side += ".source";
    return side;
}

std::optional<ScanSource> readScanSource(const fs::path& builtFile) {
    const fs::path side = scanSourcePath(builtFile);
    std::error_code ec;
    if (!fs::is_regular_file(side, ec)) return std::nullopt;
    std::ifstream in(side, std::ios::binary);
    std::optional<std::string> folder, stamp;
    std::vector<std::string> subfolders;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a carriage return before the newline would
        // otherwise become part of the value and spoil the comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("folder=")) folder = line.substr(7);
        if (line.starts_with("stamp=")) stamp = line.substr(6);
        if (line.starts_with("subfolder=")) subfolders.push_back(line.substr(10));
    }
    // Both values are needed for a comparison; subfolder lines are optional, since scanSource
    // records none.
    if (!folder || !stamp) return std::nullopt;
    return ScanSource{*folder, *stamp, std::move(subfolders)};
}

// Writes the prefixes that readScanSource looks for, so change the two together.
void writeScanSource(const fs::path& builtFile, const ScanSource& source) {
    std::string text = "folder=" + source.folder + "\nstamp=" + source.stamp + "\n";
    for (const std::string& subfolder : source.subfolders) text += "subfolder=" + subfolder + "\n";
    writeFileWhole(scanSourcePath(builtFile), text, "the scan record");
}

void forgetScanSource(const fs::path& builtFile) {
    const fs::path side = scanSourcePath(builtFile);
    std::error_code ec;
    fs::remove(side, ec);
    if (ec) throw ConversionError("cannot remove " + side.string() + ": " + ec.message());
}

// An absent result means the built file can be used; otherwise the text finishes a sentence about
// that file. The record's existence is tested first because the later lines dereference it.
std::optional<std::string> staleScanReason(const std::optional<ScanSource>& recorded, const ScanSource& current) {
    if (!recorded) return "it does not record which folder it was built from";
    if (recorded->folder != current.folder) return "it was built for " + recorded->folder;
    if (recorded->stamp != current.stamp) return current.folder + " has changed since it was built";
    return std::nullopt;
}

} // namespace zub
