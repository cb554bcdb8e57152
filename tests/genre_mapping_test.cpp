#include "metadata/genre_mapping.h"

#include "testsupport.h"

using namespace zub;

namespace {

struct GenreCase {
    std::vector<std::string> genres;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const GenreCase& c) {
    for (const auto& g : c.genres) os << "[" << g << "]";
    return os;
}

class MapGenres : public ::testing::TestWithParam<GenreCase> {};

TEST_P(MapGenres, FirstRuleThatAppliesWins) { EXPECT_EQ(mapGenres(GetParam().genres), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rules, MapGenres,
    ::testing::Values(
        // combinations: compared after trimming, de-duplication and sorting
        GenreCase{{"Action", " Adventure"}, "Action-Adventure"},
        GenreCase{{"Adventure", "Action", "Action"}, "Action-Adventure"},
        GenreCase{{"Role-Playing", "Board / Party Game"}, "Puzzle"},
        GenreCase{{"Shooter", "Platform", "Adventure", "Action"}, "ShootEmUp"},
        // rule 3
        GenreCase{{"Vehicle Simulation", "Racing"}, "Simulation"},
        GenreCase{{"Flight Simulator", "Action"}, "Simulation"},
        // rule 4
        GenreCase{{"Education"}, "Misc"},
        GenreCase{{"Education", "Visual Novel"}, "Adventure-Visual"},
        GenreCase{{"Quiz", "Adventure"}, "Adventure-Visual"},
        GenreCase{{"Quiz", "Puzzle"}, "Misc"},
        // rule 5, 6, 7
        GenreCase{{"First Person Shooter", "Role-Playing"}, "Gun-FPS"},
        GenreCase{{"Strategy", "Role-Playing"}, "RPG"},
        GenreCase{{"RPG", "Puzzle"}, "RPG"},
        GenreCase{{"Sports", "Puzzle"}, "Puzzle"},
        // rule 8: a leading Action, then a leading Arcade, is dropped only from longer lists
        GenreCase{{"Sports", "Action"}, "Sports"},
        GenreCase{{"Action"}, "Action-Adventure"},
        GenreCase{{"Arcade"}, "Misc"},
        GenreCase{{"Arcade", "Shooter"}, "ShootEmUp"},
        GenreCase{{"Action", "Arcade", "Sports"}, "Sports"},
        GenreCase{{"Action", "Sports", ""}, "Action-Adventure"},
        // rule 9: exact key, then the first key that is a prefix, per text in order
        GenreCase{{"Sports", "Racing"}, "Racing"},
        GenreCase{{"Shooter / Space"}, "ShootEmUp"},
        GenreCase{{"Racing / Driving"}, "Racing"},
        GenreCase{{"Boardgame"}, "Puzzle"},
        GenreCase{{"Applications"}, "Tools"},
        GenreCase{{"Educational"}, "Unknown"},
        GenreCase{{"sports"}, "Unknown"},
        GenreCase{{"Zzz", "Strategy"}, "Strategy-Management"},
        // rule 10
        GenreCase{{}, "Unknown"},
        GenreCase{{""}, "Unknown"}));

TEST(GenreTables, EveryCombinationIsReachable) {
    ASSERT_EQ(GENRE_MAPPER.size(), 43u);
    ASSERT_EQ(MULTI_GENRE_MAPPER.size(), 24u);
    for (const auto& [combination, genre] : MULTI_GENRE_MAPPER) {
        std::vector<std::string> reversed(combination.rbegin(), combination.rend());
        EXPECT_EQ(mapGenres(reversed), genreText(genre)) << combination.front();
    }
}

TEST(GenreTables, SingleGenresMapThroughTheTable) {
    for (const auto& [key, genre] : GENRE_MAPPER) {
        // Single texts that an earlier rule claims first.
        if (key == "Vehicle Simulation" || key == "Flight Simulator" || key == "First Person Shooter" || key == "RPG" ||
            key == "Role-Playing" || key == "Puzzle")
            continue;
        EXPECT_EQ(mapGenres({key}), genreText(genre)) << key;
    }
}

TEST(GenreTables, Texts) {
    EXPECT_EQ(genreText(Genre::MUSIC), "Music-Rythm");
    EXPECT_EQ(genreText(Genre::FPS), "Gun-FPS");
    EXPECT_EQ(genreText(Genre::STRATEGY_MANAGEMENT), "Strategy-Management");
    EXPECT_EQ(genreText(Genre::TOOLS), "Tools");
    EXPECT_EQ(genreText(Genre::UNKNOWN), "Unknown");
}

} // namespace
