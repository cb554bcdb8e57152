/*
 * Exercises the path from a collection folder on disk to a list of games to convert. loadGameIndex
 * scans the configuration folder, or reads the CSV file an earlier load left, and returns a map
 * from long game name to folder name. The later tests use such a map to read selection files, to
 * resolve selected names and to match typed ones. Tests compare return values, files on disk and
 * log entries. Taking entries from the logger empties it, so tests take them between two loads to
 * see what the second one logged.
 */
#include "collections/collection.h"
#include "collections/uistrings.h"
#include "collections/scansource.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "metadata/outputnames.h"
#include "run/conversionrequest.h"
#include "metadata/metadatahandler.h"
#include "base/logger.h"

#include "testsupport.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// Lays out a collection and a program folder side by side under the temporary directory. The data
// folder below scriptDir is not created here, so a load that writes an index has to create it.
class GameIndexTest : public zubtest::TempDirTest {
protected:
    // The base SetUp has to run first, since the paths below are built from tmp.
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        scriptDir = tmp / "program";
        confDir = getCollectionGamesConfDir(collection, ZUBDOS);
        fs::create_directories(confDir);
    }
    // The long name comes from the launch batch's file name and the short name from the folder, so
    // all files can share one dummy content. With an empty file list the game folder is still
    // created.
    void addGame(const std::string& shortName, const std::vector<std::string>& files) {
        fs::create_directories(confDir / shortName);
        for (const auto& file : files) writeFile(confDir / shortName / file, "@echo off\r\n");
    }
    // Compares whole lines, so an expected message has to include its level prefix and its
    // indentation.
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Has to stay above logger: members are initialised in declaration order, and logger is
    // constructed from this stream.
    std::ostringstream out;
    Logger logger{out};
    fs::path collection, scriptDir, confDir;
};

// Each collection kind has its own file name, so the indexes of several kinds can share one data
// folder. Only paths are computed here; nothing has to exist under /prog.
TEST(GameIndexFile, NameDropsBlanks) {
    const fs::path program = "/prog";
    EXPECT_EQ(gameIndexPath(program / "data", ZUBDOS), fs::path("/prog/data/ZubDOSv6.csv"));
    EXPECT_EQ(gameIndexPath(program / "data", ZUBWIN3X), fs::path("/prog/data/ZubWin3xv2.csv"));
    EXPECT_EQ(gameIndexPath(program / "data", ZUBAPPLEIIGS), fs::path("/prog/data/ZubAppleIIGS.csv"));
    EXPECT_EQ(gameIndexPath(program / "data", ZUBSCUMMVM), fs::path("/prog/data/ZubScummVM.csv"));
    EXPECT_EQ(gameIndexPath(program / "data", C64DREAMS), fs::path("/prog/data/C64Dreams.csv"));
}

// Letter case plays no part in skipping the install and exception batches or in recognising the
// .bat extension. Of the four files in tools just "Tool Box (1990).bat" counts, giving "Tool Box
// (1990)" for tools. A batch file lying directly in the configuration folder belongs to no game
// and adds no entry.
TEST_F(GameIndexTest, BuildsFromLaunchBatchesIgnoringInstallAndException) {
    addGame("tools", {"INSTALL.BAT", "EXCEPTION.Bat", "Tool Box (1990).bat", "dosbox.conf"});
    addGame("hello", {"dosbox.conf", "Hello World (1991).BAT"});
    writeFile(confDir / "stray.bat", "not a game folder");
    const GameIndex index = loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger);
    EXPECT_EQ(index, (GameIndex{{"Tool Box (1990)", "tools"}, {"Hello World (1991)", "hello"}}));

    const std::string text = readFile(scriptDir / "data" / "ZubDOSv6.csv");
    // Both row orders pass, so code reading the file must not rely on one. A row is the long name,
    // a semicolon and the folder name, ended by a bare LF, and there is no header row.
    EXPECT_TRUE(text == "Tool Box (1990);tools\nHello World (1991);hello\n" ||
                text == "Hello World (1991);hello\nTool Box (1990);tools\n")
        << text;
    const auto entries = logger.takeAll();
    ASSERT_FALSE(entries.empty());
    // A scan announces itself with this entry, at Warning level. Other tests rely on that: an
    // empty log after a load means that the folder was not listed.
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Warning, false, "Listing games in " + confDir.string()}));
}

TEST_F(GameIndexTest, UnchangedFolderLoadsTheIndexFileWithoutScanning) {
    addGame("hello", {"Hello World (1991).bat"});
    loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger);
    // The record of the scanned folder is stored beside the index. Without it the second load
    // could not tell that the index still fits.
    EXPECT_TRUE(fs::exists(scanSourcePath(gameIndexPath(scriptDir / "data", ZUBDOS))));
    // Drops the entries of the first load, which did scan, so that the check below sees the second
    // load alone.
    logger.takeAll();
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), (GameIndex{{"Hello World (1991)", "hello"}}));
    EXPECT_TRUE(logger.takeAll().empty()) << "scanned again";
}

// What changed in the configuration folder since the index was built, and the index then.
struct IndexChangeCase {
    // Becomes part of the test name, so it has to be unique and made of letters, digits or
    // underscores.
    std::string label;
    // Runs between two loads, on a folder that already holds the games hello and doom.
    std::function<void(const fs::path& confDir)> change;
    // The complete index after the change, not just the difference.
    GameIndex expected;
};
// GoogleTest prints a failing parameter with this operator; without it the output would be a dump
// of the object's bytes.
std::ostream& operator<<(std::ostream& os, const IndexChangeCase& c) { return os << c.label; }

// GameIndexTest already brings in the GoogleTest base class, so the parameter comes through
// WithParamInterface. TestWithParam would add a second ::testing::Test base.
class GameIndexChanges : public GameIndexTest, public ::testing::WithParamInterface<IndexChangeCase> {};

// Loads three times: the first builds the index of two games, the second has to notice the change
// and build again, and the third has to be silent because the rebuilt file is up to date.
TEST_P(GameIndexChanges, AreSeenByTheNextLoad) {
    addGame("hello", {"Hello World (1991).bat"});
    addGame("doom", {"Doom (1993).bat"});
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger).size(), 2u);
    GetParam().change(confDir);
    logger.takeAll();
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), GetParam().expected);
    const auto log = zubtest::takeMessages(logger);
    ASSERT_FALSE(log.empty());
    // The reason for the rebuild is logged ahead of anything the new scan reports. The folder is
    // printed in canonical form, so the expected text has to be canonical too, or it would differ
    // where the temporary directory is reached through a symbolic link.
    EXPECT_EQ(log[0], "The game index " + (scriptDir / "data" / "ZubDOSv6.csv").string() + " is built again: " +
                          fs::weakly_canonical(confDir).string() + " has changed since it was built");
    // The file now holds the new state, and is used as it is.
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), GetParam().expected);
    EXPECT_TRUE(logger.takeAll().empty());
}

// The first three cases change the entries of the configuration folder itself. The last one leaves
// those entries alone and changes a file name one level down, so looking at the top folder's time
// alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Folders, GameIndexChanges,
    ::testing::Values(
        IndexChangeCase{"GameAdded",
                        [](const fs::path& conf) { writeFile(conf / "later" / "Added Later (1999).bat", ""); },
                        {{"Hello World (1991)", "hello"}, {"Doom (1993)", "doom"}, {"Added Later (1999)", "later"}}},
        IndexChangeCase{"GameRemoved", [](const fs::path& conf) { fs::remove_all(conf / "doom"); },
                        {{"Hello World (1991)", "hello"}}},
        IndexChangeCase{"GameFolderRenamed",
                        [](const fs::path& conf) { fs::rename(conf / "doom", conf / "doom2"); },
                        {{"Hello World (1991)", "hello"}, {"Doom (1993)", "doom2"}}},
        // The game folder's own time tells; it is set here, as a file system with coarse times
        // might not have moved it yet.
        IndexChangeCase{"LaunchBatchRenamed",
                        [](const fs::path& conf) {
                            // Read before the rename, so the time set below lies exactly two
                            // seconds after the one the first load could see.
                            const auto time = fs::last_write_time(conf / "doom");
                            fs::rename(conf / "doom" / "Doom (1993).bat", conf / "doom" / "Doom II (1994).bat");
                            fs::last_write_time(conf / "doom", time + std::chrono::seconds(2));
                        },
                        {{"Hello World (1991)", "hello"}, {"Doom II (1994)", "doom"}}}),
    [](const auto& info) { return info.param.label; });

// One index file serves a collection kind: pointed at another folder of the same kind, the program
// lists that folder's games, not those of the folder it saw before.
TEST_F(GameIndexTest, AnotherCollectionFolderOfTheSameKindGetsItsOwnGames) {
    addGame("hello", {"Hello World (1991).bat"});
    const fs::path other = tmp / "other collection";
    writeFile(getCollectionGamesConfDir(other, ZUBDOS) / "doom" / "Doom (1993).bat", "");
    writeFile(getCollectionGamesConfDir(other, ZUBDOS) / "keen" / "Commander Keen (1990).bat", "");

    // Loads the first folder, then the other, then the first again, all through the same index
    // file. Each switch has to replace the file's content, as it describes one folder at a time.
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), (GameIndex{{"Hello World (1991)", "hello"}}));
    logger.takeAll();
    EXPECT_EQ(loadGameIndex(other, scriptDir / "data", ZUBDOS, logger),
              (GameIndex{{"Doom (1993)", "doom"}, {"Commander Keen (1990)", "keen"}}));
    const auto log = zubtest::takeMessages(logger);
    ASSERT_FALSE(log.empty());
    // The message names the folder the existing file was built for, which is the first
    // collection's, not the one being loaded now.
    EXPECT_EQ(log[0], "The game index " + gameIndexPath(scriptDir / "data", ZUBDOS).string() +
                          " is built again: it was built for " + fs::weakly_canonical(confDir).string());
    // Going back also needs a rebuild, since the file now lists the games of the other folder.
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), (GameIndex{{"Hello World (1991)", "hello"}}));
}

// An index file of an older version does not say which folder it lists: it is built again once.
TEST_F(GameIndexTest, IndexFileWithoutSourceIsBuiltAgain) {
    addGame("hello", {"Hello World (1991).bat"});
    // The row names a game that is not on disk, so it would show up in the result if the old file
    // were used.
    writeFile(gameIndexPath(scriptDir / "data", ZUBDOS), "Sample Game (1990);sample\n");
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), (GameIndex{{"Hello World (1991)", "hello"}}));
    EXPECT_EQ(readFile(gameIndexPath(scriptDir / "data", ZUBDOS)), "Hello World (1991);hello\n");
    const std::string side = readFile(scanSourcePath(gameIndexPath(scriptDir / "data", ZUBDOS)));
    // Checks just the start of the record: the canonical folder on the first line, then the stamp
    // key. The stamp's value is left open because it changes from run to run.
    EXPECT_TRUE(side.starts_with("folder=" + fs::weakly_canonical(confDir).string() + "\nstamp=")) << side;
}

// One broken game folder must not hide the whole collection; the index is then kept for this start
// only, so the mended folder is seen by the next one.
TEST_F(GameIndexTest, AGameFolderWithoutLaunchBatchIsLeftOutAndNoIndexFileWritten) {
    addGame("hello", {"Hello World (1991).bat"});
    // The install batch does not count as a launch batch, so this folder has none although it
    // contains a .bat file.
    addGame("broken", {"install.bat", "dosbox.conf"});
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger), (GameIndex{{"Hello World (1991)", "hello"}}));
    EXPECT_TRUE(contains(zubtest::takeMessages(logger, {"Listing games in"}),
                         "  <WARNING> no launch batch file in the game folder " + (confDir / "broken").string() +
                             "; its game is left out"));
    // Neither the index nor a partly written file may stay behind. An index without the broken
    // game would otherwise be taken as complete by the next load.
    EXPECT_FALSE(fs::exists(gameIndexPath(scriptDir / "data", ZUBDOS)));
    EXPECT_FALSE(fs::exists(scriptDir / "data" / "ZubDOSv6.csv.partial"));
    // Once the folder is mended the next load builds a complete index, and keeps it.
    writeFile(confDir / "broken" / "Broken Game (1992).bat", "");
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger).size(), 2u);
    EXPECT_TRUE(fs::exists(gameIndexPath(scriptDir / "data", ZUBDOS)));
}

TEST_F(GameIndexTest, ReadsFirstTwoFieldsAndLastDuplicateWins) {
    // Mixes line ends on purpose: the CR must not become part of "gamea", and the third field
    // "extra" is ignored. "Game A (1990)" is first mapped to gamea and then replaced by gamea2
    // from the last row, which leaves two entries.
    writeFile(scriptDir / "data" / "ZubDOSv6.csv",
              "Game A (1990);gamea\r\nGame B (1991);gameb;extra\nGame A (1990);gamea2\n");
    // Makes the handwritten index look current. Without a matching record the load would scan the
    // empty configuration folder and never read these rows.
    writeScanSource(scriptDir / "data" / "ZubDOSv6.csv", scanSource(confDir));
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger),
              (GameIndex{{"Game A (1990)", "gamea2"}, {"Game B (1991)", "gameb"}}));
}

TEST_F(GameIndexTest, LineWithoutSeparatorFailsNamingTheFile) {
    writeFile(scriptDir / "data" / "ZubDOSv6.csv", "Game A (1990);gamea\nbroken line\n");
    // Needed for the load to get as far as parsing the file; otherwise it would build a new index
    // over the broken one.
    writeScanSource(scriptDir / "data" / "ZubDOSv6.csv", scanSource(confDir));
    try {
        loadGameIndex(collection, scriptDir / "data", ZUBDOS, logger);
        // Reached when the load returns normally. An exception of a type not derived from
        // std::runtime_error passes the handler and fails the test as well.
        FAIL() << "read a broken index";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ZubDOSv6.csv"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}

// For this kind no launch batch is needed: a folder's name serves as both long and short name.
// Folders starting with an exclamation mark and plain files are left out.
TEST_F(GameIndexTest, C64DreamsMapsFoldersToThemselvesSkippingBang) {
    const fs::path games = getCollectionGamesConfDir(collection, C64DREAMS);
    fs::create_directories(games / "Boulder Dash");
    fs::create_directories(games / "!Tools");
    fs::create_directories(games / "Wizball");
    writeFile(games / "readme.txt", "");
    EXPECT_EQ(loadGameIndex(collection, scriptDir / "data", C64DREAMS, logger),
              (GameIndex{{"Boulder Dash", "Boulder Dash"}, {"Wizball", "Wizball"}}));
}

struct CleanIdCase {
    std::string dosname;
    std::string name;
    // Takes the place of name for the game ostealth, and the year is then left out. The comparison
    // is exact: with dosname "Ostealth" the name and year are used as usual.
    std::string metadataname;
    // When absent, no brackets are added: "No Year" with ".pc" gives "No Year.pc".
    std::optional<std::string> year;
    std::string extension;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const CleanIdCase& c) { return os << c.name; }

class CleanGameId : public ::testing::TestWithParam<CleanIdCase> {};

TEST_P(CleanGameId, Replacements) {
    const CleanIdCase& c = GetParam();
    DosGame game;
    game.dosname = c.dosname;
    game.name = c.name;
    game.metadataname = c.metadataname;
    game.year = c.year;
    EXPECT_EQ(getCleanGameID(game, c.extension), c.expected);
}

// Each colon becomes a blank and a hyphen, so "2: L" turns into "2 - L" and "A::B" into "A - -B".
// Slashes and backslashes become hyphens, an asterisk becomes an underscore, and question and
// exclamation marks disappear. The bytes C3 AD, an accented i in UTF-8, become a plain i, while
// the accents in "Déjà" stay.
INSTANTIATE_TEST_SUITE_P(
    Titles, CleanGameId,
    ::testing::Values(
        CleanIdCase{"mi2", "Monkey Island 2: LeChuck's Revenge", "", "1991", ".pc",
                    "Monkey Island 2 - LeChuck's Revenge (1991).pc"},
        CleanIdCase{"q", "Who? Me! Now!", "", "1990", "", "Who Me Now (1990)"},
        CleanIdCase{"s", "AC/DC\\Live", "", "1994", ".txt", "AC-DC-Live (1994).txt"},
        CleanIdCase{"star", "Star*Trek: Judgment Rites", "", "1993", ".conf", "Star_Trek - Judgment Rites (1993).conf"},
        CleanIdCase{"accent", "Pac-Man & Friends, Vol. 1 - Déjà Vu \xC3\xADsland", "", "1992", ".bat",
                    "Pac-Man & Friends, Vol. 1 - Déjà Vu island (1992).bat"},
        CleanIdCase{"ostealth", "Operation Stealth", "Operation: Stealth?", "1990", ".zip", "Operation - Stealth.zip"},
        CleanIdCase{"Ostealth", "Operation Stealth", "Operation: Stealth?", "1990", "", "Operation Stealth (1990)"},
        CleanIdCase{"noyear", "No Year", "", std::nullopt, ".pc", "No Year.pc"},
        CleanIdCase{"colons", "A::B", "", "2000", "", "A - -B (2000)"}));

class SelectionFile : public zubtest::TempDirTest {
protected:
    std::ostringstream out;
    Logger logger{out};
    // The names are picked so that byte order differs from alphabetical order: a leading blank
    // sorts before capitals, and capitals before "alpha".
    GameIndex index{{"Zeta (1990)", "zeta"}, {"alpha (1991)", "alpha"}, {"Beta (1992)", "beta"}, {" Lead (1993)", "lead"}};
};

TEST_F(SelectionFile, ReadsNamesSortedAndLogsUnknownOnes) {
    // Trailing blanks and the CR are cut, but the blank before "Lead" belongs to the name and has
    // to survive. The second "Zeta (1990)" is kept, so five names are found and one is unknown.
    writeFile(tmp / "sel.txt", "Zeta (1990)\r\nalpha (1991)  \nUnknown (1999)\n\n Lead (1993)\nBeta (1992)\nZeta (1990)\n");
    std::vector<std::string> unknown;
    const auto names = readSelectionFile(tmp / "sel.txt", index, logger, &unknown);
    // Stops the test here if there is no list, as dereferencing an empty optional below would be
    // undefined.
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{" Lead (1993)", "Beta (1992)", "Zeta (1990)", "Zeta (1990)", "alpha (1991)"}));
    EXPECT_EQ(unknown, (std::vector<std::string>{"Unknown (1999)"}));
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Error, false, "Game \"Unknown (1999)\" not found in collection"}));
    EXPECT_EQ(entries[1].message, "Loaded selection File \"" + (tmp / "sel.txt").string() + "\" with 5 games");
}

// Files as Windows editors save them: a byte-order mark before the first name, blank lines
// between and after the names, CR LF line ends.
struct SelectionTextCase {
    std::string label;
    std::string text;
    // Expected in sorted order, whereas unknown below follows the order of the file.
    std::vector<std::string> names;
    std::vector<std::string> unknown;
};
std::ostream& operator<<(std::ostream& os, const SelectionTextCase& c) { return os << c.label; }

class SelectionTexts : public SelectionFile, public ::testing::WithParamInterface<SelectionTextCase> {};

TEST_P(SelectionTexts, SkipTheByteOrderMarkAndBlankLines) {
    writeFile(tmp / "sel.txt", GetParam().text);
    std::vector<std::string> unknown;
    const auto names = readSelectionFile(tmp / "sel.txt", index, logger, &unknown);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, GetParam().names);
    EXPECT_EQ(unknown, GetParam().unknown);
    std::vector<Logger::Entry> errors;
    for (const Logger::Entry& entry : logger.takeAll())
        if (entry.level == LogLevel::Error) errors.push_back(entry);
    // One error is logged for each unknown name, so a blank line or a leading mark that was looked
    // up as a name would raise the count.
    EXPECT_EQ(errors.size(), GetParam().unknown.size());
}

// A mark is dropped at the very start of the file; on a later line it stays part of the name,
// which is then unknown. A file holding just the mark gives an empty list, not an absent one. The
// literal is split before "Beta" because B is a hexadecimal digit and would otherwise be read as
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Windows, SelectionTexts,
    ::testing::Values(
        SelectionTextCase{"ByteOrderMark", "\xEF\xBB\xBFZeta (1990)\r\nBeta (1992)\r\n", {"Beta (1992)", "Zeta (1990)"}, {}},
        SelectionTextCase{"ByteOrderMarkBeforeALeadingBlank", "\xEF\xBB\xBF Lead (1993)\r\n", {" Lead (1993)"}, {}},
        SelectionTextCase{"BlankLines", "\r\n\r\nZeta (1990)\r\n   \r\n\t\r\n\nBeta (1992)\r\n\r\n", {"Beta (1992)", "Zeta (1990)"}, {}},
        SelectionTextCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", {}, {}},
        SelectionTextCase{"MarkOnlyAtTheStart", "Zeta (1990)\n\xEF\xBB\xBF" "Beta (1992)\n", {"Zeta (1990)"}, {"\xEF\xBB\xBF" "Beta (1992)"}},
        SelectionTextCase{"UnknownNamesInFileOrder", "\xEF\xBB\xBFNope (2000)\r\n\r\nZeta (1990)\r\nAlso Nope\r\n", {"Zeta (1990)"}, {"Nope (2000)", "Also Nope"}}),
    [](const auto& info) { return info.param.label; });

// An absent result sets a missing file apart from one without names. The list of unknown names is
// an optional argument and is omitted here.
TEST_F(SelectionFile, MissingFileIsLoggedAndAbsent) {
    EXPECT_EQ(readSelectionFile(tmp / "none.txt", index, logger), std::nullopt);
    EXPECT_EQ(logger.takeAll(), (std::vector<Logger::Entry>{
                                    {LogLevel::Error, false, "Selection File \"" + (tmp / "none.txt").string() + "\" does not exist"}}));
}

TEST(ConversionRequestRules, SelectGamesKeepsUnknownNamesAsAbsentEntries) {
    std::ostringstream out;
    Logger logger(out);
    const GameIndex index{{"Game A (1990)", "gamea"}};
    // The result holds folder names in the order of the request. "Lost (1980)" keeps its place as
    // an empty entry, so positions still correspond, and the count logged below is 2, not 1.
    const auto games = selectGames({"Game A (1990)", "Lost (1980)"}, index, logger);
    EXPECT_EQ(games, (std::vector<std::optional<std::string>>{"gamea", std::nullopt}));
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Error, false,
                                         "Game data not found for Lost (1980)\nIf you used a v4 selection, some games "
                                         "names may have changed in v5"}));
    EXPECT_EQ(entries[1].message, "2 game(s) selected for conversion");
}

struct ForcingCase {
    Target type;
    std::string mapper;
    // This and pureZip are expected results; the test itself requests both options for each type.
    bool longFolders;
    bool pureZip;
    std::string expectedMapper;
};

std::ostream& operator<<(std::ostream& os, const ForcingCase& c) { return os << c.type << " " << c.mapper; }

class ConversionConfForcing : public ::testing::TestWithParam<ForcingCase> {};

TEST_P(ConversionConfForcing, LongFoldersPureZipAndMapperFollowTheType) {
    const ForcingCase& c = GetParam();
    ConversionOptions options;
    options.targetName = std::string(targetName(c.type));
    // Both switches are turned on for each type, so a false expectation shows that the type
    // overrules the request.
    options.longGameFolder = true;
    options.dosboxPureZip = true;
    options.mapper = c.mapper;
    options.mountPrefix = "/x";
    const ConversionConf conf = makeConversionConf(options);
    EXPECT_EQ(usesLongFolderNames(options), c.longFolders);
    EXPECT_EQ(conf.dosboxPureZip, c.pureZip);
    EXPECT_EQ(conf.mapper, c.expectedMapper);
    // The mount prefix passes through unchanged, whatever the type.
    EXPECT_EQ(conf.mountPrefix, "/x");
}

// The accepted mapper depends on the type: "p2k" is kept for recalbox but becomes "None" for
// retrobat, and "mapper.map" is kept for retropie and esoteric but not for mister.
INSTANTIATE_TEST_SUITE_P(Types, ConversionConfForcing,
                         ::testing::Values(ForcingCase{Target::batocera, "padto.keys", true, true, "padto.keys"},
                                           ForcingCase{Target::retrobat, "p2k", true, true, "None"},
                                           ForcingCase{Target::recalbox, "p2k", true, true, "p2k"},
                                           ForcingCase{Target::retropie, "mapper.map", false, false, "mapper.map"},
                                           ForcingCase{Target::emuelec, "padto.keys", false, false, "None"},
                                           ForcingCase{Target::esoteric, "mapper.map", false, false, "mapper.map"},
                                           ForcingCase{Target::mister, "mapper.map", false, false, "None"}));

struct MatchCase {
    const char* name;
    std::string typed;
    // Absent when no game or more than one fits. closeNames is filled only in such cases, and both
    // are empty when nothing is near.
    std::optional<std::string> found;
    std::vector<std::string> closeNames;
};
std::ostream& operator<<(std::ostream& os, const MatchCase& c) { return os << c.name; }

class GameNameMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(GameNameMatching, FindsTheGameOrNamesTheNearOnes) {
    // Holds pairs that differ in one respect: the two Blood entries in the year, the two doom
    // entries in letter case, the two Keen entries in a digit of the title.
    const GameIndex index = {{"Hello World (1991)", "hello"},      {"Commander Keen 4 (1991)", "keen4"},
                             {"Commander Keen 5 (1991)", "keen5"}, {"Blood (1997)", "blood"},
                             {"Blood (2019)", "bloodfs"},          {"doom (1993)", "doomlow"},
                             {"DOOM (1993)", "doom"},              {"Zork (198x)", "zork"}};
    const MatchCase& c = GetParam();
    const GameNameMatch match = matchGameName(index, c.typed);
    EXPECT_EQ(match.longName, c.found);
    EXPECT_EQ(match.closeNames, c.closeNames);
}

// An exact name wins, so "DOOM (1993)" is found, while "Doom (1993)" fits two entries once case is
// ignored and is refused. The year may be omitted if the title is unique, and "198x" counts as a
// year. A wrong year is not ignored: "Hello World (1992)" yields just a near name.
INSTANTIATE_TEST_SUITE_P(
    Names, GameNameMatching,
    ::testing::Values(
        MatchCase{"Exact", "Hello World (1991)", "Hello World (1991)", {}},
        MatchCase{"LetterCase", "hello WORLD (1991)", "Hello World (1991)", {}},
        MatchCase{"WithoutItsYear", "hello world", "Hello World (1991)", {}},
        MatchCase{"UnknownYearDigits", "zork", "Zork (198x)", {}},
        MatchCase{"ExactWinsOverLetterCase", "DOOM (1993)", "DOOM (1993)", {}},
        MatchCase{"LetterCaseAmbiguous", "Doom (1993)", std::nullopt, {"DOOM (1993)", "doom (1993)"}},
        MatchCase{"TitleOfTwoGames", "blood", std::nullopt, {"Blood (1997)", "Blood (2019)"}},
        MatchCase{"WrongYearIsNotTheGame", "Hello World (1992)", std::nullopt, {"Hello World (1991)"}},
        MatchCase{"Typo", "Helo World (1991)", std::nullopt, {"Hello World (1991)"}},
        MatchCase{"TypoWithoutYear", "Helo Wrld", std::nullopt, {"Hello World (1991)"}},
        MatchCase{"PartOfTheName", "commander keen", std::nullopt,
                  {"Commander Keen 4 (1991)", "Commander Keen 5 (1991)"}},
        MatchCase{"NothingNear", "Quake (1996)", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
