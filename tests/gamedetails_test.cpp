/*
 * Checks what is told about a single game before a conversion: metadata, cover, archive state and
 * size, and whether it is already converted. A fixture builds a small collection, a program folder
 * and an output folder on disk, and keeps an index, metadata records and settings flags beside
 * them. Tests change those and then ask a GameDetailsStore; some also run a real conversion or
 * plan and compare the answer with it. Order matters: a request takes over the flags and the index
 * when it is built, so changes to them must come first.
 */
#include "converters/gamedetails.h"

#include "collections/collection.h"
#include "collections/imagecache.h"
#include "converters/plan.h"
#include "converters/zubconverter.h"
#include "targets/target.h"
#include "base/logger.h"

#include "testsupport.h"

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// A DOS collection made by the test, a program folder that can convert its games, and an output
// folder.
class GameDetailsTest : public zubtest::TempDirTest {
public:
    // The base class has to run first, because the paths below are all derived from its tmp.
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        scriptDir = tmp / "program";
        output = tmp / "output";
        gamesDir = getCollectionGamesDir(collection, ZUBDOS);
        confDir = getCollectionGamesConfDir(collection, ZUBDOS);
        fs::create_directories(confDir);
        fs::create_directories(collection / "xml" / "all");
        fs::create_directories(collection / "Images");
        fs::create_directories(output);
        fs::create_directories(scriptDir / "data");
        // The data files are copied rather than used in place, so a test can put further files
        // beside them, such as a genre list, without touching the resources.
        for (const char* file : {"dosbox-0.74-default.conf", "keyb2Joypad.csv"})
            fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / file, scriptDir / "data" / file);
    }

    // A game with its launch batch, dosbox.conf, archive and metadata record.
    zubtest::GameRecord& addGame(const std::string& shortName, const std::string& longName,
                                 const std::string& genre = "Action", bool archive = true) {
        const fs::path conf = confDir / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\r\n@echo off\r\nmount c .\\ZubDOS\\\r\nc:\r\ncd " + shortName +
                                            "\r\nGAME.EXE\r\nexit\r\n");
        if (archive) writeZip(gamesDir / (longName + ".zip"), {{shortName + "/GAME.EXE", "MZ" + shortName}});
        index[longName] = shortName;
        records.emplace_back(shortName, longName);
        records.back().genre = genre;
        writeMetadata();
        return records.back();
    }

    // Writes the file from the current records, so dropping a record and calling this again takes
    // the game out of the metadata while its files and index entry stay.
    void writeMetadata() { zubtest::writeMetadataXml(collection, records); }

    // Reads the fixture's flags at the moment of the call. A test can therefore convert with one
    // set of settings, change the flags, and ask with another.
    ConversionRequest request(Target target = Target::batocera) const {
        ConversionRequest r;
        r.scriptDir = scriptDir;
        r.cacheDir = scriptDir / "cache";
        r.collectionVersion = ZUBDOS;
        r.collectionDir = collection;
        r.outputDir = output;
        r.target = target;
        r.useGenreSubFolders = genreSubFolders;
        r.useLongFolderNames = longFolders;
        r.conversionConf.downloadOnDemand = downloadOnDemand;
        r.gameIndex = index;
        r.logger = &logger;
        return r;
    }

    // Makes a new store per call, which sees the metadata as it is on disk now. Tests that need
    // one reading to last keep the returned store.
    GameDetailsStore store() const { return GameDetailsStore(scriptDir, collection, ZUBDOS, cache); }

    GameDetails details(const std::string& name, Target target = Target::batocera) const {
        return store().details(request(target), index, name);
    }

    // The assertion leaves only this helper, not the calling test, so a failed run is recorded and
    // the test goes on to its own checks.
    void convert(std::vector<std::optional<std::string>> games, Target target = Target::batocera) {
        ConversionRequest r = request(target);
        r.games = std::move(games);
        ZubConverter converter(std::move(r));
        const RunResult result = converter.convertGames();
        ASSERT_TRUE(result.failures.empty()) << result.failures.front().second;
        zubtest::takeMessages(logger);
    }

    // The genre the gamelist of the output folder gives each game, by its name.
    std::map<std::string, std::string> gamelistGenres() const {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file((output / "gamelist.xml").c_str()));
        std::map<std::string, std::string> genres;
        for (const pugi::xml_node game : document.child("gameList").children("game"))
            genres[game.child_value("name")] = game.child_value("genre");
        return genres;
    }

    // Must be declared before the logger, which is constructed from it.
    std::ostringstream out;
    // Mutable because the const method request() hands out a non-const pointer to it.
    mutable Logger logger{out};
    fs::path collection, scriptDir, output, gamesDir, confDir;
    GameIndex index;
    std::vector<zubtest::GameRecord> records;
    ImageCaches cache;
    bool genreSubFolders = false, longFolders = false, downloadOnDemand = false;
};

TEST_F(GameDetailsTest, AGameByItsLongOrShortNameShowsItsMetadataCoverAndArchive) {
    zubtest::GameRecord& game = addGame("hello", "Hello World (1991)", "Action;Adventure");
    game.year = "1991";
    game.developer = "Hello Soft";
    game.publisher = "World Press";
    game.notes = "A long description.\nIts second line.";
    // addGame has already written the record with its default fields; without this second write
    // the store would read those instead of the values set above.
    writeMetadata();
    const fs::path cover = collection / "Images" / "MS-DOS" / "Box - Front" / "Hello World (1991)-01.png";
    writeFile(cover, "png");
    // The key is the cover's file name in lower case, while the value keeps the full path as it is
    // on disk.
    cache.frontPicCache["hello world (1991)-01.png"] = cover.string();
    const fs::path update = getCollectionUpdateDir(collection, ZUBDOS) / "Hello World (1991).zip";
    writeZip(update, {{"hello/PATCH.TXT", "patched"}});

    const GameDetailsStore details = store();
    for (const std::string name : {"Hello World (1991)", "hello"}) {
        SCOPED_TRACE(name);
        const GameDetails d = details.details(request(), index, name);
        EXPECT_EQ(d.shortName, "hello");
        EXPECT_EQ(d.title, "Hello World (1991)");
        EXPECT_EQ(d.year, "1991");
        // The separator changes on the way: "Action;Adventure" in the metadata is shown as
        // "Action-Adventure".
        EXPECT_EQ(d.genre, "Action-Adventure");
        EXPECT_EQ(d.developer, "Hello Soft");
        EXPECT_EQ(d.publisher, "World Press");
        EXPECT_EQ(d.description, "A long description.\nIts second line.");
        EXPECT_EQ(d.cover, cover);
        EXPECT_EQ(d.archive, gamesDir / "Hello World (1991).zip");
        EXPECT_EQ(d.archiveState, PlannedGame::Source::present);
        // The archive and its update, as the plan of a run counts them.
        EXPECT_EQ(d.archiveBytes, fs::file_size(gamesDir / "Hello World (1991).zip") + fs::file_size(update));
        // The plan is asked by short name and built separately, so the size shown for a game
        // cannot drift from the size a run announces.
        EXPECT_EQ(d.archiveBytes, planConversion([&] {
                                      ConversionRequest r = request();
                                      r.games = {"hello"};
                                      return r;
                                  }(), nullptr).games.at(0).archiveBytes);
        // Compared with false rather than tested for falsehood, because an absent answer means
        // something else: that it could not be told.
        EXPECT_EQ(d.alreadyConverted, false);
        EXPECT_FALSE(d.problem) << *d.problem;
    }
}

// The genre shown is the one a conversion writes into the gamelist, fixed genres included.
TEST_F(GameDetailsTest, TheGenreIsTheOneAConversionWritesIntoTheGamelist) {
    // Covers the shapes a genre can take: two parts, a slash, an empty text, and a trailing
    // semicolon that leaves an empty last part.
    const std::vector<std::pair<std::string, std::string>> games = {
        {"sports", "Sports;Action"}, {"racing", "Sports;Racing"}, {"shooter", "Shooter / Space"},
        {"edu", "Educational"},      {"none", ""},                {"fixed", "Puzzle"},
        {"trailing", "Action;Sports;"}};
    for (const auto& [shortName, genre] : games) addGame(shortName, "Game " + shortName, genre);
    // The line holds the genre first and the short name after the semicolon, so the game "fixed"
    // gets "My Own Genre" in place of "Puzzle". It has to be there before the conversion and
    // before the store is made.
    writeFile(scriptDir / "data" / "fixGenres-ZubDOSv6.csv", "My Own Genre;fixed\n");
    std::vector<std::optional<std::string>> all;
    for (const auto& [shortName, genre] : games) all.push_back(shortName);
    convert(all);

    const std::map<std::string, std::string> written = gamelistGenres();
    const GameDetailsStore details = store();
    for (const auto& [shortName, genre] : games) {
        SCOPED_TRACE(shortName);
        // An assertion that stops the test, since at() below would throw for a game that the
        // gamelist lacks.
        ASSERT_TRUE(written.contains("Game " + shortName));
        EXPECT_EQ(details.details(request(), index, "Game " + shortName).genre, written.at("Game " + shortName));
    }
    // The loop only shows that both sides agree, and they could agree on a wrong genre; these two
    // pin actual values. "Sports;Racing" has to become "Racing", not the joined form.
    EXPECT_EQ(written.at("Game fixed"), "My Own Genre");
    EXPECT_EQ(written.at("Game racing"), "Racing");
}

// The first group of settings is used for the run and the second for the question afterwards; the
// last field is the expected answer.
struct ConvertedCase {
    std::string label;
    bool convertedWithGenreFolders, convertedWithLongFolders;
    Target convertedFor;
    bool askedWithGenreFolders, askedWithLongFolders;
    Target askedFor;
    bool converted;
};

std::ostream& operator<<(std::ostream& os, const ConvertedCase& c) { return os << c.label; }

class AlreadyConverted : public GameDetailsTest, public ::testing::WithParamInterface<ConvertedCase> {};

// A game counts as converted when a run with the settings asked about would skip it.
TEST_P(AlreadyConverted, FollowsTheRuleARunSkipsGamesBy) {
    const ConvertedCase& c = GetParam();
    addGame("hello", "Hello World (1991)", "Sports");
    addGame("other", "Other Game (1992)", "Sports");
    // Asked before any run, so a true answer later can only come from the conversion.
    EXPECT_EQ(details("hello", c.askedFor).alreadyConverted, false);
    genreSubFolders = c.convertedWithGenreFolders;
    longFolders = c.convertedWithLongFolders;
    convert({"hello"}, c.convertedFor);
    // The flags are switched after the run, so the files on disk follow the first settings and the
    // question the second.
    genreSubFolders = c.askedWithGenreFolders;
    longFolders = c.askedWithLongFolders;
    EXPECT_EQ(details("hello", c.askedFor).alreadyConverted, c.converted);
    // The other game has the same genre and lies in the same collection but was not converted,
    // which shows that the answer is given per game and not per output folder.
    EXPECT_EQ(details("other", c.askedFor).alreadyConverted, false);
}

// The answer depends on where the asked settings would put the game. A run with genre folders puts
// it one level deeper, so asking without them finds nothing and gives false; short and long folder
// names differ in the same way.
INSTANTIATE_TEST_SUITE_P(
    GameDetails, AlreadyConverted,
    ::testing::Values(
        ConvertedCase{"SameSettings", false, false, Target::batocera, false, false, Target::batocera, true},
        ConvertedCase{"GenreFoldersBoth", true, false, Target::batocera, true, false, Target::batocera, true},
        ConvertedCase{"GenreFoldersOnlyInTheRun", true, false, Target::batocera, false, false, Target::batocera,
                      false},
        ConvertedCase{"LongFoldersBoth", false, true, Target::batocera, false, true, Target::batocera, true},
        ConvertedCase{"LongFoldersOnlyAsked", false, false, Target::batocera, false, true, Target::batocera, false},
        // MiSTer runs are not repeated into the same folder.
        ConvertedCase{"AnotherTarget", false, false, Target::batocera, false, false, Target::mister, false}),
    [](const auto& info) { return info.param.label; });

struct ArchiveCase {
    std::string label;
    // Receives the fixture by reference and works on its paths from outside the class, which is
    // why the fixture's members are public.
    std::function<void(GameDetailsTest&)> spoil; // on the game "hello"
    bool downloadOnDemand;
    // Empty when no state can be told at all, as opposed to Source::missing.
    std::optional<PlannedGame::Source> state;
    bool sized;
    bool problem;
};

std::ostream& operator<<(std::ostream& os, const ArchiveCase& c) { return os << c.label; }

class ArchiveStates : public GameDetailsTest, public ::testing::WithParamInterface<ArchiveCase> {
public:
    // Static and public so that the lambdas in the case table can call it without an ArchiveStates
    // object.
    static fs::path archiveOf(GameDetailsTest& t) { return t.gamesDir / "Hello World (1991).zip"; }
    void spoil() { GetParam().spoil(*this); }
};

TEST_P(ArchiveStates, TellWhetherTheArchiveIsThereOrCanBeFetched) {
    addGame("hello", "Hello World (1991)");
    // Comes after addGame, as it damages what that has laid out, and before the details are asked
    // for.
    spoil();
    downloadOnDemand = GetParam().downloadOnDemand;
    const GameDetails d = details("Hello World (1991)");
    EXPECT_EQ(d.archiveState, GetParam().state);
    EXPECT_EQ(d.archiveBytes.has_value(), GetParam().sized);
    EXPECT_EQ(d.problem.has_value(), GetParam().problem);
    EXPECT_EQ(d.title, "Hello World (1991)"); // the metadata is shown whatever the archive's state
}

// An archive of zero bytes counts as missing, exactly like a deleted one. A missing archive is a
// problem only when it cannot be fetched: with downloads on demand it is downloadable, without a
// size and without a problem. Without the launch batch the archive is still on disk, yet no state
// is given.
INSTANTIATE_TEST_SUITE_P(
    GameDetails, ArchiveStates,
    ::testing::Values(
        ArchiveCase{"Present", [](GameDetailsTest&) {}, false, PlannedGame::Source::present, true, false},
        ArchiveCase{"Missing", [](GameDetailsTest& t) { fs::remove(ArchiveStates::archiveOf(t)); }, false,
                    PlannedGame::Source::missing, false, true},
        ArchiveCase{"MissingButDownloadable", [](GameDetailsTest& t) { fs::remove(ArchiveStates::archiveOf(t)); },
                    true, PlannedGame::Source::downloadable, false, false},
        ArchiveCase{"Empty", [](GameDetailsTest& t) { writeFile(ArchiveStates::archiveOf(t), ""); }, false,
                    PlannedGame::Source::missing, false, true},
        ArchiveCase{"NoLaunchBatch",
                    [](GameDetailsTest& t) { fs::remove(t.confDir / "hello" / "Hello World (1991).bat"); }, false,
                    std::nullopt, false, true}),
    [](const auto& info) { return info.param.label; });

TEST_F(GameDetailsTest, AGameWithoutCoverRecordOrIndexEntryGivesAbsentFields) {
    addGame("hello", "Hello World (1991)");
    addGame("lost", "Lost Record (1990)");
    // Drops the game added last, "lost", which stays in the index with its files; only its
    // metadata is gone.
    records.pop_back(); // its metadata record goes
    writeMetadata();
    const GameDetailsStore details = store();

    const GameDetails noCover = details.details(request(), index, "Hello World (1991)");
    EXPECT_FALSE(noCover.cover);
    EXPECT_EQ(noCover.title, "Hello World (1991)");

    const GameDetails noRecord = details.details(request(), index, "Lost Record (1990)");
    EXPECT_EQ(noRecord.shortName, "lost");
    EXPECT_FALSE(noRecord.title);
    EXPECT_FALSE(noRecord.year);
    EXPECT_FALSE(noRecord.description);
    // A known game without a record still gets a genre, "Unknown", although its other metadata
    // fields are absent. A name missing from the index, checked further down, gets no genre
    // either.
    EXPECT_EQ(noRecord.genre, "Unknown");
    EXPECT_EQ(noRecord.archiveState, PlannedGame::Source::present);
    ASSERT_TRUE(noRecord.problem);
    EXPECT_NE(noRecord.problem->find("metadata"), std::string::npos) << *noRecord.problem;

    const GameDetails unknown = details.details(request(), index, "No Such Game");
    EXPECT_FALSE(unknown.shortName);
    EXPECT_FALSE(unknown.title);
    EXPECT_FALSE(unknown.genre);
    EXPECT_FALSE(unknown.archiveState);
}

// A cover the metadata names outside the collection is not copied by a run, and not shown.
TEST_F(GameDetailsTest, ACoverOutsideTheCollectionIsNotShown) {
    addGame("hello", "Hello World (1991)");
    const fs::path outside = tmp / "elsewhere" / "Hello World (1991)-01.png";
    writeFile(outside, "png");
    // The file exists and the cache points to it, so its place outside the collection is the only
    // reason left for not showing it.
    cache.frontPicCache["hello world (1991)-01.png"] = outside.string();
    EXPECT_FALSE(details("hello").cover);
}

// The metadata is read once, when the store is made: later lookups do not read the file again.
TEST_F(GameDetailsTest, TheMetadataIsReadOnceAndAFileThatCannotBeReadIsReported) {
    addGame("hello", "Hello World (1991)");
    const GameDetailsStore details = store();
    EXPECT_FALSE(details.metadataProblem());
    const fs::path file = zubcollection::metadataXmlFile(collection, ZUBDOS);
    // Cuts the metadata off in mid-element after the first store was made. That store must go on
    // answering from memory, while a store made from now on has to report the damage.
    writeFile(file, "<LaunchBox><Game>");
    EXPECT_EQ(details.details(request(), index, "hello").title, "Hello World (1991)");
    // 1990 is the year the test records carry unless a test sets another. The lookup takes the
    // short name in any letter case.
    EXPECT_EQ(details.year("hello"), "1990");
    EXPECT_EQ(details.year("HELLO"), "1990");

    const GameDetailsStore broken = store();
    ASSERT_TRUE(broken.metadataProblem());
    EXPECT_NE(broken.metadataProblem()->find(file.filename().string()), std::string::npos);
    const GameDetails d = broken.details(request(), index, "hello");
    EXPECT_FALSE(d.title);
    // The archive state does not come from the metadata, so it is still given when the metadata is
    // unusable.
    EXPECT_EQ(d.archiveState, PlannedGame::Source::present);
    EXPECT_TRUE(broken.isFor(collection, ZUBDOS));
    EXPECT_FALSE(broken.isFor(collection, ZUBWIN3X));
}

TEST_F(GameDetailsTest, WithoutAnOutputFolderWhetherItIsConvertedIsNotTold) {
    addGame("hello", "Hello World (1991)");
    // Removes only an empty folder, which holds here because nothing was converted into it.
    fs::remove(output);
    EXPECT_FALSE(details("hello").alreadyConverted);
}

} // namespace
