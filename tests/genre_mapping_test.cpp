/*
 * Checks how a game's list of genre texts is reduced to a single output genre. mapGenres trims,
 * de-duplicates and sorts the texts, then tries its rules in a fixed order until one applies;
 * whole combinations come first and the table of single genres late. The parameterised cases go
 * through the rules, and the remaining tests tie the rows of MULTI_GENRE_MAPPER, the rows of
 * GENRE_MAPPER and the texts of genreText to lists written out here. A change to either table
 * therefore needs a matching change in this test.
 */
#include "metadata/genre_mapping.h"

#include "testsupport.h"

using namespace zub;

namespace {

struct GenreCase {
    std::vector<std::string> genres;
    std::string expected;
};

// Brackets make blanks and empty texts visible: a list with one empty text prints as "[]", an
// empty list as nothing. The combination test below uses it for its failure messages too.
std::ostream& operator<<(std::ostream& os, const GenreCase& c) {
    for (const auto& g : c.genres) os << "[" << g << "]";
    return os;
}

class MapGenres : public ::testing::TestWithParam<GenreCase> {};

TEST_P(MapGenres, FirstRuleThatAppliesWins) { EXPECT_EQ(mapGenres(GetParam().genres), GetParam().expected); }

// Sorting explains several results. "Sports" and "Action" become Action, Sports; the leading
// Action is dropped and Sports decides. With an empty text added, that text sorts first, Action no
// longer leads and is kept, giving "Action-Adventure". Prefixes work one way, from key to text:
// "Applications" starts with the key "App" and gives "Tools", while "Educational" starts with no
// key of the table. Letter case counts, so "sports" is unknown.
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

// Every combination row, given in reverse order: the rows are found after sorting.
TEST(GenreTables, EveryCombinationIsReachable) {
    // Ties the list below to the table: a combination added there fails here until it gets its own
    // row.
    ASSERT_EQ(MULTI_GENRE_MAPPER.size(), 24u);
    // Several results differ from what the single genres give. "Role-Playing" alone is "RPG", but
    // together with "Board / Party Game" it is "Puzzle", which holds only as long as combinations
    // are tried before the role-playing rule.
    const std::vector<GenreCase> rows = {
        {{"Music", "Action"}, "Music-Rythm"},
        {{"Arcade", "Action"}, "Action-Adventure"},
        {{"Adventure", "Action"}, "Action-Adventure"},
        {{"Horror", "Action"}, "Action-Adventure"},
        {{"Fighting", "Adventure", "Action"}, "BeatEmUp"},
        {{"Platform", "Adventure", "Action"}, "Platform"},
        {{"Text-Based", "Adventure", "Action"}, "Action-Adventure"},
        {{"Simulation", "Adventure", "Action"}, "Action-Adventure"},
        {{"Role-Playing", "Fighting", "Action"}, "BeatEmUp"},
        {{"Role-Playing", "Platform", "Action"}, "Platform"},
        {{"Shooter", "Adventure", "Action"}, "ShootEmUp"},
        {{"Puzzle", "Platform", "Adventure", "Action"}, "Puzzle"},
        {{"Shooter", "Fighting", "Action"}, "ShootEmUp"},
        {{"Platform", "Fighting", "Action"}, "Platform"},
        {{"Shooter", "Platform", "Action"}, "ShootEmUp"},
        {{"Shooter", "Role-Playing", "Action"}, "ShootEmUp"},
        {{"Shooter", "Platform", "Adventure", "Action"}, "ShootEmUp"},
        {{"Fighting", "Adventure"}, "BeatEmUp"},
        {{"Platform", "Adventure"}, "Platform"},
        {{"Simulation", "Adventure"}, "Adventure-Visual"},
        {{"Paddle / Pong", "Arcade"}, "Misc"},
        {{"Role-Playing", "Board / Party Game"}, "Puzzle"},
        {{"Strategy", "Role-Playing", "Board / Party Game"}, "Puzzle"},
        {{"Shooter", "Platform"}, "ShootEmUp"},
    };
    for (const GenreCase& row : rows) EXPECT_EQ(mapGenres(row.genres), row.expected) << row;
}

// Each single genre of the table; those that an earlier rule claims first come out the same.
TEST(GenreTables, SingleGenresMapThroughTheTable) {
    // Keep these rows in the order of the table, as the keys are compared by position below. The
    // order matters in the table itself too, because a text without an exact key takes the first
    // key that is a prefix of it.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Action", "Action-Adventure"},
        {"Adventure", "Adventure-Visual"},
        {"App", "Tools"},
        {"Arcade", "Misc"},
        {"Artillery", "Misc"},
        {"Beat 'em Up", "BeatEmUp"},
        {"Board / Party Game", "Puzzle"},
        {"Board", "Puzzle"},
        {"Cards / Tiles", "Puzzle"},
        {"Casino", "Puzzle"},
        {"Construction and Management Simulation", "Strategy-Management"},
        {"Creativity", "Tools"},
        {"Driving", "Racing"},
        {"FPS", "Gun-FPS"},
        {"Fighting", "BeatEmUp"},
        {"First Person Shooter", "Gun-FPS"},
        {"Flight Simulator", "Simulation"},
        {"Game Show", "Puzzle"},
        {"Horror", "Action-Adventure"},
        {"Interactive Fiction", "Adventure-Visual"},
        {"Interactive Movie", "Adventure-Visual"},
        {"Life Simulation", "Misc"},
        {"Managerial", "Strategy-Management"},
        {"Music", "Music-Rythm"},
        {"Party", "Misc"},
        {"Pinball", "Pinball"},
        {"Platform", "Platform"},
        {"Puzzle", "Puzzle"},
        {"RPG", "RPG"},
        {"Racing / Driving", "Racing"},
        {"Racing", "Racing"},
        {"Reference", "Tools"},
        {"Role-Playing", "RPG"},
        {"Paddle / Pong", "Action-Adventure"},
        {"Shooter", "ShootEmUp"},
        {"Simulation", "Simulation"},
        {"Sports", "Sports"},
        {"Stealth", "Action-Adventure"},
        {"Strategy", "Strategy-Management"},
        {"Text Adventure", "Adventure-Visual"},
        {"Text-Based", "Adventure-Visual"},
        {"Vehicle Simulation", "Simulation"},
        {"Visual Novel", "Adventure-Visual"},
    };
    // Goes through mapGenres and not straight to the table, so the expected text is the final
    // result, including the genres claimed by an earlier rule.
    for (const auto& [genre, expected] : rows) EXPECT_EQ(mapGenres({genre}), expected) << genre;

    // A row added to the table needs its line above.
    ASSERT_EQ(GENRE_MAPPER.size(), rows.size());
    // Compares just the keys; the genres they lead to were checked through mapGenres above.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(GENRE_MAPPER[i].first, rows[i].first) << i;
}

TEST(GenreTables, Texts) {
    // The enumerator's name does not always resemble its text: SHMUP gives "ShootEmUp" and FPS
    // gives "Gun-FPS". The texts are compared exactly, hyphens and capitals included.
    const std::vector<std::pair<Genre, std::string>> texts = {
        {Genre::UNKNOWN, "Unknown"},
        {Genre::MISC, "Misc"},
        {Genre::ACTION_ADVENTURE, "Action-Adventure"},
        {Genre::ADVENTURE_VISUAL, "Adventure-Visual"},
        {Genre::BEATEMUP, "BeatEmUp"},
        {Genre::FPS, "Gun-FPS"},
        {Genre::MUSIC, "Music-Rythm"},
        {Genre::PINBALL, "Pinball"},
        {Genre::PLATFORM, "Platform"},
        {Genre::PUZZLE, "Puzzle"},
        {Genre::RACING, "Racing"},
        {Genre::RPG, "RPG"},
        {Genre::SIMULATION, "Simulation"},
        {Genre::SHMUP, "ShootEmUp"},
        {Genre::SPORTS, "Sports"},
        {Genre::STRATEGY_MANAGEMENT, "Strategy-Management"},
        {Genre::TOOLS, "Tools"},
    };
    // A failure prints the enumerator's number, since the text is the very thing being tested.
    for (const auto& [genre, text] : texts) EXPECT_EQ(genreText(genre), text) << static_cast<int>(genre);
}

} // namespace
