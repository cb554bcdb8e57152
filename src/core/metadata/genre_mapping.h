#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

// Output genres: they name genre folders and fill the gamelist's genre, exactly as spelled.
enum class Genre {
    UNKNOWN,
    MISC,
    ACTION_ADVENTURE,
    ADVENTURE_VISUAL,
    BEATEMUP,
    FPS,
    MUSIC,
    PINBALL,
    PLATFORM,
    PUZZLE,
    RACING,
    RPG,
    SIMULATION,
    SHMUP,
    SPORTS,
    STRATEGY_MANAGEMENT,
    TOOLS,
};

const std::string& genreText(Genre genre);

// One collection genre to an output genre; the order matters for the prefix search.
extern const std::vector<std::pair<std::string, Genre>> GENRE_MAPPER;
// A complete, sorted combination of collection genres to an output genre.
extern const std::vector<std::pair<std::vector<std::string>, Genre>> MULTI_GENRE_MAPPER;

// The output genre text for a game's collection genres.
std::string mapGenres(const std::vector<std::string>& input_genres);

} // namespace zub
