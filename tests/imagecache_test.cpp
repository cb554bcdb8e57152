/*
 * Checks how picture caches are built from image folders, saved to text files, loaded again and
 * searched by game title. A cache maps a picture's lower-cased file name to its path. The first
 * tests run buildPicCache and loadPicCache on one folder and compare the map, the cache file's
 * text and the logged lines. Later ones call buildCache twice on one program folder, where the log
 * tells which of the four kinds were loaded and which built again. The last tests search
 * hand-filled maps with findPics and scale pictures in place. The log is taken with messages(),
 * which hands out a line once, so it has to be emptied before the step whose lines are compared.
 */
#include "collections/imagecache.h"
#include "collections/collection.h"
#include "base/logger.h"
#include "base/platform.h"

#include "testsupport.h"

#include "base/image.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// The first line of every cache file.
const std::string cacheFormatLine = "#zub picture cache 2";

// Gives a test its temporary folder and a logger that writes to memory, so that log lines can be
// compared exactly.
class PicCacheTest : public zubtest::TempDirTest {
protected:
    // Has to stay above the logger: members are built in order of declaration and destroyed in
    // reverse, and the logger is constructed on this stream.
    std::ostringstream out;
    Logger logger{out};
    // Returns the lines logged since the last call and takes them away. A test that calls it and
    // drops the result is clearing the log for its next step.
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }
};

// The scan goes down one level and no further: Europe/Keen-01.png is listed,
// Europe/deeper/Hidden-01.png is not. The key is the bare file name in lower case, without the
// subfolder, while the path keeps the spelling found on disk.
TEST_F(PicCacheTest, BuildListsFilesThenOneLevelOfSubfolders) {
    const fs::path folder = tmp / "Box - Front";
    writeFile(folder / "Doom-01.JPG", "x");
    writeFile(folder / "Europe" / "Keen-01.png", "x");
    writeFile(folder / "Europe" / "deeper" / "Hidden-01.png", "x");
    writeFile(folder / "a=b-01.png", "x");
    const fs::path cacheFile = tmp / "cache" / ".ZubDOSv6-frontPicCache";
    fs::create_directories(cacheFile.parent_path());
    const PicCache map = buildPicCache(folder, cacheFile, logger);
    EXPECT_EQ(map, (PicCache{{"doom-01.jpg", folder / "Doom-01.JPG"},
                             {"keen-01.png", folder / "Europe" / "Keen-01.png"},
                             {"a=b-01.png", folder / "a=b-01.png"}}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"Building cache " + cacheFile.string()}));

    std::vector<std::string> lines;
    std::istringstream text(readFile(cacheFile));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), cacheFormatLine);
    // Sorting starts at the second line because the format line has to stay first. The order of
    // the entries is thereby left out of this comparison.
    std::sort(lines.begin() + 1, lines.end());
    // "=" separates key from path, so one inside a name is written as %3D on both sides. The paths
    // are relative to the image folder and use "/".
    EXPECT_EQ(lines, (std::vector<std::string>{cacheFormatLine, "a%3Db-01.png=a%3Db-01.png", "doom-01.jpg=Doom-01.JPG",
                                               "keen-01.png=Europe/Keen-01.png"}));
    // Loading gives back the same map, the name holding "=" included.
    EXPECT_EQ(loadPicCache(cacheFile, folder, logger), map);
}

// Pictures of one name in several places: which one a map keeps follows a fixed order, whatever
// order the file system lists them in (on ext4 a hash order, on tmpfs the reverse order of creation).
// The last in that order wins: the image folder's own pictures, then each subfolder in name order,
// in each folder the pictures in name order (bytes). Many candidates per name, so that a listing
// order that picked the expected one by luck is unlikely.
struct PictureOrderCase {
    std::string label;
    std::vector<std::string> files;                // relative to the image folder, in creation order
    std::map<std::string, std::string> expected;   // key to the relative path the map keeps
};
// Lets GoogleTest print the label when a case fails instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PictureOrderCase& c) { return os << c.label; }

// World sorts last in byte order but is created first, and last once the list is reversed. A map
// that kept the first or the last file created would therefore get one of the two directions
// wrong.
const std::vector<std::string> regions = {"World", "Asia",   "USA",   "Europe", "Japan",  "Brazil",
                                          "Korea", "Canada", "Spain", "France", "Germany", "North America"};

std::vector<std::string> inEachRegion(const std::string& name) {
    std::vector<std::string> files;
    for (const std::string& region : regions) files.push_back(region + "/" + name);
    return files;
}

// Every spelling of `name` with the letters before its "-" in upper or lower case ("keen-01.png":
// 16 files), in `folder` when given.
std::vector<std::string> letterCases(const std::string& name, const std::string& folder = "") {
    // Positions of the letters whose case varies. The name must contain a "-", since its position
    // ends the loop.
    std::vector<size_t> letters;
    for (size_t i = 0; i < name.find('-'); ++i)
        if (std::isalpha(static_cast<unsigned char>(name[i]))) letters.push_back(i);
    std::vector<std::string> files;
    // One pass for each combination of cases, with one bit of the mask per letter and a set bit
    // meaning upper case. For "keen-01.png" there are 4 letters and so 16 masks: mask 0 gives
    // "keen-01.png", and mask 5 (bits 0 and 2) gives "KeEn-01.png".
    for (size_t mask = 0; mask < (size_t{1} << letters.size()); ++mask) {
        std::string spelt = name;
        for (size_t bit = 0; bit < letters.size(); ++bit) {
            // The character functions take an int that must fit an unsigned char, so a plain char
            // with a negative value may not be passed to them.
            const auto c = static_cast<unsigned char>(spelt[letters[bit]]);
            spelt[letters[bit]] = static_cast<char>((mask & (size_t{1} << bit)) ? std::toupper(c) : std::tolower(c));
        }
        files.push_back(folder.empty() ? spelt : folder + "/" + spelt);
    }
    return files;
}

// Keeps the order of the lists and does not remove duplicates. In the case
// LetterCasesInSubfolders, World/Zork-01.gif comes in twice; it is then simply written again with
// the same content.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> all;
    for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

class PictureOrder : public PicCacheTest, public ::testing::WithParamInterface<PictureOrderCase> {};

// Builds the same set of files in two separate folders, once in each creation order, and expects
// the same winners. Each built map must then also come back from its cache file.
TEST_P(PictureOrder, TheSameFileWinsWhateverTheCreationOrder) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "created in reverse order" : "created in order");
        const fs::path folder = tmp / (reversed ? "reversed" : "forward") / "Box - Front";
        std::vector<std::string> files = GetParam().files;
        if (reversed) std::reverse(files.begin(), files.end());
        for (const std::string& file : files) writeFile(folder / file, file);
        // The cache file lies beside the image folder, not in it, so the scan cannot meet it as
        // one more picture.
        const fs::path cacheFile = folder.parent_path() / "cache-file";
        const PicCache built = buildPicCache(folder, cacheFile, logger);
        for (const auto& [key, relative] : GetParam().expected) {
            ASSERT_TRUE(built.contains(key)) << key;
            EXPECT_EQ(built.at(key), (folder / relative).string()) << key;
        }
        EXPECT_EQ(loadPicCache(cacheFile, folder, logger), built);

        // A cache file of an older version lists the pictures in the listing order of its day:
        // read in either order, its lines give the same pictures.
        std::vector<std::string> lines;
        std::istringstream text(readFile(cacheFile));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // Both passes start from the lines read above, not from the file the previous pass has
        // rewritten. The format line is put first either way; the reversed walk stops one short of
        // the end because that last element is the format line.
        for (const bool backwards : {false, true}) {
            std::string rewritten = lines.front() + "\n";
            if (backwards)
                std::for_each(lines.rbegin(), lines.rend() - 1, [&](const std::string& l) { rewritten += l + "\n"; });
            else
                std::for_each(lines.begin() + 1, lines.end(), [&](const std::string& l) { rewritten += l + "\n"; });
            writeFile(cacheFile, rewritten);
            EXPECT_EQ(loadPicCache(cacheFile, folder, logger), built) << (backwards ? "lines reversed" : "lines as written");
        }
    }
}

// Winners follow from byte order. "World" is the greatest region name, so it beats the other
// eleven. A subfolder beats the image folder itself, so Europe/Doom-01.png replaces Doom-01.png.
// Small letters have higher byte values than capitals ('k' is 0x6B, 'K' is 0x4B), so the spelling
// in small letters wins among the 16. These spellings are separate files only where the file
// system distinguishes case.
INSTANTIATE_TEST_SUITE_P(
    Places, PictureOrder,
    ::testing::Values(
        PictureOrderCase{"SubfoldersByName", inEachRegion("Game-01.jpg"), {{"game-01.jpg", "World/Game-01.jpg"}}},
        PictureOrderCase{"SubfolderOverTheImageFolder",
                         joined({{"Keen-01.png"}, inEachRegion("Keen-01.png"), {"Doom-01.png", "Europe/Doom-01.png"}}),
                         {{"keen-01.png", "World/Keen-01.png"}, {"doom-01.png", "Europe/Doom-01.png"}}},
        PictureOrderCase{"LetterCasesInOneFolder",
                         joined({letterCases("keen-01.png"), letterCases("Doom-02.jpg")}),
                         {{"keen-01.png", "keen-01.png"}, {"doom-02.jpg", "doom-02.jpg"}}},
        PictureOrderCase{"LetterCasesInSubfolders",
                         joined({inEachRegion("Zork-01.gif"), letterCases("Zork-01.gif", "World")}),
                         {{"zork-01.gif", "World/zork-01.gif"}}}),
    [](const auto& info) { return info.param.label; });

// A missing image folder is not an error. It gives an empty map and a file holding just the format
// line, which is a complete cache with no entries.
TEST_F(PicCacheTest, MissingFolderGivesEmptyMapAndFile) {
    EXPECT_TRUE(buildPicCache(tmp / "absent", tmp / "cache-file", logger).empty());
    EXPECT_EQ(readFile(tmp / "cache-file"), cacheFormatLine + "\n");
}

TEST_F(PicCacheTest, LoadTurnsBackslashesAndSkipsDamagedLines) {
    writeFile(tmp / "cache-file", cacheFormatLine + "\r\ngame-01.jpg=Europe\\Game-01.jpg  \r\nno separator here\n"
                                  "x-01.png=X-01.png\n\nbroken-01.png=Broken%4\n");
    const PicCache map = loadPicCache(tmp / "cache-file", tmp / "img", logger);
    EXPECT_EQ(map, (PicCache{{"game-01.jpg", tmp / "img" / "Europe" / "Game-01.jpg"}, {"x-01.png", tmp / "img" / "X-01.png"}}));
    const auto log = messages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Loading cache " + (tmp / "cache-file").string());
    EXPECT_EQ(log[1], "  <WARNING> " + (tmp / "cache-file").string() + " line 3 holds no \"=\"; skipped");
    EXPECT_EQ(log[2], "  <WARNING> " + (tmp / "cache-file").string() + " line 6 holds a broken %-escape; skipped");
}

// A cache file from an older version may hold lines that no longer mean what they say: it is
// scanned again instead of read.
TEST_F(PicCacheTest, CacheWithoutFormatLineIsBuiltAgain) {
    const fs::path folder = tmp / "img";
    writeFile(folder / "Keen-01.png", "x");
    // A real file just outside the image folder, which the second entry below points to. It must
    // not turn up in the map.
    writeFile(tmp / "secret.png", "secret");
    writeFile(tmp / "cache-file", "keen-01.png=Keen-01.png\nsecret-01.png=..\\secret.png\n");
    const PicCache map = loadPicCache(tmp / "cache-file", folder, logger);
    EXPECT_EQ(map, (PicCache{{"keen-01.png", folder / "Keen-01.png"}}));
    const auto log = messages();
    // Compares just the last line, so lines logged before the rebuild do not matter here.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Building cache " + (tmp / "cache-file").string());
    EXPECT_TRUE(readFile(tmp / "cache-file").starts_with(cacheFormatLine + "\n"));
    // The next load reads the new file.
    EXPECT_EQ(loadPicCache(tmp / "cache-file", folder, logger), map);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Loading cache " + (tmp / "cache-file").string()}));
}

// Entries of a cache file that name something outside the image folder are never used, whatever
// wrote them; one warning counts them.
TEST_F(PicCacheTest, EntriesLeavingTheImageFolderAreDropped) {
    // Entries a to g are the seven counted in the warning. Escapes are decoded before the path is
    // judged, so ..%2F.. climbs out and %2Fetc is absolute; a backslash counts as a separator. "."
    // names no file in the folder, Europe//x.png has an empty part, and %00 puts a zero byte into
    // the name. These are refused along with the paths that really climb out.
    writeFile(tmp / "cache-file", cacheFormatLine + "\n"
                                  "keen-01.png=Europe/Keen-01.png\n"
                                  "a-01.png=..%2F..%2Fsecret.png\n"
                                  "b-01.png=%2Fetc%2Fhostname\n"
                                  "c-01.png=Europe/../../secret.png\n"
                                  "d-01.png=..\\secret.png\n"
                                  "e-01.png=.\n"
                                  "f-01.png=Europe//x.png\n"
                                  "g-01.png=x%00/../../secret.png\n");
    const PicCache map = loadPicCache(tmp / "cache-file", tmp / "img", logger);
    EXPECT_EQ(map, (PicCache{{"keen-01.png", tmp / "img" / "Europe" / "Keen-01.png"}}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"Loading cache " + (tmp / "cache-file").string(),
                                                    "  <WARNING> " + (tmp / "cache-file").string() +
                                                        ": 7 entries name files outside " + (tmp / "img").string() +
                                                        "; dropped"}));
}

struct CacheNameCase {
    std::string description;
    std::string subfolder; // empty: the picture lies directly in the image folder
    std::string name;
    std::string key; // the picture's key in the cache: its name in lower case
};

// Prints the description in a failure, as the raw names may hold control bytes and line feeds.
std::ostream& operator<<(std::ostream& os, const CacheNameCase& c) { return os << c.description; }

class CacheNames : public PicCacheTest, public ::testing::WithParamInterface<CacheNameCase> {};

// Whatever a picture or its subfolder is called, the cache file gives back exactly the picture that
// was found: one line per picture, and the same key and path after loading.
TEST_P(CacheNames, SurviveTheCacheFile) {
    const CacheNameCase& c = GetParam();
    const fs::path folder = tmp / "img";
    const fs::path picture = c.subfolder.empty() ? folder / c.name : folder / c.subfolder / c.name;
    writeFile(picture, "x");
    writeFile(tmp / "secret.png", "secret");
    const PicCache built = buildPicCache(folder, tmp / "cache-file", logger);
    ASSERT_EQ(built, (PicCache{{c.key, picture.string()}}));
    const std::string text = readFile(tmp / "cache-file");
    // Two line feeds mean the format line and one entry. A line feed of the name written as it
    // stands would make a third.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(loadPicCache(tmp / "cache-file", folder, logger), built);
    const auto log = messages();
    // Loading must not have skipped or dropped anything: a lost entry would leave a warning in the
    // log.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.find("<WARNING>") != std::string::npos; }));
}

// Long enough to show that every sign is escaped, not just the first: written as %3D, the 200
// signs take 600 characters in the cache file.
const std::string manySigns(200, '=');

// Several cases rest on one escaping rule each. The folder "%2E%2E" needs its own percent signs
// escaped, or loading would decode it to "..". Trailing blanks and carriage returns need it
// because loading strips them from a line. The Kelvin sign, three bytes in UTF-8, becomes a plain
// "k" in lower case, so a key can be shorter than its name, and accented capitals are lowered as
// well.
INSTANTIATE_TEST_SUITE_P(
    Names, CacheNames,
    ::testing::Values(
        CacheNameCase{"plain", "", "Doom-01.JPG", "doom-01.jpg"},
        CacheNameCase{"sign_in_name", "", "A=B-01.png", "a=b-01.png"},
        CacheNameCase{"sign_in_folder_and_name", "Sub=Dir", "X=Y-01.png", "x=y-01.png"},
        CacheNameCase{"backslash_in_folder", "Eu\\rope", "K-01.png", "k-01.png"},
        CacheNameCase{"backslash_in_name", "", "a\\b-01.png", "a\\b-01.png"},
        CacheNameCase{"name_starting_with_sign", "", "=.png", "=.png"},
        CacheNameCase{"kelvin_sign", "", "\xE2\x84\xAA-01.png", "k-01.png"},
        CacheNameCase{"accented", "", "\xC3\x89T\xC3\x89-01.png", "\xC3\xA9t\xC3\xA9-01.png"},
        CacheNameCase{"only_signs", "", manySigns + ".png", manySigns + ".png"},
        CacheNameCase{"signs_and_folders", "a" + manySigns, manySigns + "-01.png", manySigns + "-01.png"},
        CacheNameCase{"percent_escapes", "%2E%2E", "%3D%0A%-01.png", "%3d%0a%-01.png"},
        CacheNameCase{"line_feed", "", "a\nb-01.png", "a\nb-01.png"},
        CacheNameCase{"carriage_returns", "\r", "a\rb-01.png\r", "a\rb-01.png\r"},
        CacheNameCase{"control_bytes", "", "\x01\x1F\x7F-01.png", "\x01\x1F\x7F-01.png"},
        CacheNameCase{"trailing_blanks", "Europe  ", "Game-01.png  ", "game-01.png  "},
        CacheNameCase{"format_line_as_name", "", "#zub picture cache 2", "#zub picture cache 2"},
        // A folder whose name carries a whole cache line: written as it was, it would make the next
        // start take a file outside the collection for a picture.
        CacheNameCase{"injected_line", "x\nsecret-01.png=..\\secret.png\n", "Game-01.png", "game-01.png"},
        CacheNameCase{"injected_line_in_name", "", "Game-01.png\r\nsecret-01.png=..\\secret.png",
                      "game-01.png\r\nsecret-01.png=..\\secret.png"}),
    [](const auto& info) { return info.param.description; });

// Just two of the four image folders exist, yet four cache files are built. On the second start
// the two empty ones are loaded like the others, so having no entries is no reason to scan again.
TEST_F(PicCacheTest, SecondStartLoadsTheFourCacheFiles) {
    const fs::path collection = tmp / "collection";
    const fs::path images = collection / "Images" / "MS-DOS";
    writeFile(images / "Box - Front" / "Doom-01.jpg", "x");
    writeFile(images / "Screenshot - Gameplay" / "Doom-02.png", "x");
    fs::create_directories(tmp / "program");
    const ImageCaches first = buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    auto log = messages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Building cache "); }), 4);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "frontPicCache: 1 entities") != log.end());
    EXPECT_TRUE(std::find(log.begin(), log.end(), "fanartFrontPicCache: 0 entities") != log.end());
    EXPECT_TRUE(fs::exists(tmp / "program" / "cache" / ".ZubDOSv6-gameplayPicCache"));

    const ImageCaches second = buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    log = messages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Loading cache "); }), 4);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Building cache "); }), 0);
    EXPECT_EQ(second.frontPicCache, first.frontPicCache);
    EXPECT_EQ(second.gameplayPicCache, first.gameplayPicCache);
    // The four are read side by side, their lines come in the order of the kinds.
    const fs::path cache = tmp / "program" / "cache";
    // The exact list fixes the order front, fanart, title, gameplay, with the count of a kind
    // directly after its loading line.
    EXPECT_EQ(log, (std::vector<std::string>{"Loading cache " + (cache / ".ZubDOSv6-frontPicCache").string(),
                                             "frontPicCache: 1 entities",
                                             "Loading cache " + (cache / ".ZubDOSv6-fanartFrontPicCache").string(),
                                             "fanartFrontPicCache: 0 entities",
                                             "Loading cache " + (cache / ".ZubDOSv6-titlePicCache").string(),
                                             "titlePicCache: 0 entities",
                                             "Loading cache " + (cache / ".ZubDOSv6-gameplayPicCache").string(),
                                             "gameplayPicCache: 1 entities"}));
}

// What changed in the image folders since the caches were built: only the kinds whose folder
// changed are built again.
struct PictureChangeCase {
    std::string label;
    // Is handed the "Box - Front" folder itself, not the folder above it that holds the kinds.
    std::function<void(const fs::path& images)> change;
    std::string key;       // the key that must now be there (or gone, when `gone`)
    bool gone = false;
};
std::ostream& operator<<(std::ostream& os, const PictureChangeCase& c) { return os << c.label; }

class PictureChanges : public PicCacheTest, public ::testing::WithParamInterface<PictureChangeCase> {};

// Changes a folder's entries. The folder's own time tells the change; it is moved on here, as a
// file system with coarse times might not have moved it yet.
void changing(const fs::path& folder, const std::function<void()>& change) {
    const auto time = fs::last_write_time(folder);
    change();
    fs::last_write_time(folder, time + std::chrono::seconds(2));
}

TEST_P(PictureChanges, RebuildTheChangedKindOnly) {
    const fs::path collection = tmp / "collection";
    const fs::path images = collection / "Images" / "MS-DOS";
    writeFile(images / "Box - Front" / "Doom-01.jpg", "x");
    // The subfolder has to exist before the first build, because one of the cases later adds a
    // picture to it.
    writeFile(images / "Box - Front" / "D" / "Dune-01.jpg", "x");
    writeFile(images / "Screenshot - Gameplay" / "Doom-02.png", "x");
    fs::create_directories(tmp / "program");
    buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    // Drops the lines of the first build, so that the indices and counts below refer to the second
    // one alone.
    messages();

    GetParam().change(images / "Box - Front");
    const ImageCaches caches = buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    EXPECT_EQ(caches.frontPicCache.contains(GetParam().key), !GetParam().gone);
    const fs::path cache = tmp / "program" / "cache";
    const auto log = messages();
    ASSERT_GE(log.size(), 3u);
    // The reason comes first and names the folder in its canonical form, then the rebuild follows.
    // With one kind built and three loaded, the counts below show that the change did not spread
    // to the other kinds.
    EXPECT_EQ(log[0], "The picture cache " + (cache / ".ZubDOSv6-frontPicCache").string() + " is built again: " +
                          fs::weakly_canonical(images / "Box - Front").string() + " has changed since it was built");
    EXPECT_EQ(log[1], "Building cache " + (cache / ".ZubDOSv6-frontPicCache").string());
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Loading cache "); }), 3);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Building cache "); }), 1);
}

// PictureAddedInASubfolder moves on the time of D alone, so it passes only if the times of
// subfolders are compared too and not just that of the image folder. PictureRemoved sets the last
// field, which turns the check on the key around.
INSTANTIATE_TEST_SUITE_P(
    Folders, PictureChanges,
    ::testing::Values(
        PictureChangeCase{"PictureAdded",
                          [](const fs::path& front) { changing(front, [&] { writeFile(front / "Added-01.jpg", "x"); }); },
                          "added-01.jpg"},
        PictureChangeCase{"PictureRemoved",
                          [](const fs::path& front) { changing(front, [&] { fs::remove(front / "Doom-01.jpg"); }); },
                          "doom-01.jpg", true},
        PictureChangeCase{"PictureAddedInASubfolder",
                          [](const fs::path& front) {
                              changing(front / "D", [&] { writeFile(front / "D" / "Duke-01.jpg", "x"); });
                          },
                          "duke-01.jpg"},
        PictureChangeCase{"SubfolderAdded",
                          [](const fs::path& front) {
                              changing(front, [&] { writeFile(front / "E" / "Elite-01.jpg", "x"); });
                          },
                          "elite-01.jpg"}),
    [](const auto& info) { return info.param.label; });

// One set of cache files serves a collection kind: pointed at another folder of the same kind,
// the program takes that folder's pictures, not those of the folder it saw before.
TEST_F(PicCacheTest, AnotherCollectionFolderOfTheSameKindGetsItsOwnPictures) {
    const fs::path sample = tmp / "sample";
    const fs::path big = tmp / "big";
    writeFile(sample / "Images" / "MS-DOS" / "Box - Front" / "Sample-01.jpg", "x");
    for (const char* name : {"One-01.jpg", "Two-01.jpg", "Three-01.png"})
        writeFile(big / "Images" / "MS-DOS" / "Box - Front" / name, "x");
    fs::create_directories(tmp / "program");
    EXPECT_EQ(buildCache(tmp / "program" / "cache", sample, ZUBDOS, logger).frontPicCache.size(), 1u);
    messages();
    const ImageCaches caches = buildCache(tmp / "program" / "cache", big, ZUBDOS, logger);
    EXPECT_EQ(caches.frontPicCache.size(), 3u);
    EXPECT_EQ(findPics("Three", caches), big / "Images" / "MS-DOS" / "Box - Front" / "Three-01.png");
    const auto log = messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "The picture cache " + (tmp / "program" / "cache" / ".ZubDOSv6-frontPicCache").string() +
                          " is built again: it was built for " +
                          fs::weakly_canonical(sample / "Images" / "MS-DOS" / "Box - Front").string());
    // Going back to the first folder must switch again: the cache files now belong to the second
    // folder, and reading them would give three pictures instead of one.
    EXPECT_EQ(buildCache(tmp / "program" / "cache", sample, ZUBDOS, logger).frontPicCache.size(), 1u);
}

// A cache file of an older version does not say which folder it lists: it is built again once.
TEST_F(PicCacheTest, CacheFileWithoutSourceIsBuiltAgain) {
    const fs::path collection = tmp / "collection";
    writeFile(collection / "Images" / "MS-DOS" / "Box - Front" / "Doom-01.jpg", "x");
    // The entry names a picture that does not exist in the collection. Had the file been read
    // instead of built again, sample-01.jpg would appear in the map.
    writeFile(tmp / "program" / "cache" / ".ZubDOSv6-frontPicCache", cacheFormatLine + "\nsample-01.jpg=Sample-01.jpg\n");
    const ImageCaches caches = buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    EXPECT_EQ(caches.frontPicCache, (PicCache{{"doom-01.jpg", (collection / "Images" / "MS-DOS" / "Box - Front" / "Doom-01.jpg").string()}}));
    // The folder a cache was built for is kept in a second file beside it, which the rebuild
    // writes. The next start has this file to compare with.
    EXPECT_TRUE(fs::exists(tmp / "program" / "cache" / ".ZubDOSv6-frontPicCache.source"));
}

// The collections were put together on Windows: their image folders may be spelt in any case.
TEST_F(PicCacheTest, ImageFoldersAreFoundWhateverTheirLetterCase) {
    const fs::path collection = tmp / "collection";
    const fs::path front = collection / "images" / "ms-dos" / "BOX - FRONT";
    writeFile(front / "Doom-01.jpg", "x");
    writeFile(collection / "images" / "ms-dos" / "screenshot - gameplay" / "Keen-02.png", "x");
    fs::create_directories(tmp / "program");
    const ImageCaches caches = buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    // The paths found carry the spelling on disk, not the usual "Images/MS-DOS/Box - Front".
    EXPECT_EQ(findPics("Doom", caches), front / "Doom-01.jpg");
    EXPECT_EQ(findPics("Keen", caches), collection / "images" / "ms-dos" / "screenshot - gameplay" / "Keen-02.png");
}

// A cache that cannot be read stops the start with its error, after the lines of the kinds before it.
TEST_F(PicCacheTest, UnreadableCacheFailsAfterTheKindsBeforeIt) {
    const fs::path collection = tmp / "collection";
    writeFile(collection / "Images" / "MS-DOS" / "Box - Front" / "Doom-01.jpg", "x");
    fs::create_directories(tmp / "program");
    buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger);
    messages();
    const fs::path broken = tmp / "program" / "cache" / ".ZubDOSv6-titlePicCache";
    // The cache file is replaced by a folder of the same name, which cannot be read as a file. As
    // it is not empty, a plain fs::remove could not clear it away either.
    fs::remove(broken);
    fs::create_directories(broken / "not a file");
    EXPECT_THROW(buildCache(tmp / "program" / "cache", collection, ZUBDOS, logger), std::exception);
    const auto log = messages();
    // Two lines each for front and fanart, then the loading line of the title cache that fails.
    // Gameplay comes after it in the order and leaves no line.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "frontPicCache: 1 entities");
    EXPECT_EQ(log[4], "Loading cache " + broken.string());
}

struct CleanCase {
    std::string text;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const CleanCase& c) { return os << c.text; }
class CleanPicName : public ::testing::TestWithParam<CleanCase> {};
TEST_P(CleanPicName, KeyForm) { EXPECT_EQ(cleanPicName(GetParam().text), GetParam().expected); }
// Characters such as : ' ? * and / become "_", and letters are lowered beyond ASCII too. A small é
// is replaced by e, so "Café" gives "cafe", but the capital in "ÉCLAT" ends as é: the replacement
// does not touch letters that become small only through lowering.
INSTANTIATE_TEST_SUITE_P(Names, CleanPicName,
                         ::testing::Values(CleanCase{"Quest: Part 2-01.jpg", "quest_ part 2-01.jpg"},
                                           CleanCase{"Who's There?-01.PNG", "who_s there_-01.png"},
                                           CleanCase{"Café*Bar/Grill-02.gif", "cafe_bar_grill-02.gif"},
                                           CleanCase{"ÉCLAT-01.jpg", "éclat-01.jpg"},
                                           CleanCase{"ÀÖ Straße-01.jpg", "àö straße-01.jpg"}));

// Adds pictures step by step, so that each new one must beat the last. A gameplay .jpg beats a
// front .png, so the extension decides first. Then title beats gameplay, and fanart 02 beats title
// 01, so the kind counts before the number. Asking findPic for .png alone leaves the front
// picture.
TEST(FindPics, ExtensionOrderComesBeforeKindOrder) {
    ImageCaches cache;
    cache.frontPicCache["quest_ part 2-01.png"] = "/front/Quest_ Part 2-01.png";
    cache.gameplayPicCache["quest_ part 2-02.jpg"] = "/play/Quest_ Part 2-02.jpg";
    EXPECT_EQ(findPics("Quest: Part 2", cache), fs::path("/play/Quest_ Part 2-02.jpg"));
    cache.titlePicCache["quest_ part 2-01.jpg"] = "/title/Quest_ Part 2-01.jpg";
    EXPECT_EQ(findPics("Quest: Part 2", cache), fs::path("/title/Quest_ Part 2-01.jpg"));
    cache.fanartFrontPicCache["quest_ part 2-02.jpg"] = "/fanart/Quest_ Part 2-02.jpg";
    EXPECT_EQ(findPics("Quest: Part 2", cache), fs::path("/fanart/Quest_ Part 2-02.jpg"));
    EXPECT_EQ(findPic("Quest: Part 2", cache, ".png"), fs::path("/front/Quest_ Part 2-01.png"));
}

// A lone 02 picture among the gameplay shots is enough for a match, and .gif is searched as well.
// The title "Pył" finds the key "pyl-01.gif" because ł is replaced by l. A title without a picture
// gives nullopt, not an empty path.
TEST(FindPics, GameplayOnlySecondPngAndSubstitution) {
    ImageCaches cache;
    cache.gameplayPicCache["foo-02.png"] = "/play/Foo-02.png";
    cache.frontPicCache["pyl-01.gif"] = "/front/Pyl-01.gif";
    EXPECT_EQ(findPics("Foo", cache), fs::path("/play/Foo-02.png"));
    EXPECT_EQ(findPics("Py\xC5\x82", cache), fs::path("/front/Pyl-01.gif"));
    EXPECT_EQ(findPics("Bar", cache), std::nullopt);
}

class ResizeTest : public zubtest::TempDirTest {
protected:
    // A grey ramp across the picture.
    void makeJpeg(const fs::path& file, int width, int height) {
        // One channel is enough, as just the size and the file format are checked. Columns past
        // 255 stay at 255, since the cast would otherwise wrap them back to 0.
        Image image(width, height, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.row(y)[x] = static_cast<std::uint8_t>(std::min(x, 255));
        writeFile(file, encodeJpeg(image, 75));
    }
    std::pair<int, int> size(const fs::path& file) {
        const Image image = readImage(file);
        return {image.width, image.height};
    }
};

TEST_F(ResizeTest, ScalesTo200HighAndSavesPngInPlace) {
    // The new width is width * 200 / height with the fraction dropped: 640 * 200 / 480 = 266.67
    // gives 266, and 333 * 200 / 201 = 331.3 gives 331. The 100x50 picture shows that small ones
    // are enlarged.
    const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases = {
        {{640, 480}, {266, 200}}, {{300, 400}, {150, 200}}, {{100, 50}, {400, 200}}, {{333, 201}, {331, 200}}};
    for (const auto& [from, to] : cases) {
        // Named after the source width, so the widths in the table must differ. Two equal ones
        // would share a file and upset the count at the end.
        const fs::path picture = tmp / ("pic-" + std::to_string(from.first) + ".jpg");
        makeJpeg(picture, from.first, from.second);
        resize(picture);
        EXPECT_EQ(size(picture), to) << from.first << "x" << from.second;
        // These eight bytes are the PNG signature. The content changes format while the file keeps
        // its .jpg name, so readers must go by the bytes and not by the extension.
        EXPECT_EQ(readFile(picture).substr(0, 8), "\x89PNG\r\n\x1A\n");
    }
    EXPECT_EQ(zubtest::listTree(tmp).size(), cases.size()) << "temporary files left behind";
}

TEST_F(ResizeTest, NotAPictureFailsNamingIt) {
    writeFile(tmp / "fake.png", "not a picture");
    try {
        resize(tmp / "fake.png");
        FAIL() << "resized a text file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("fake.png"), std::string::npos) << e.what();
    }
    // A failed resize leaves the original as it was, so the picture must be read successfully
    // before anything is written over it.
    EXPECT_EQ(readFile(tmp / "fake.png"), "not a picture");
}

} // namespace
