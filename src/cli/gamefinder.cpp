/*
 * Turns a name the user gave into one long name of the index by trying ways of matching from
 * strict to loose. Where decided is asked, the first way that matches anything settles it: one
 * game is the answer, while several make the name ambiguous and come back as close names. find
 * goes from long names over short names to gamelist titles; findListed keeps to long names.
 */
#include "gamefinder.h"

#include "base/closenames.h"
#include "base/platform.h"

#include <algorithm>

namespace zub::cli {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) { return toLowerText(a) == toLowerText(b); }

void addOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// One game found, several (then they are the close names, at most three), or none.
std::optional<GameNameMatch> decided(std::vector<std::string> found) {
    // Absent tells the caller to try its next way of matching; several matches do not.
    if (found.empty()) return std::nullopt;
    if (found.size() == 1) return GameNameMatch{found.front(), {}};
    if (found.size() > 3) found.resize(3);
    return GameNameMatch{std::nullopt, std::move(found)};
}

} // namespace

// Keeps a reference to index, which has to outlive the finder.
GameFinder::GameFinder(const GameIndex& index, std::function<std::vector<GameTitle>()> readTitles)
    : index_(index), readTitles_(std::move(readTitles)) {}

const std::vector<GameTitle>& GameFinder::titles() {
    // The list is kept even when it is empty, so a collection without titles is not read again.
    if (!titles_) titles_ = readTitles_ ? readTitles_() : std::vector<GameTitle>{};
    return *titles_;
}

GameNameMatch GameFinder::find(const std::string& name) {
    GameNameMatch byLongName = matchGameName(index_, name);
    if (byLongName.longName) return byLongName;

    // A short name is one game, whatever long names the index gives it.
    std::vector<std::string> shortNames;
    for (const auto& [longName, shortName] : index_) addOnce(shortNames, shortName);
    // Exact case goes first, so "hello" finds its game even if another one is called "HELLO".
    for (const bool anyCase : {false, true}) {
        std::vector<std::string> found, foundShort;
        for (const auto& [longName, shortName] : index_) {
            if (!(anyCase ? sameIgnoringCase(shortName, name) : shortName == name)) continue;
            // A short name under two long names is one game; counted twice it would look
            // ambiguous. The first long name stands for it.
            if (std::find(foundShort.begin(), foundShort.end(), shortName) != foundShort.end()) continue;
            foundShort.push_back(shortName);
            found.push_back(longName);
        }
        if (auto match = decided(std::move(found))) return *match;
    }

    std::vector<std::string> found;
    for (const GameTitle& game : titles())
        if (sameIgnoringCase(game.title, name) ||
            (!game.year.empty() && sameIgnoringCase(game.title + " (" + game.year + ")", name)))
            addOnce(found, game.longName);
    if (auto match = decided(std::move(found))) return *match;

    // The long names near it first; only without any, the short names and titles near it.
    if (!byLongName.closeNames.empty()) return byLongName;
    // Short names take the places first; titles fill what is left up to three.
    std::vector<std::string> near = closeNames(shortNames, name);
    std::vector<std::string> gameTitles;
    for (const GameTitle& game : titles()) {
        addOnce(gameTitles, game.title);
        if (!game.year.empty()) addOnce(gameTitles, game.title + " (" + game.year + ")");
    }
    for (const std::string& title : closeNames(gameTitles, name))
        if (near.size() < 3) addOnce(near, title);
    return {std::nullopt, near};
}

GameNameMatch GameFinder::findListed(const std::string& name) const {
    if (index_.contains(name)) return {name, {}};
    std::vector<std::string> found, longNames;
    for (const auto& [longName, shortName] : index_) {
        longNames.push_back(longName);
        if (sameIgnoringCase(longName, name)) found.push_back(longName);
    }
    if (auto match = decided(std::move(found))) return *match;
    return {std::nullopt, closeNames(longNames, name)};
}

} // namespace zub::cli
