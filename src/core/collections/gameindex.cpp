#include "collections/gameindex.h"

#include "base/closenames.h"
#include "base/errors.h"
#include "base/utf8path.h"
#include "collections/collection.h"
#include "collections/scansource.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/textfile.h"

#include <algorithm>
#include <initializer_list>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub {

namespace {

std::string withoutBlanks(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ') result += c;
    return result;
}

// Short names whose identifier is the launch file name, without year.
} // namespace

fs::path gameIndexPath(const fs::path& indexDir, std::string_view collectionVersion) {
    return indexDir / pathOfUtf8(withoutBlanks(collectionVersion) + ".csv");
}

namespace {

// The index lines of a collection's configuration folder. A game folder that cannot be read, or
// holds no launch batch, is logged and left out, and the scan is then not complete.
struct GameScan {
    std::string lines;
    bool complete = true;
};

GameScan scanGames(const fs::path& gamesConfDir, std::string_view collectionVersion, Logger& logger) {
    logger.log("Listing games in " + utf8Of(gamesConfDir), LogLevel::Warning);
    GameScan scan;
    const bool c64 = collectionVersion == C64DREAMS;
    for (const fs::directory_entry& entry : fs::directory_iterator(gamesConfDir)) {
        if (!entry.is_directory()) continue;
        const std::string folder = utf8Of(entry.path().filename());
        if (c64) {
            if (!folder.starts_with('!')) scan.lines += folder + ';' + folder + '\n';
            continue;
        }
        std::optional<std::string> longName;
        try {
            longName = findLaunchBatchName(entry.path());
        } catch (const fs::filesystem_error& e) {
            logger.warn("  cannot read the game folder " + utf8Of(entry.path()) + ": " +
                        e.code().message() + "; its game is left out");
            scan.complete = false;
            continue;
        }
        if (!longName) {
            logger.warn("  no launch batch file in the game folder " + utf8Of(entry.path()) +
                        "; its game is left out");
            scan.complete = false;
            continue;
        }
        scan.lines += *longName + ';' + folder + '\n';
    }
    return scan;
}

GameIndex parseGameIndex(std::istream& in, const std::string& source) {
    GameIndex index;
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t first = line.find(';');
        if (first == std::string::npos)
            throw ConversionError("the game index " + source + " has no \";\" on line " +
                                     std::to_string(lineNumber));
        const size_t second = line.find(';', first + 1);
        std::string value = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        index[line.substr(0, first)] = std::move(value);
    }
    return index;
}

void writeIndexFile(const fs::path& indexFile, const std::string& lines) {
    // A write that fails part-way never leaves a file that a later start would take for the full index.
    fs::create_directories(indexFile.parent_path());
    writeFileWhole(indexFile, lines, "the game index");
}

} // namespace

namespace {

// Writes the index file and, once it is complete, what it was built from. The old side file goes
// first, so that a new index never passes for one built from the old side file's folder.
void writeIndex(const fs::path& indexFile, const std::string& lines, const ScanSource& source) {
    fs::create_directories(indexFile.parent_path());
    forgetScanSource(indexFile);
    writeIndexFile(indexFile, lines);
    writeScanSource(indexFile, source);
}

} // namespace

bool buildCollectionCSV(const fs::path& indexDir, const fs::path& gamesConfDir, std::string_view collectionVersion,
                        Logger& logger) {
    // Taken before the scan: a change made while it runs makes the next start look again.
    const ScanSource source = scanSource(gamesConfDir);
    const GameScan scan = scanGames(gamesConfDir, collectionVersion, logger);
    if (!scan.complete) return false;
    writeIndex(gameIndexPath(indexDir, collectionVersion), scan.lines, source);
    return true;
}

GameIndex loadGameIndex(const fs::path& collectionDir, const fs::path& indexDir,
                        std::string_view collectionVersion, Logger& logger) {
    const fs::path indexFile = gameIndexPath(indexDir, collectionVersion);
    const fs::path gamesConfDir = getCollectionGamesConfDir(collectionDir, collectionVersion);
    // One index file serves every folder of a collection kind: it is used only for the folder, and
    // the state of the folder, it was built from.
    const ScanSource source = scanSource(gamesConfDir);
    bool usable = fs::exists(indexFile);
    if (usable) {
        if (const auto stale = staleScanReason(readScanSource(indexFile), source)) {
            logger.log("The game index " + utf8Of(indexFile) + " is built again: " + *stale);
            usable = false;
        }
    }
    if (!usable) {
        // An index that leaves games out is used for this start only, so the next start looks again.
        const GameScan scan = scanGames(gamesConfDir, collectionVersion, logger);
        if (!scan.complete) {
            std::istringstream lines(scan.lines);
            return parseGameIndex(lines, "of " + utf8Of(collectionDir));
        }
        writeIndex(indexFile, scan.lines, source);
    }
    std::ifstream in(indexFile, std::ios::binary);
    if (!in) throw ConversionError("cannot read the game index " + utf8Of(indexFile));
    return parseGameIndex(in, utf8Of(indexFile));
}

namespace {

// "Hello World" for "Hello World (1991)" or "Hello World (199x)"; the name itself without a year.
std::string_view withoutYear(std::string_view name) {
    if (name.size() < 8 || !name.ends_with(')')) return name;
    const std::string_view year = name.substr(name.size() - 5, 4);
    if (name.substr(name.size() - 7, 2) != " (") return name;
    for (const char c : year)
        if (!(c >= '0' && c <= '9') && c != 'x' && c != 'X' && c != '?') return name;
    return name.substr(0, name.size() - 7);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLowerText(a) == toLowerText(b);
}

} // namespace

GameNameMatch matchGameName(const GameIndex& index, const std::string& name) {
    if (index.contains(name)) return {name, {}};
    const auto lookFor = [&index](auto&& matches) {
        std::vector<std::string> found;
        for (const auto& [longName, shortName] : index)
            if (matches(longName)) found.push_back(longName);
        return found;
    };
    for (const auto& rule : std::initializer_list<std::function<bool(const std::string&)>>{
             [&name](const std::string& longName) { return sameIgnoringCase(longName, name); },
             [&name](const std::string& longName) {
                 const std::string_view title = withoutYear(longName);
                 return title.size() != longName.size() && withoutYear(name).size() == name.size() &&
                        sameIgnoringCase(title, name);
             }}) {
        std::vector<std::string> found = lookFor(rule);
        if (found.size() == 1) return {found.front(), {}};
        if (found.size() > 1) {
            if (found.size() > 3) found.resize(3);
            return {std::nullopt, found};
        }
    }
    // Near names: by the whole name, then by the title alone (a typo in a name given without its
    // year is as far from "Title (1991)" as the year is long).
    std::vector<std::string> names, titles;
    names.reserve(index.size());
    titles.reserve(index.size());
    for (const auto& [longName, shortName] : index) {
        names.push_back(longName);
        titles.emplace_back(withoutYear(longName));
    }
    std::vector<std::string> near = closeNames(names, name);
    std::vector<std::string> byTitle = closeNames(titles, withoutYear(name), index.size());
    for (const std::string& title : byTitle) {
        for (std::size_t i = 0; i < titles.size() && near.size() < 3; ++i)
            if (titles[i] == title && std::find(near.begin(), near.end(), names[i]) == near.end()) near.push_back(names[i]);
        if (near.size() >= 3) break;
    }
    return {std::nullopt, near};
}

std::optional<std::vector<std::string>> readSelectionFile(const fs::path& file, const GameIndex& index,
                                                          Logger& logger, std::vector<std::string>* unknown) {
    if (!fs::is_regular_file(file)) {
        logger.log("Selection File \"" + utf8Of(file) + "\" does not exist", LogLevel::Error);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConversionError("cannot read the selection file " + utf8Of(file));
    std::vector<std::string> names;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Notepad and other Windows editors start a UTF-8 file with a byte-order mark.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (trim(line, " \t\r\n\v\f").empty()) continue;
        if (index.contains(line)) {
            names.push_back(line);
        } else {
            logger.log("Game \"" + line + "\" not found in collection", LogLevel::Error);
            if (unknown) unknown->push_back(line);
        }
    }
    logger.log("Loaded selection File \"" + utf8Of(file) + "\" with " + std::to_string(names.size()) + " games");
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zub
