#pragma once

// How the command line finds the games a user names: by --game, or by the lines of a selection file.

#include "collections/gameindex.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zub::cli {

// A game's title as its gamelist entry shows it, with the year of its record.
struct GameTitle {
    std::string longName; // the game, by its long name in the index
    std::string title;    // "Color Bars & Test Tones"
    std::string year;     // "1992", or empty
};

class GameFinder {
public:
    // `readTitles` is called the first time a name is looked for among the gamelist titles.
    GameFinder(const GameIndex& index, std::function<std::vector<GameTitle>()> readTitles);

    // A --game: the long name as written, in another letter case, or without its year (as
    // matchGameName finds it); else the short name that the plan and error messages show ("hello");
    // else the title the gamelist shows, with or without its year, in any letter case. A name that
    // several games match the same way is not found, and those games are its close names; a name
    // not found gets up to three close names, each in the form it is near to.
    GameNameMatch find(const std::string& name);

    // A line of a selection file: a long name as written, else in another letter case.
    GameNameMatch findListed(const std::string& name) const;

private:
    const std::vector<GameTitle>& titles();

    const GameIndex& index_;
    std::function<std::vector<GameTitle>()> readTitles_;
    std::optional<std::vector<GameTitle>> titles_;
};

} // namespace zub::cli
