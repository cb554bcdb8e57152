/*
 * Holds two fixed lists of game names and the lookup that tests a game against one of them.
 */
#include "dosbox/lists.h"

#include <algorithm>

namespace zub {

const std::vector<std::string> gamesWithRunBatHandling = {
    "bisle2", "Blood", "Carmaged", "comcon", "comconra", "CrypticP", "lemm3",
    "LewLeon", "MechW2", "rarkani1", "Resurrec", "stjudgec", "heromm2d", "longbow",
};

const std::vector<std::string> gamesWithoutSubFileHandling = {
    "747400", "Frightma", "FreakOut", "ghenkhan", "Spheroid", "TORNADO",
};

// The match is exact and case-sensitive: "Blood" is found, "blood" is not.
bool isListed(const std::vector<std::string>& list, const std::string& game) {
    return std::find(list.begin(), list.end(), game) != list.end();
}

} // namespace zub
