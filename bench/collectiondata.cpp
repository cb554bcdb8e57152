/*
 * Makes a reproducible, invented game collection on disk, a metadata XML file and a tree of empty
 * pictures, and returns its paths and counts. prepareCollection reuses a collection whose marker
 * file still matches; otherwise it clears the folder and runs generate in a child process. The
 * counts come back through that marker, which is written last. One generator runs through the
 * games, the XML and the pictures in turn, so adding, dropping or moving a single draw changes
 * what follows it. The set of picture keys is shared too: it keeps the surplus pictures from
 * matching a listed title.
 */
#include "collectiondata.h"
#include "measure.h"

#include "random.h"
#include "base/platform.h"
#include "collectionwriter.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

// The layout of the collection. Changing any of these changes the fingerprint, so an older
// collection on disk is regenerated rather than reused.
constexpr std::uint64_t seed = 0x3e7a'da7a'c011'ec71;
constexpr int gameCount = 7000;
// An exact number, not just a limit: generate tops the set up with pictures of unlisted titles
// until it is reached.
constexpr std::uint64_t pictureCount = 150000;
constexpr int titleHitPercent = 90;     // pictures named after the title
constexpr int shortNameHitPercent = 4;  // pictures named after the short name only; the rest have none
constexpr int manualPercent = 35;
// With middling draws a game gets 6 paragraphs of 950 bytes, some 5.7 KB, which for 7000 games
// makes about 40 MB of notes. These ranges therefore decide most of the size of the XML.
constexpr std::uint64_t notesParagraphsMin = 3;
constexpr std::uint64_t notesParagraphsMax = 9;
constexpr std::uint64_t paragraphBytesMin = 350;
constexpr std::uint64_t paragraphBytesMax = 1550;
// The fingerprint does not cover the word lists below or the generating code. After a change to
// either, a new text here makes sure that old collections on disk are replaced.
constexpr const char* formatVersion = "zub-bench collection v1";

const char* completeMarker = "COMPLETE";
// Serves as the Platform text, as the name of the XML file and as the image folder, so all three
// change together.
const char* metadataId = "MS-DOS";

constexpr std::array<const char*, 4> pictureFolders = {"Box - Front", "Fanart - Box - Front",
                                                       "Screenshot - Game Title", "Screenshot - Gameplay"};
// The values index pictureFolders, so both must keep the same order: Gameplay is 3 and stands for
// "Screenshot - Gameplay".
enum Kind { Front, Fanart, TitleScreen, Gameplay };

// Used both as Region texts in the XML and as subfolder names, so an entry must be usable as a
// single folder name.
const std::vector<std::string> regions = {"North America", "Europe",        "Japan",     "World",
                                          "United Kingdom", "Germany",      "France",    "United States",
                                          "Australia",      "Spain",        "Italy",     "Brazil"};

const std::vector<std::string> adjectives = {
    "Dark",    "Lost",     "Golden",  "Secret",  "Hidden", "Eternal", "Forgotten", "Crimson", "Silent", "Savage",
    "Mighty",  "Cosmic",   "Iron",    "Crystal", "Super",  "Hyper",   "Turbo",     "Mega",    "Ultimate", "Ancient",
    "Wild",    "Frozen",   "Burning", "Broken",  "Last",   "First",   "Final",     "Black",   "Red",    "Blue",
    "Silver",  "Little",   "Great",   "Mystic",  "Royal",  "Brave",   "Sacred",    "Deadly",  "Haunted", "Electric",
    "Atomic",  "Galactic", "Magic",   "Stellar", "Lunar",  "Solar",   "Steel",     "Shining", "Twisted", "Infinite"};

const std::vector<std::string> nouns = {
    "Dragon",   "Quest",    "Knight",   "Star",      "Shadow",   "Castle",     "Empire",    "Legend",   "Kingdom",
    "Warrior",  "Galaxy",   "Dungeon",  "Master",    "Racer",    "Tank",       "Island",    "Pirate",   "Ninja",
    "Robot",    "City",     "Sword",    "Thunder",   "Wing",     "Storm",      "Moon",      "Night",    "Planet",
    "Tower",    "Labyrinth", "Commando", "Pilot",    "Wizard",   "Fortress",   "Jungle",    "Ocean",    "Desert",
    "Mission",  "Invasion", "Odyssey",  "Saga",      "Chronicles", "Tales",    "Trek",      "Fury",     "Strike",
    "Squadron", "Crusade",  "Gambit",   "Arena",     "Circus",   "Mansion",    "Temple",    "Voyage",   "Harbor",
    "Frontier", "Colony",   "Sector",   "Hunter",    "Raider",   "Ranger",     "Baron",     "Duke",     "Princess",
    "Golem",    "Phantom",  "Mutant",   "Zombie",    "Alien",    "Comet",      "Rocket",    "Pinball",  "Soccer",
    "Golf",     "Tennis",   "Hockey",   "Chess",     "Poker",    "Tycoon",     "Railroad",  "Airport",  "Hospital",
    "Detective", "Spy",     "Agent",    "Cauldron",  "Serpent",  "Knightmare", "Gauntlet",  "Catacomb", "Blaster"};

const std::vector<std::string> heroes = {"Jack",  "Ozzie", "Dizzy", "Willy",  "Max",    "Sam",   "Rex",    "Bob",
                                         "Zak",   "Larry", "Roger", "Indy",   "Elvira", "Morgan", "Nancy", "Bruno",
                                         "Ingrid", "Hugo", "Sven",  "Miriam", "Otto",   "Pepe",  "Kiki",   "Gus"};

// Words with accents and other letters beyond ASCII, as they turn up in European titles.
const std::vector<std::string> accented = {
    "Caf\xC3\xA9",          "\xC3\x9C" "ber",        "Se\xC3\xB1or",     "Ch\xC3\xA2teau", "Ma\xC3\xB1" "ana",
    "Bj\xC3\xB6rn",         "Z\xC3\xBCrich",         "H\xC3\xB4tel",     "Cr\xC3\xA8me",   "Na\xC3\xAFve",
    "R\xC3\xA9sum\xC3\xA9", "L\xC3\xA9gende",        "D\xC3\xA9" "fi",   "Krak\xC3\xB3w",  "Fianc\xC3\xA9" "e",
    "\xC3\x96land",         "S\xC3\xA3o Paulo",      "Gar\xC3\xA7on",    "Fa\xC3\xA7" "ade", "Rh\xC3\xB4ne",
    "\xC3\x89toile",        "K\xC3\xB6nig",          "Stra\xC3\x9F" "e", "M\xC3\xBCnchen", "\xC3\x85sa"};

// The literal for Montréal is split because a hexadecimal escape takes in every hex digit that
// follows; unsplit, the "a" would become part of the escape. Entries with their own article give
// titles such as "The Quest of the Void".
const std::vector<std::string> places = {"Atlantis", "Avalon",   "Carthage", "Babylon",  "Camelot", "Eldoria",
                                         "Xanadu",   "the Void", "the North", "Mars",    "Venus",   "Tokyo",
                                         "Paris",    "Berlin",   "Zanzibar", "Cairo",    "Rome",    "Hyperborea",
                                         "K\xC3\xB6ln", "Montr\xC3\xA9" "al", "Mal\xC3\xA9", "the Deep"};

const std::vector<std::string> romans = {"II", "III", "IV", "V", "VI"};

// No entry may contain a semicolon, which separates the genres of a game, and makeGames needs at
// least three different entries to finish its drawing.
const std::vector<std::string> genres = {"Action",
                                         "Adventure",
                                         "Arcade",
                                         "Platform",
                                         "Puzzle",
                                         "Racing / Driving",
                                         "Role-Playing",
                                         "Shooter",
                                         "Simulation",
                                         "Sports",
                                         "Strategy",
                                         "Board / Party Game",
                                         "Cards / Tiles",
                                         "Casino",
                                         "Education",
                                         "Fighting",
                                         "Flight Simulator",
                                         "Horror",
                                         "Life Simulation",
                                         "Pinball",
                                         "Quiz",
                                         "Stealth",
                                         "Text-Based",
                                         "Construction and Management Simulation",
                                         "Vehicle Simulation",
                                         "Visual Novel",
                                         "Beat 'em Up",
                                         "Music",
                                         "Interactive Fiction",
                                         "First Person Shooter",
                                         "Paddle / Pong",
                                         "Shooter / Space"};

const std::vector<std::string> companySuffixes = {"Software", "Entertainment", "Games",       "Interactive",
                                                  "Studios",  "Productions",   "Soft",        "Digital",
                                                  "Inc.",     "Ltd.",          "Corporation", "Design"};

const std::vector<std::string> playModes = {"Single Player", "Multiplayer", "Single Player; Multiplayer",
                                            "Cooperative; Multiplayer"};

// Words of the descriptions, common English with the odd name, apostrophe and accent.
const std::vector<std::string> noteWords = {
    "the",      "of",        "and",     "a",         "to",       "in",        "is",        "you",       "that",
    "it",       "he",        "was",     "for",       "on",       "are",       "as",        "with",      "his",
    "they",     "at",        "be",      "this",      "from",     "have",      "or",        "by",        "one",
    "had",      "not",       "but",     "what",      "all",      "were",      "when",      "we",        "there",
    "can",      "an",        "your",    "which",     "their",    "said",      "if",        "do",        "will",
    "each",     "about",     "how",     "up",        "out",      "them",      "then",      "she",       "many",
    "some",     "so",        "these",   "would",     "other",    "into",      "has",       "more",      "her",
    "two",      "like",      "him",     "see",       "time",     "could",     "no",        "make",      "than",
    "first",    "been",      "its",     "who",       "now",      "people",    "my",        "made",      "over",
    "did",      "down",      "only",    "way",       "find",     "use",       "may",       "water",     "long",
    "little",   "very",      "after",   "words",     "called",   "just",      "where",     "most",      "know",
    "game",     "player",    "players", "level",     "levels",   "enemies",   "weapons",   "hero",      "world",
    "castle",   "dungeon",   "monsters", "treasure", "puzzles",  "graphics",  "sound",     "music",     "VGA",
    "EGA",      "AdLib",     "Sound Blaster", "keyboard", "joystick", "mouse", "save",     "mission",   "missions",
    "campaign", "scenario",  "map",     "maps",      "city",     "planet",    "ship",      "ships",     "race",
    "car",      "track",     "season",  "team",      "league",   "strategy",  "resources", "army",      "battle",
    "battles",  "spell",     "spells",  "party",     "quest",    "villagers", "kingdom",   "evil",      "wizard",
    "princess", "rescue",    "escape",  "explore",   "collect",  "defeat",    "build",     "manage",    "fly",
    "drive",    "shoot",     "jump",    "solve",     "discover", "secret",    "ancient",   "dark",      "mysterious",
    "powerful", "dangerous", "famous",  "classic",   "original", "sequel",    "shareware", "episode",   "episodes",
    "released", "developed", "published", "version", "edition",  "disk",      "floppy",    "CD-ROM",    "DOS",
    "it's",     "player's",  "don't",   "can't",     "hero's",   "world's",   "Caf\xC3\xA9", "na\xC3\xAFve",
    "d\xC3\xA9j\xC3\xA0 vu", "r\xC3\xB4le", "&",     "1990",     "1993",      "256",       "16",        "three"};

// An empty string means that the value is not known. Year, month and day are either all set or all
// empty, and metadataXml tests only the year.
struct Game {
    std::string title;
    std::string pictureBase; // the title as a picture file name, before "-01.jpg"
    // At most 8 characters and unique in the collection, as it names the game's folder.
    std::string shortName;
    std::string launchName;
    std::string year;
    std::string month;
    std::string day;
    std::string developer;
    std::string publisher;
    std::string genre;
    std::string manualPath;
    enum Pictures { ByTitle, ByShortName, None } pictures = None;
};

// Concatenates in reading order: the pieces of a braced list are evaluated left to right, so the
// random numbers drawn for them come in the same order with every compiler.
std::string cat(std::initializer_list<std::string_view> pieces) {
    // The views may point into temporaries such as the result of subtitle(rng). Those last until
    // the end of the calling expression, and the characters are copied here before that.
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    return text;
}

std::string format2(std::uint64_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(value));
    return text;
}

// One line without a break, since readManifest compares it with the first line of the marker.
std::string fingerprint() {
    std::ostringstream out;
    out << formatVersion << " seed=" << seed << " games=" << gameCount << " pictures=" << pictureCount
        << " hits=" << titleHitPercent << "/" << shortNameHitPercent << " manuals=" << manualPercent
        << " notes=" << notesParagraphsMin << "-" << notesParagraphsMax << "x" << paragraphBytesMin << "-"
        << paragraphBytesMax;
    return out.str();
}

// from must not be empty: an empty text is found at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The picture file name of a title, as the collection names its pictures: characters that file
// systems or the collection's tools refuse become "_", and "é" loses its accent.
std::string pictureBaseOf(std::string title) {
    // Works byte by byte: the bytes of a multi-byte UTF-8 letter are all 0x80 or above and so
    // match none of these. "Where's Max?" becomes "Where_s Max_".
    for (char& c : title)
        if (c == ':' || c == '\'' || c == '?' || c == '*' || c == '/') c = '_';
    // Only the lower-case letter is changed; other accents stay, so "Zürich" keeps its "ü".
    replaceAll(title, "\xC3\xA9", "e");
    return title;
}

// The launch batch name of a title: its letters, with the year in parentheses.
std::string launchNameOf(std::string title, const std::string& year) {
    // With the year 1993, "Iron Quest: Part 3" becomes "Iron Quest - Part 3 (1993)": the colon
    // turns into " -" and the blank after it stays. Without a year there are no parentheses.
    replaceAll(title, ":", " -");
    std::string name;
    for (char c : title)
        if (c != '?' && c != '*' && c != '/' && c != '!') name += c;
    return year.empty() ? name : name + " (" + year + ")";
}

// No subtitle contains a colon, so a title has one at most. The arm with two draws goes through
// cat to fix their order; the others draw once at most and can use +.
std::string subtitle(Random& rng) {
    switch (rng.between(0, 7)) {
    case 0: return cat({rng.pick(adjectives), " ", rng.pick(nouns)});
    case 1: return "The " + rng.pick(nouns) + "'s Revenge";
    case 2: return "Return of the " + rng.pick(nouns);
    case 3: return "Part " + std::to_string(rng.between(2, 5));
    case 4: return "Episode " + rng.pick(romans);
    case 5: return "Special Edition";
    case 6: return "The " + rng.pick(adjectives) + " Years";
    default: return "Director's Cut";
    }
}

// A title of at least two words, so that no title is ever taken for a short name.
std::string makeTitle(Random& rng) {
    std::string title;
    // Cases 0 and 1 share an arm, which makes a plain adjective and noun twice as likely as any
    // other pattern.
    switch (rng.between(0, 11)) {
    case 0:
    case 1: title = cat({rng.pick(adjectives), " ", rng.pick(nouns)}); break;
    case 2: title = cat({"The ", rng.pick(nouns), " of ", rng.pick(places)}); break;
    case 3: title = cat({rng.pick(heroes), "'s ", rng.pick(nouns)}); break;
    case 4: title = cat({rng.pick(nouns), " & ", rng.pick(nouns)}); break;
    case 5: title = cat({rng.pick(nouns), " ", rng.pick(nouns), ": ", subtitle(rng)}); break;
    case 6: title = cat({rng.pick(adjectives), " ", rng.pick(nouns), " ", rng.pick(romans)}); break;
    case 7: title = cat({rng.pick(accented), " ", rng.pick(nouns)}); break;
    case 8: title = cat({rng.pick(nouns), " ", rng.pick(accented)}); break;
    case 9: title = cat({"Where's ", rng.pick(heroes), "?"}); break;
    case 10: title = cat({rng.pick(adjectives), " ", rng.pick(nouns), " '", std::to_string(rng.between(88, 99))}); break;
    default: title = cat({rng.pick(nouns), " ", rng.pick(nouns), "!"}); break;
    }
    // The percentage is drawn first and for every title, even when the colon from case 5 then
    // rules out a second subtitle. Swapping the two tests would change the sequence of random
    // numbers.
    if (rng.percent(18) && title.find(':') == std::string::npos) title += ": " + subtitle(rng);
    return title;
}

std::string company(Random& rng) {
    switch (rng.between(0, 5)) {
    case 0: return cat({rng.pick(heroes), " & ", rng.pick(heroes), " ", rng.pick(companySuffixes)});
    case 1: return cat({rng.pick(accented), " ", rng.pick(companySuffixes)});
    default: return cat({rng.pick(adjectives), " ", rng.pick(nouns), " ", rng.pick(companySuffixes)});
    }
}

// A short name as the collection uses for folder names: lower-case letters and digits of the title.
std::string shortNameOf(const std::string& title, std::set<std::string>& taken) {
    // Letters outside ASCII are dropped byte by byte: "Café Quest" gives "cafquest".
    std::string base;
    for (char c : title) {
        if (c >= 'A' && c <= 'Z') base += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) base += c;
        if (base.size() == 8) break;
    }
    // "Pył" leaves only "py", which is filled up to "pygame".
    if (base.size() < 3) base += "game";
    std::string name = base;
    // insert both tests and reserves the name. With "darkques" taken, the next game gets
    // "darkque2", and the one that reaches n = 10 gets "darkqu10".
    for (int n = 2; !taken.insert(name).second; ++n) {
        const std::string suffix = std::to_string(n);
        // The base gives way to the suffix so that the name stays within 8 characters; the limit
        // of 7 leaves at least one character of it.
        name = base.substr(0, std::min(base.size(), 8 - std::min<size_t>(suffix.size(), 7))) + suffix;
    }
    return name;
}

// Returns a title whose picture name no earlier title shares.
std::string uniqueTitle(Random& rng, std::set<std::string>& pictureKeys) {
    // Titles are compared by their lower-case picture name, so two that differ only in case or in
    // "?" against ":" count as equal. Every rejected title has still used up draws.
    for (;;) {
        std::string title = makeTitle(rng);
        if (pictureKeys.insert(zub::toLowerText(pictureBaseOf(title))).second) return title;
    }
}

// pictureKeys is filled for the caller, who needs it again for the surplus pictures; short names
// only have to be unique in here.
std::vector<Game> makeGames(Random& rng, std::set<std::string>& pictureKeys) {
    std::vector<Game> games;
    std::set<std::string> shortNames;
    for (int i = 0; i < gameCount; ++i) {
        Game game;
        if (i == gameCount / 2) {
            // A title that is looked up under another name.
            game.title = "Py\xC5\x82";
            game.pictureBase = "Pyl";
            // uniqueTitle is bypassed here, so the lower-case key is entered by hand.
            pictureKeys.insert("pyl");
        } else {
            game.title = uniqueTitle(rng, pictureKeys);
            game.pictureBase = pictureBaseOf(game.title);
        }
        game.shortName = shortNameOf(game.title, shortNames);
        if (rng.percent(95)) {
            const std::uint64_t year = rng.percent(70) ? rng.between(1989, 1997) : rng.between(1981, 2002);
            game.year = std::to_string(year);
            game.month = format2(rng.between(1, 12));
            // Stopping at 28 gives a valid date in every month, February included.
            game.day = format2(rng.between(1, 28));
        }
        game.launchName = launchNameOf(game.title, game.year);
        if (rng.percent(90)) game.developer = company(rng);
        // The test before the question mark is the whole of "30 percent and a developer is known".
        // The percentage is therefore drawn first, and a new company is drawn when either part
        // fails.
        if (rng.percent(92)) game.publisher = rng.percent(30) && !game.developer.empty() ? game.developer : company(rng);
        if (rng.percent(97)) {
            const std::uint64_t count = rng.percent(45) ? 1 : rng.between(2, 3);
            std::vector<std::string> chosen;
            // A genre drawn twice is thrown away and drawn again, so the loop ends with count
            // different ones.
            while (chosen.size() < count) {
                const std::string& genre = rng.pick(genres);
                if (std::find(chosen.begin(), chosen.end(), genre) == chosen.end()) chosen.push_back(genre);
            }
            for (const std::string& genre : chosen) {
                // Comparing addresses tells the first element from the others, which get a
                // separator in front. Both spellings occur, as in "Action;Puzzle; Sports".
                if (&genre != &chosen.front()) game.genre += rng.percent(12) ? "; " : ";";
                game.genre += genre;
            }
        }
        if (rng.percent(manualPercent)) game.manualPath = "Manuals\\MS-DOS\\" + game.pictureBase + "-01.pdf";
        const auto roll = rng.between(0, 99);
        // Rolls of 0 to 89 mean title, 90 to 93 short name and 94 to 99 none, or roughly 6300, 280
        // and 420 of the 7000 games.
        game.pictures = roll < titleHitPercent ? Game::ByTitle
                        : roll < titleHitPercent + shortNameHitPercent ? Game::ByShortName
                                                                        : Game::None;
        // Set after the roll, so the fixed title uses the same draw as other games yet is sure to
        // ask for pictures.
        if (game.title == "Py\xC5\x82") game.pictures = Game::ByTitle;
        games.push_back(std::move(game));
    }
    return games;
}

// ---- The metadata XML ---------------------------------------------------------------------------

std::string guid(Random& rng) {
    // The two draws happen in this order, as the declarators of one declaration are evaluated left
    // to right. The first fills the groups of 8, 4 and 4 digits, the second those of 4 and 12;
    // with four hyphens that is 36 characters.
    const std::uint64_t a = rng.next(), b = rng.next();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return text;
}

std::string notes(Random& rng, const Game& game) {
    std::string text;
    const std::uint64_t paragraphs = rng.between(notesParagraphsMin, notesParagraphsMax);
    for (std::uint64_t p = 0; p < paragraphs; ++p) {
        if (p) text += "\r\n\r\n";
        // A lower bound: the paragraph ends with the first word that reaches it, so it can be a
        // few bytes longer than drawn.
        const size_t end = text.size() + rng.between(paragraphBytesMin, paragraphBytesMax);
        bool sentenceStart = true;
        while (text.size() < end) {
            std::string word = rng.percent(3) ? game.title : rng.pick(noteWords);
            if (sentenceStart && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
            text += word;
            sentenceStart = false;
            // Marks of 0 to 7 end the sentence, 8 to 11 put a comma, and the other 88 in 100 a
            // plain space.
            const auto mark = rng.between(0, 99);
            if (mark < 8) {
                text += ". ";
                sentenceStart = true;
            } else if (mark < 12) {
                text += ", ";
            } else {
                text += ' ';
            }
        }
        // All three branches end in a space, and the paragraph is never empty, so this overwrites
        // that space.
        text.back() = '.';
    }
    return text;
}

// Builds the whole document in memory. Its draws are spread among the element calls, so moving,
// adding or removing a line that uses rng changes the rest of the XML and the pictures.
std::string metadataXml(Random& rng, const std::vector<Game>& games) {
    // Spelled as the collection's own file: CR LF line ends, empty elements as "<Tag />".
    zubcollection::MetadataXml xml({"<?xml version=\"1.0\" standalone=\"yes\"?>", "LaunchBox", "\r\n", true});
    // Room for the 40 MB or so of notes plus the markup around them, 56 MiB in all.
    xml.reserve(56u << 20);
    // The collection lists itself as a game, which the metadata store skips.
    xml.open("Game");
    xml.element("ApplicationPath", "Zub\\ZubDOS\\!dos\\ZubDOS.bat");
    xml.element("Title", "ZubDOS");
    xml.element("Platform", metadataId);
    xml.close("Game");
    for (const Game& game : games) {
        // Drawn for every game, even one without a date, where it goes unused.
        const char* zone = rng.percent(50) ? "-07:00" : "-08:00";
        const std::string date = game.year.empty() ? "" : cat({game.year, "-", game.month, "-", game.day, "T00:00:00", zone});
        char added[48];
        {
            // Named variables in one declaration fix the order of the seven draws. As arguments of
            // snprintf they would be evaluated in an order the compiler chooses.
            const auto year = rng.between(2019, 2023), month = rng.between(1, 12), day = rng.between(1, 28),
                       hour = rng.between(0, 23), minute = rng.between(0, 59), second = rng.between(0, 59),
                       fraction = rng.between(0, 9999999);
            std::snprintf(added, sizeof added, "%04u-%02u-%02uT%02u:%02u:%02u.%07u+01:00", static_cast<unsigned>(year),
                          static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(hour),
                          static_cast<unsigned>(minute), static_cast<unsigned>(second), static_cast<unsigned>(fraction));
        }
        xml.open("Game");
        xml.element("ApplicationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\" + game.launchName + ".bat");
        xml.element("CommandLine", "");
        xml.element("Completed", "false");
        xml.element("ConfigurationCommandLine", "");
        xml.element("ConfigurationPath", "");
        xml.element("DateAdded", added);
        xml.element("DateModified", added);
        xml.element("Developer", game.developer);
        xml.element("DosBoxConfigurationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\dosbox.conf");
        xml.element("Emulator", "");
        xml.element("Favorite", "false");
        xml.element("ID", guid(rng));
        xml.element("ManualPath", game.manualPath);
        xml.element("Notes", notes(rng, game));
        xml.element("Platform", metadataId);
        xml.element("Publisher", game.publisher);
        xml.element("Rating", rng.percent(60) ? "Not Rated" : "E - Everyone");
        xml.element("ReleaseDate", date);
        xml.element("RootFolder", "Zub\\ZubDOS\\!dos\\" + game.shortName);
        xml.element("ScummVMAspectCorrection", "false");
        xml.element("ScummVMFullscreen", "false");
        xml.element("SortTitle", "");
        xml.element("Source", "");
        xml.element("StarRatingFloat", "0");
        xml.element("StarRating", "0");
        xml.element("CommunityStarRating",
                    cat({std::to_string(rng.between(1, 4)), ".", std::to_string(rng.between(0, 9))}));
        xml.element("CommunityStarRatingTotalVotes", std::to_string(rng.between(0, 120)));
        xml.element("Status", "");
        xml.element("DatabaseID", std::to_string(rng.between(1000, 400000)));
        xml.element("WikipediaURL", rng.percent(40) ? "https://en.wikipedia.org/wiki/" + game.shortName : "");
        xml.element("Title", game.title);
        xml.element("UseDosBox", "true");
        xml.element("UseScummVM", "false");
        xml.element("Version", "");
        // Takes the title up to its colon, "Iron Quest" from "Iron Quest: Part 3". Without a colon
        // find returns npos and substr yields the whole title.
        xml.element("Series", rng.percent(20) ? game.title.substr(0, game.title.find(':')) : "");
        xml.element("PlayMode", rng.pick(playModes));
        xml.element("Region", rng.pick(regions));
        xml.element("PlayCount", "0");
        xml.element("Portable", "false");
        xml.element("VideoPath", "");
        xml.element("Hide", "false");
        xml.element("Broken", "false");
        xml.element("Genre", game.genre);
        xml.element("MaxPlayers", std::to_string(rng.between(1, 4)));
        xml.element("ReleaseType", "Released");
        xml.close("Game");
        if (rng.percent(15)) {
            xml.open("AdditionalApplication");
            xml.element("Id", guid(rng));
            xml.element("ApplicationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\Setup.bat");
            xml.element("GameID", guid(rng));
            xml.element("Name", "Setup");
            xml.close("AdditionalApplication");
        }
        if (rng.percent(10)) {
            xml.open("AlternateName");
            xml.element("Name", game.title + " " + rng.pick(romans));
            xml.element("Region", rng.pick(regions));
            xml.close("AlternateName");
        }
    }
    return xml.finish();
}

// ---- The pictures -------------------------------------------------------------------------------

class PictureSet {
public:
    // Adds a picture; false when the same file is already there.
    bool add(Kind kind, const std::string& region, const std::string& base, int number, const std::string& extension) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%02d", number);
        std::string path = std::string(pictureFolders[kind]) + "/";
        // An empty region puts the file straight into the folder of its kind. Region "Japan" gives
        // a path like "Box - Front/Japan/Dark Quest-01.jpg".
        if (!region.empty()) {
            // Noted separately so that generate can create the folders before the files in them.
            folders_.insert(std::string(pictureFolders[kind]) + "/" + region);
            path += region + "/";
        }
        path += base + suffix + extension;
        return files_.insert(std::move(path)).second;
    }
    std::uint64_t size() const { return files_.size(); }
    const std::set<std::string>& files() const { return files_; }
    const std::set<std::string>& folders() const { return folders_; }

private:
    // Paths relative to the image root. The set keeps them sorted, so files are created in path
    // order, not in the order they were drawn.
    std::set<std::string> files_;
    // Holds region subfolders only; the four folders in pictureFolders are not counted here.
    std::set<std::string> folders_;
};

std::string extensionFor(Random& rng) {
    const auto roll = rng.between(0, 99);
    return roll < 80 ? ".jpg" : roll < 96 ? ".png" : ".gif";
}

// The pictures of one game named after base; at least one of them numbered 01 or 02, so that a
// lookup finds it. Stops once the set is full.
void addGamePictures(Random& rng, PictureSet& set, const std::string& base) {
    const std::string main = extensionFor(rng);
    // In 80 of 100 cases a block keeps the main extension; otherwise a new one is drawn, which may
    // turn out the same.
    const auto other = [&] { return rng.percent(80) ? main : extensionFor(rng); };
    bool findable = false;
    const auto add = [&](Kind kind, const std::string& region, int number, const std::string& extension) {
        // Once the set is full this does nothing, so topping up stops exactly at pictureCount and
        // the last base name may end up with fewer pictures or none.
        if (set.size() >= pictureCount) return;
        if (set.add(kind, region, base, number, extension) && number <= 2) findable = true;
    };
    if (rng.percent(85)) {
        // One in twenty of these series starts at 02, so a lookup in this folder that tries only
        // 01 misses it.
        const int first = rng.percent(5) ? 2 : 1;
        const std::string extension = other();
        const int count = static_cast<int>(rng.between(1, 2));
        for (int n = first; n < first + count; ++n) add(Front, "", n, extension);
    }
    if (rng.percent(40)) {
        const std::string extension = other();
        // The same region may be drawn twice. As the extension is fixed for the block, repeated
        // numbers are the same file and are added once.
        for (std::uint64_t r = rng.between(1, 3); r > 0; --r) {
            const std::string& region = rng.pick(regions);
            const int count = static_cast<int>(rng.between(1, 2));
            for (int n = 1; n <= count; ++n) add(Front, region, n, extension);
        }
    }
    if (rng.percent(30)) {
        const std::string extension = other();
        for (std::uint64_t r = rng.between(1, 2); r > 0; --r) {
            const std::string region = rng.percent(70) ? rng.pick(regions) : "";
            add(Fanart, region, 1, extension);
        }
    }
    if (rng.percent(80)) {
        const std::string extension = other();
        const std::string region = rng.percent(10) ? "World" : "";
        const int count = static_cast<int>(rng.between(1, 2));
        for (int n = 1; n <= count; ++n) add(TitleScreen, region, n, extension);
    }
    if (rng.percent(93)) {
        const std::string extension = other();
        const int count = static_cast<int>(rng.between(2, 30));
        for (int n = 1; n <= count; ++n) add(Gameplay, "", n, extension);
    }
    // Needed when all blocks above were skipped, which happens for about 9 in 10,000 names: 0.15 *
    // 0.6 * 0.7 * 0.2 * 0.07.
    if (!findable) add(Front, "", 1, main);
}

void createEmptyFile(const fs::path& file) {
    // O_CREAT makes the file but not its folder, so the folder has to exist. An existing file is
    // emptied.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    ::close(fd);
}

std::map<std::string, std::uint64_t> generate(const fs::path& collectionDir) {
    Random rng(seed);
    std::set<std::string> pictureKeys;
    const std::vector<Game> games = makeGames(rng, pictureKeys);
    std::map<std::string, std::uint64_t> counts;
    counts["games"] = games.size();

    const fs::path metadataDir = collectionDir / "Data" / "Platforms";
    fs::create_directories(metadataDir);
    {
        // The enclosing block frees the XML text, tens of megabytes, before the pictures are made.
        const std::string xml = metadataXml(rng, games);
        std::ofstream out(metadataDir / (std::string(metadataId) + ".xml"), std::ios::binary | std::ios::trunc);
        out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
        // Closing before the test flushes the buffer, so an error on the last bytes, such as a
        // full disk, is seen too.
        out.close();
        if (!out) throw std::runtime_error("cannot write the metadata XML");
        // readManifest compares this with the size of the file, so it has to be the number of
        // bytes written.
        counts["metadataBytes"] = xml.size();
        std::cout << "  wrote " << metadataId << ".xml (" << xml.size() / (1024 * 1024) << " MB, " << games.size()
                  << " games)" << std::endl;
    }

    PictureSet set;
    for (const Game& game : games) {
        if (game.pictures == Game::ByTitle) {
            addGamePictures(rng, set, game.pictureBase);
            ++counts["titleHits"];
        } else if (game.pictures == Game::ByShortName) {
            // Calls the set directly, past the limit in addGamePictures, which is why the total is
            // tested after the loop.
            set.add(Front, "", game.shortName, 1, ".jpg");
            if (rng.percent(50)) {
                const int count = static_cast<int>(rng.between(1, 6));
                for (int n = 1; n <= count; ++n) set.add(Gameplay, "", game.shortName, n, ".jpg");
            }
            ++counts["shortNameHits"];
        }
        if (!game.manualPath.empty()) ++counts["manuals"];
    }
    if (set.size() > pictureCount) throw std::runtime_error("the games alone hold more pictures than planned");
    // Pictures of games this collection does not list, until the folders hold the planned number.
    while (set.size() < pictureCount) addGamePictures(rng, set, pictureBaseOf(uniqueTitle(rng, pictureKeys)));

    const fs::path imageRoot = collectionDir / "Images" / metadataId;
    // All four are created whether or not a picture needs them, since readManifest insists on
    // them.
    for (const char* folder : pictureFolders) fs::create_directories(imageRoot / folder);
    for (const std::string& folder : set.folders()) fs::create_directories(imageRoot / folder);
    for (const std::string& file : set.files()) createEmptyFile(imageRoot / file);
    counts["pictures"] = set.size();
    counts["pictureFolders"] = set.folders().size();
    std::cout << "  wrote " << set.size() << " empty pictures in 4 image folders and " << set.folders().size()
              << " region subfolders" << std::endl;
    // The keys are single words, because the marker is read back split at white space.
    return counts;
}

fs::path metadataFileOf(const fs::path& collectionDir) {
    return collectionDir / "Data" / "Platforms" / (std::string(metadataId) + ".xml");
}

// The manifest, or an empty map when the collection is incomplete or made with other parameters.
std::map<std::string, std::uint64_t> readManifest(const fs::path& collectionDir) {
    std::ifstream in(collectionDir / completeMarker);
    std::string line;
    if (!in || !std::getline(in, line) || line != fingerprint()) return {};
    std::map<std::string, std::uint64_t> counts;
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) counts[key] = value;
    std::error_code ec;
    // counts yields 0 when the key is missing, which cannot match an XML file that has text in it.
    // A map returned at the end thus holds at least this entry, and the caller can take an empty
    // one as failure.
    if (fs::file_size(metadataFileOf(collectionDir), ec) != counts["metadataBytes"] || ec) return {};
    // Tests only that the four folders exist. The pictures in them are not counted, so one deleted
    // by hand goes unnoticed until regenerate is set.
    for (const char* folder : pictureFolders)
        if (!fs::is_directory(collectionDir / "Images" / metadataId / folder, ec)) return {};
    return counts;
}

} // namespace

CollectionInfo prepareCollection(const fs::path& dataDir, bool regenerate) {
    const fs::path collectionDir = dataDir / "collection";
    // regenerate skips the reading, and an empty map then stands for "make it anew" in both cases.
    auto counts = regenerate ? std::map<std::string, std::uint64_t>{} : readManifest(collectionDir);
    if (counts.empty()) {
        std::cout << "Generating the benchmark collection in " << collectionDir.string() << " ..." << std::endl;
        // Removes everything in the folder, so nothing else may be kept there.
        fs::remove_all(collectionDir);
        fs::create_directories(collectionDir);
        runForked(
            [&] {
                const auto made = generate(collectionDir);
                // Comes after generate has returned, so an interrupted run leaves no marker and
                // the next start begins afresh.
                std::ofstream out(collectionDir / completeMarker);
                out << fingerprint() << "\n";
                for (const auto& [key, value] : made) out << key << " " << value << "\n";
                out.close();
                if (!out) throw std::runtime_error("cannot write " + (collectionDir / completeMarker).string());
                return 0;
            },
            "generating the collection in " + collectionDir.string());
        // Reads the marker as a later run would, which tests the result and brings the counts into
        // this process.
        counts = readManifest(collectionDir);
        if (counts.empty())
            throw std::runtime_error("generating the collection in " + collectionDir.string() + " failed");
    } else {
        std::cout << "Reusing the benchmark collection in " << collectionDir.string()
                  << " (--regenerate makes it anew)" << std::endl;
    }

    CollectionInfo info;
    info.collectionDir = collectionDir;
    info.metadataFile = metadataFileOf(collectionDir);
    info.imageRoot = collectionDir / "Images" / metadataId;
    // The lookups give 0 for a key that was never counted, such as manuals if no game had one.
    info.games = counts["games"];
    info.metadataBytes = counts["metadataBytes"];
    info.pictures = counts["pictures"];
    info.pictureFolders = counts["pictureFolders"];
    info.titleHits = counts["titleHits"];
    info.shortNameHits = counts["shortNameHits"];
    info.manuals = counts["manuals"];
    return info;
}

} // namespace zubbench
