/*
 * Looks for signs that an output folder already holds games from elsewhere and words each sign as
 * a warning, changing nothing on disk. The gamelist is judged in two passes over its entries:
 * first against the names of the game index, then, if nothing matched, against titles fetched
 * through a callback. One matching entry in either pass clears the whole list. The search for
 * MiSTer folders is independent of that, so one call can return warnings of both kinds. The folder
 * helpers work out where a run's gamelist lives, and an absent answer switches the gamelist pass
 * off.
 */
#include "run/outputcheck.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "base/textfile.h"

#include <pugixml.hpp>

#include <set>

namespace fs = std::filesystem;

namespace zub {

namespace {

// Whether a gamelist entry is one of the collection's games: by its name (a title, long or short
// name), or by its file, which a run names after the game's short name ("<short>.pc",
// "<short>.zip", "<short> (<variant>)", "<short>(<image>).po") or its title.
class CollectionGames {
public:
    explicit CollectionGames(const GameIndex& gameIndex) {
        for (const auto& [longName, shortName] : gameIndex) {
            names_.insert(asciiLower(longName));
            names_.insert(asciiLower(shortName));
            shortNames_.insert(asciiLower(shortName));
        }
    }

    void addTitles(const std::vector<std::string>& titles) {
        for (const std::string& title : titles) names_.insert(asciiLower(title));
    }

    // Tries the displayed name first, then the last component of the path, so an entry the user
    // renamed still matches through its file. For example, "./DOOM.pc/" is reduced to "doom.pc",
    // whose stem "doom" is looked up.
    bool holds(const pugi::xml_node& entry) const {
        const std::string name = asciiLower(entry.child_value("name"));
        if (!name.empty() && names_.count(name)) return true;
        // Trailing separators go first; otherwise the component after the last slash would be
        // empty for a folder entry.
        std::string file = entry.child_value("path");
        while (!file.empty() && (file.back() == '/' || file.back() == '\\')) file.pop_back();
        const size_t slash = file.find_last_of("/\\");
        if (slash != std::string::npos) file = file.substr(slash + 1);
        file = asciiLower(file);
        if (file.empty()) return false;
        const size_t lastDot = file.rfind('.');
        // A dot at position 0 does not count as an extension, so ".pc" stays whole instead of
        // giving an empty stem.
        const std::string stem = lastDot == std::string::npos || lastDot == 0 ? file : file.substr(0, lastDot);
        if (names_.count(file) || names_.count(stem)) return true;
        // Cuts at the first separator, where the stem above cuts at the last. "doom (v1.2).pc" has
        // the stem "doom (v1.2)", but cutting at "(" and trimming the blank gives "doom".
        for (const char separator : {'.', '('}) {
            const size_t at = file.find(separator);
            if (at != std::string::npos && at > 0 && shortNames_.count(std::string(trimRight(std::string_view(file).substr(0, at), " ")))) return true;
        }
        return false;
    }

private:
    std::set<std::string> names_;
    // Kept apart from names_ so that long names and titles match only as a whole name, file or
    // stem, not through the shorter cuts.
    std::set<std::string> shortNames_;
};

std::optional<std::string> foreignGamelist(const fs::path& file, const std::string& collectionVersion,
                                           const GameIndex& gameIndex, const TitlesSource& titles) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    pugi::xml_document document;
    if (!document.load_file(file.c_str())) return std::nullopt;
    CollectionGames games(gameIndex);
    const auto entriesOf = [&document] { return document.child("gameList").children("game"); };
    size_t entries = 0;
    std::string example;
    for (const pugi::xml_node entry : entriesOf()) {
        if (games.holds(entry)) return std::nullopt;
        ++entries;
        if (example.empty()) example = entry.child_value("name");
        if (example.empty()) example = entry.child_value("path");
    }
    // An empty list gives no warning, and the titles are not requested for it.
    if (entries == 0) return std::nullopt;
    // Entries are named after the games' titles, which only the metadata knows.
    const std::optional<std::vector<std::string>> known = titles ? titles() : std::nullopt;
    // Without titles a mismatch proves nothing, so no warning is given.
    if (!known) return std::nullopt;
    games.addTitles(*known);
    for (const pugi::xml_node entry : entriesOf())
        if (games.holds(entry)) return std::nullopt;
    return "The output folder already holds a conversion of something else: its gamelist " + utf8Of(file) +
           " lists " + std::to_string(entries) + " game" + (entries == 1 ? "" : "s") + " (\"" + example +
           "\"...), none of them a game of this collection (" + collectionVersion +
           "); this run adds its games to that list";
}

} // namespace

fs::path dosGamelistDir(const fs::path& outputDir, Target target) {
    const std::string_view folder = traitsOf(target).gamelistFolder;
    // Appending an empty path would leave a trailing separator, hence the separate case.
    return folder.empty() ? outputDir : outputDir / pathOfUtf8(folder);
}

std::optional<fs::path> runGamelistDir(const fs::path& outputDir, Target target, const std::string& collectionVersion) {
    if (collectionVersion != ZUBDOS && collectionVersion != ZUBWIN3X) return outputDir;
    if (!traitsOf(target).writesGamelist) return std::nullopt;
    return dosGamelistDir(outputDir, target);
}

std::vector<std::string> foreignOutputWarnings(const fs::path& outputDir, const std::optional<fs::path>& gamelistDir,
                                               Target target, const std::string& collectionVersion,
                                               const GameIndex& gameIndex, const TitlesSource& titles) {
    std::vector<std::string> warnings;
    if (gamelistDir) {
        if (auto warning = foreignGamelist(*gamelistDir / "gamelist.xml", collectionVersion, gameIndex, titles))
            warnings.push_back(std::move(*warning));
    }
    if (target != Target::mister) {
        std::error_code ec;
        for (const fs::path& tree : {outputDir / "TDL_VHD", outputDir / "games" / "ao486"})
            if (fs::is_directory(tree, ec))
                warnings.push_back("The output folder already holds a MiSTer conversion: " + utf8Of(tree) + " (" +
                                   (tree.filename() == "TDL_VHD" ? "the TDL launcher's games and index"
                                                                 : "the ao486 core's folder of a MiSTer card") +
                                   "); this " + std::string(targetName(target)) +
                                   " run writes its games beside it, which MiSTer does not read");
    }
    return warnings;
}

} // namespace zub
