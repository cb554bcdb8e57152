/*
 * Reduces the list of genres a game has in the collection to one output genre text. Two constant
 * tables drive it: one is matched against the whole sorted list, the other against one genre at a
 * time, first exactly and then by prefix. mapGenres cleans and sorts its input, then goes from the
 * most specific rule to the most general, and the first rule that answers ends the search.
 */
#include "metadata/genre_mapping.h"

#include <algorithm>
#include <array>

namespace zub {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Text of blanks alone gives an empty string: for two blanks begin reaches 2, which is also end,
// so the second loop does not run and nothing is copied.
std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

// The enumerator's value is the index, so the texts must stand in the order of the enumerators:
// FPS is 5 and gives "Gun-FPS". A new enumerator needs its text at the same place, and the index
// is not range-checked. The array is static, so the returned reference stays valid.
const std::string& genreText(Genre genre) {
    static const std::array<std::string, 17> texts = {
        "Unknown", "Misc",        "Action-Adventure", "Adventure-Visual", "BeatEmUp",   "Gun-FPS",
        "Music-Rythm", "Pinball", "Platform",         "Puzzle",           "Racing",     "RPG",
        "Simulation",  "ShootEmUp", "Sports",         "Strategy-Management", "Tools",
    };
    return texts[static_cast<size_t>(genre)];
}

// The prefix search takes the first row that fits, so a longer key has to stand before a shorter
// one that begins it, as "Board / Party Game" does before "Board".
const std::vector<std::pair<std::string, Genre>> GENRE_MAPPER = {
    {"Action", Genre::ACTION_ADVENTURE},
    {"Adventure", Genre::ADVENTURE_VISUAL},
    {"App", Genre::TOOLS},
    {"Arcade", Genre::MISC},
    {"Artillery", Genre::MISC},
    {"Beat 'em Up", Genre::BEATEMUP},
    {"Board / Party Game", Genre::PUZZLE},
    {"Board", Genre::PUZZLE},
    {"Cards / Tiles", Genre::PUZZLE},
    {"Casino", Genre::PUZZLE},
    {"Construction and Management Simulation", Genre::STRATEGY_MANAGEMENT},
    {"Creativity", Genre::TOOLS},
    {"Driving", Genre::RACING},
    {"FPS", Genre::FPS},
    {"Fighting", Genre::BEATEMUP},
    {"First Person Shooter", Genre::FPS},
    {"Flight Simulator", Genre::SIMULATION},
    {"Game Show", Genre::PUZZLE},
    {"Horror", Genre::ACTION_ADVENTURE},
    {"Interactive Fiction", Genre::ADVENTURE_VISUAL},
    {"Interactive Movie", Genre::ADVENTURE_VISUAL},
    {"Life Simulation", Genre::MISC},
    {"Managerial", Genre::STRATEGY_MANAGEMENT},
    {"Music", Genre::MUSIC},
    {"Party", Genre::MISC},
    {"Pinball", Genre::PINBALL},
    {"Platform", Genre::PLATFORM},
    {"Puzzle", Genre::PUZZLE},
    {"RPG", Genre::RPG},
    {"Racing / Driving", Genre::RACING},
    {"Racing", Genre::RACING},
    {"Reference", Genre::TOOLS},
    {"Role-Playing", Genre::RPG},
    {"Paddle / Pong", Genre::ACTION_ADVENTURE},
    {"Shooter", Genre::SHMUP},
    {"Simulation", Genre::SIMULATION},
    {"Sports", Genre::SPORTS},
    {"Stealth", Genre::ACTION_ADVENTURE},
    {"Strategy", Genre::STRATEGY_MANAGEMENT},
    {"Text Adventure", Genre::ADVENTURE_VISUAL},
    {"Text-Based", Genre::ADVENTURE_VISUAL},
    {"Vehicle Simulation", Genre::SIMULATION},
    {"Visual Novel", Genre::ADVENTURE_VISUAL},
};

// Each row is compared for equality with the sorted genres, so its names must be in ascending
// character order, or it could not match. As the whole list has to be equal, the order of the rows
// does not matter.
const std::vector<std::pair<std::vector<std::string>, Genre>> MULTI_GENRE_MAPPER = {
    {{"Action", "Music"}, Genre::MUSIC},
    {{"Action", "Arcade"}, Genre::ACTION_ADVENTURE},
    {{"Action", "Adventure"}, Genre::ACTION_ADVENTURE},
    {{"Action", "Horror"}, Genre::ACTION_ADVENTURE},
    {{"Action", "Adventure", "Fighting"}, Genre::BEATEMUP},
    {{"Action", "Adventure", "Platform"}, Genre::PLATFORM},
    {{"Action", "Adventure", "Text-Based"}, Genre::ACTION_ADVENTURE},
    {{"Action", "Adventure", "Simulation"}, Genre::ACTION_ADVENTURE},
    {{"Action", "Fighting", "Role-Playing"}, Genre::BEATEMUP},
    {{"Action", "Platform", "Role-Playing"}, Genre::PLATFORM},
    {{"Action", "Adventure", "Shooter"}, Genre::SHMUP},
    {{"Action", "Adventure", "Platform", "Puzzle"}, Genre::PUZZLE},
    {{"Action", "Fighting", "Shooter"}, Genre::SHMUP},
    {{"Action", "Fighting", "Platform"}, Genre::PLATFORM},
    {{"Action", "Platform", "Shooter"}, Genre::SHMUP},
    {{"Action", "Role-Playing", "Shooter"}, Genre::SHMUP},
    {{"Action", "Adventure", "Platform", "Shooter"}, Genre::SHMUP},
    {{"Adventure", "Fighting"}, Genre::BEATEMUP},
    {{"Adventure", "Platform"}, Genre::PLATFORM},
    {{"Adventure", "Simulation"}, Genre::ADVENTURE_VISUAL},
    {{"Arcade", "Paddle / Pong"}, Genre::MISC},
    {{"Board / Party Game", "Role-Playing"}, Genre::PUZZLE},
    {{"Board / Party Game", "Role-Playing", "Strategy"}, Genre::PUZZLE},
    {{"Platform", "Shooter"}, Genre::SHMUP},
};

std::string mapGenres(const std::vector<std::string>& input_genres) {
    // Duplicates are compared untrimmed, then each is trimmed and the list sorted by character code.
    std::vector<std::string> unique;
    for (const std::string& genre : input_genres)
        if (!contains(unique, genre)) unique.push_back(genre);
    std::vector<std::string> genres;
    genres.reserve(unique.size());
    for (const std::string& genre : unique) genres.push_back(trim(genre));
    // Sorting makes the combinations independent of the order in the metadata, and brings "Action"
    // and "Arcade" forward for the two removals below.
    std::sort(genres.begin(), genres.end());

    // A complete combination outranks the single-genre rules: "Board / Party Game" with
    // "Role-Playing" gives "Puzzle", not "RPG".
    for (const auto& [combination, genre] : MULTI_GENRE_MAPPER)
        if (combination == genres) return genreText(genre);
    if (contains(genres, "Vehicle Simulation") || contains(genres, "Flight Simulator"))
        return genreText(Genre::SIMULATION);
    // GENRE_MAPPER has no row for these two, so they are settled here: "Education" with
    // "Adventure" gives "Adventure-Visual", alone it gives "Misc".
    if (contains(genres, "Education") || contains(genres, "Quiz"))
        return genreText(contains(genres, "Adventure") || contains(genres, "Visual Novel") ? Genre::ADVENTURE_VISUAL
                                                                                            : Genre::MISC);
    if (contains(genres, "First Person Shooter")) return genreText(Genre::FPS);
    if (contains(genres, "RPG") || contains(genres, "Role-Playing")) return genreText(Genre::RPG);
    // Tested before the loop, which goes by alphabet: "Adventure" with "Puzzle" would otherwise
    // end at "Adventure".
    if (contains(genres, "Puzzle")) return genreText(Genre::PUZZLE);

    // "Action" and then "Arcade" give way to a more telling genre: "Action", "Arcade", "Racing"
    // ends as "Racing". The size test keeps the last genre, so "Action" alone still gives
    // "Action-Adventure".
    if (genres.size() > 1 && genres.front() == "Action") genres.erase(genres.begin());
    if (genres.size() > 1 && genres.front() == "Arcade") genres.erase(genres.begin());

    for (const std::string& text : genres) {
        for (const auto& [key, genre] : GENRE_MAPPER)
            if (key == text) return genreText(genre);
        // Reached when no row is equal: "Racing Sim" begins with "Racing" and gives "Racing". Both
        // searches run for one genre before the next genre is tried.
        for (const auto& [key, genre] : GENRE_MAPPER)
            if (text.starts_with(key)) return genreText(genre);
    }
    return genreText(Genre::UNKNOWN);
}

} // namespace zub
