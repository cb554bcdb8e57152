/*
 * Checks that game records are read from a collection's LaunchBox XML and turned into a
 * gamelist.xml with copied pictures and manuals beside it. parseXmlMetadata fills a store keyed by
 * lower-cased short name; processGame looks a game up there, copies its files and writes its entry
 * into a pugixml document that initXml loads and writeXml saves. The fixtures build on each other:
 * the first supplies temporary folders, picture cache and logger, the next adds a handler and an
 * open gamelist, and the last adds records whose files exist on disk. initXml has to run before
 * games are processed, and beginGame before the game that takeBackGame may undo. Log messages are
 * compared too, so their wording and order are part of what is checked.
 */
#include "metadata/metadatahandler.h"

#include "collections/collection.h"
#include "targets/target.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/platform.h"

#include "testsupport.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// Gives each test its own collection, program and output folders under the temporary folder. The
// program folder is named but not created here, since the one test that reads from it writes its
// own file there.
class MetadataTest : public zubtest::TempDirTest {
protected:
    // The base class has to run first because tmp is the root of the paths set here. The two
    // output folders are made up front since later tests call fs::is_empty on them, which raises
    // an error for a folder that does not exist.
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        scriptDir = tmp / "program";
        output = tmp / "output";
        fs::create_directories(collection / "xml" / "all");
        fs::create_directories(output / "downloaded_images");
        fs::create_directories(output / "manuals");
    }
    // Puts the given games inside a LaunchBox root in the file the handler reads for ZUBDOS. The
    // text goes in as it stands, so callers have to pass valid XML, with an ampersand already
    // written as &amp;, or broken XML on purpose.
    void writeXml(const std::string& games) {
        writeFile(collection / "xml" / "all" / "MS-DOS.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LaunchBox>\n" + games + "</LaunchBox>\n");
    }
    // Title and path are not escaped either. Further elements such as Genre or ManualPath come
    // ready-made in the last argument and land after ApplicationPath.
    static std::string game(const std::string& title, const std::string& path, const std::string& more = "") {
        return "<Game><Title>" + title + "</Title><ApplicationPath>" + path + "</ApplicationPath>" + more + "</Game>\n";
    }
    // Taking the messages also empties the log. Tests therefore call this without using the result
    // to drop what earlier steps logged, so that a later comparison sees just the step of
    // interest.
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }
    // Each call makes a new handler with an empty store, while the picture cache and the logger
    // are shared with the rest of the fixture.
    MetadataHandler handler() { return MetadataHandler(scriptDir, collection, ZUBDOS, cache, logger); }

    // Members are initialised in the order they are declared, so this stream has to stand before
    // the logger that is built from it.
    std::ostringstream out;
    Logger logger{out};
    // Tests may fill the cache after a handler was made: the handler is expected to see entries
    // added later, up to the moment parseXmlMetadata runs.
    ImageCaches cache;
    fs::path collection, scriptDir, output;
};

// The folder before the file in ApplicationPath becomes the short name, the file name without its
// extension the metadata name, and Title the display name. For keen4 all three differ, so a mix-up
// between them would show.
TEST_F(MetadataTest, ParsesRecords) {
    // Cache keys are file names in lower case, while the value keeps the path as it is spelt. A
    // key with capitals would not be found.
    cache.frontPicCache["abuse-01.jpg"] = "/pics/Abuse-01.jpg";
    // This key is built from the short name keen4 and lies in the gameplay cache, so it can be
    // found only after the front pictures and the title have given nothing.
    cache.gameplayPicCache["keen4-02.png"] = "/pics/keen4-02.png";
    writeXml(game("Abuse", "Zub\\ZubDOS\\!dos\\Abuse\\Abuse.bat",
                  "<ReleaseDate>1992-06-01T00:00:00-07:00</ReleaseDate><Genre>Action; Adventure;</Genre>"
                  "<Developer>Crack dot Com</Developer><Publisher>Origin &amp; EA</Publisher>"
                  "<Notes>Line one\n\nLine two</Notes><ManualPath>Manuals\\MS-DOS\\Abuse.pdf</ManualPath>") +
             game("Commander Keen 4", "Zub\\ZubDOS\\!dos\\keen4\\Commander Keen 4 (1991).v2.bat",
                  "<ReleaseDate></ReleaseDate>") +
             "<Group><Game><Title>Nested</Title><ApplicationPath>a\\Nested\\n.bat</ApplicationPath></Game></Group>\n");
    MetadataHandler h = handler();
    const auto& records = h.parseXmlMetadata();
    // The third record comes from the Game inside Group, so games are searched for at any depth
    // and not just directly below the root.
    ASSERT_EQ(records.size(), 3u);
    const DosGame& abuse = records.at("abuse");
    EXPECT_EQ(abuse.dosname, "Abuse");
    EXPECT_EQ(abuse.metadataname, "Abuse");
    EXPECT_EQ(abuse.name, "Abuse");
    // Only the year is kept from the timestamp 1992-06-01T00:00:00-07:00.
    EXPECT_EQ(abuse.year, "1992");
    // Genres are split at each semicolon without trimming: "Action; Adventure;" gives "Action", "
    // Adventure" with its leading blank, and an empty last piece after the final semicolon.
    EXPECT_EQ(abuse.genres, (std::vector<std::string>{"Action", " Adventure", ""}));
    EXPECT_EQ(abuse.developer, "Crack dot Com");
    EXPECT_EQ(abuse.publisher, "Origin & EA");
    EXPECT_EQ(abuse.desc, "Line one\n\nLine two");
    // Backslashes become folder separators and the path is joined to the collection folder. No
    // such file exists here, so parsing keeps a manual path without requiring the file.
    EXPECT_EQ(abuse.manual, collection / "Manuals" / "MS-DOS" / "Abuse.pdf");
    EXPECT_EQ(abuse.frontPic, fs::path("/pics/Abuse-01.jpg"));

    const DosGame& keen = records.at("keen4");
    // Just the last extension goes: "Commander Keen 4 (1991).v2.bat" loses ".bat" and keeps ".v2".
    EXPECT_EQ(keen.metadataname, "Commander Keen 4 (1991).v2");
    // An empty ReleaseDate counts as no year, the same as a missing one.
    EXPECT_EQ(keen.year, std::nullopt);
    EXPECT_TRUE(keen.genres.empty());
    // Missing elements are not treated alike: the description becomes an empty string, developer
    // and manual become nullopt, and the genres an empty list.
    EXPECT_EQ(keen.desc, "");
    EXPECT_EQ(keen.developer, std::nullopt);
    EXPECT_EQ(keen.manual, std::nullopt);
    EXPECT_EQ(keen.frontPic, fs::path("/pics/keen4-02.png")) << "falls back to the short name";
    EXPECT_EQ(messages().back(), "Loaded 3 metadatas");
}

// Seven entries leave one record. The first two stand for the collection itself and are skipped;
// the next three lack a path, a folder in the path or a title, and are logged and skipped without
// ending the parse. Dup and DUP fold to the same key.
TEST_F(MetadataTest, SkipsCollectionEntriesAndBrokenGames) {
    writeXml(game("ZubDOS", "Zub\\ZubDOS\\!dos\\x\\x.bat") + game("Games", "a\\games\\g.bat") +
             "<Game><Title>No Path</Title></Game>\n" + game("Flat", "flat.bat") +
             "<Game><ApplicationPath>a\\untitled\\u.bat</ApplicationPath></Game>\n" +
             game("First", "Zub\\ZubDOS\\!dos\\Dup\\first.bat") + game("Second", "Zub\\ZubDOS\\!dos\\DUP\\second.bat"));
    MetadataHandler h = handler();
    const auto& records = h.parseXmlMetadata();
    ASSERT_EQ(records.size(), 1u);
    // The later of two entries with the same lower-cased short name replaces the earlier one, so
    // "Second" wins over "First".
    EXPECT_EQ(records.at("dup").name, "Second");
    const auto log = messages();
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  Error MissingApplicationPath while getting metadata for No Path") != log.end());
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  Error ApplicationPathWithoutBackslash while getting metadata for Flat") != log.end());
    // The message ends in a blank because this entry has no title to name.
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  Error MissingTitle while getting metadata for ") != log.end());
}

// A missing metadata file is a normal state and gives an empty store, while a file that cannot be
// parsed throws. The error has to name the file and the line so that the user can find the place.
TEST_F(MetadataTest, MissingFileGivesAnEmptyStoreAndBrokenFileFailsWithItsLine) {
    MetadataHandler h = handler();
    EXPECT_TRUE(h.parseXmlMetadata().empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Loaded 0 metadatas"}));
    // The wrong closing tag </Titl> stands on the third line, which is the line number expected in
    // the message below.
    writeFile(collection / "xml" / "all" / "MS-DOS.xml", "<LaunchBox>\n<Game>\n<Title>x</Titl>\n</Game>\n</LaunchBox>\n");
    try {
        h.parseXmlMetadata();
        FAIL() << "parsed a broken file";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("MS-DOS.xml"), std::string::npos) << message;
        EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    }
}

// The caller's spelling of the short name does not matter: "keen" finds the record made from the
// folder KEEN. Dots belong to the name, so H.E.R.O. is not cut at one of them as if it had an
// extension.
TEST_F(MetadataTest, LooksGamesUpByLowerCasedShortName) {
    writeXml(game("H.E.R.O.", "Zub\\ZubDOS\\!dos\\H.E.R.O.\\hero.bat", "<Genre>Action</Genre><ReleaseDate>1984</ReleaseDate>") +
             game("Keen", "Zub\\ZubDOS\\!dos\\KEEN\\keen.bat", "<Genre>Platform;Action</Genre>"));
    MetadataHandler h = handler();
    h.parseXmlMetadata();
    // Drops the parse message, so that the comparison below starts with the first lookup.
    messages();
    EXPECT_EQ(h.handleMetadata("H.E.R.O")->name, "H.E.R.O.");
    EXPECT_EQ(h.handleMetadata("keen")->name, "Keen");
    // An unknown game gives nullopt and an error in the log but does not throw here; processGame
    // is the one that turns a missing record into a ConversionError.
    EXPECT_EQ(h.handleMetadata("absent"), std::nullopt);
    // A missing year is spelt out as "no year", and the genres are joined with " | ".
    EXPECT_EQ(messages(), (std::vector<std::string>{"  Metadata: H.E.R.O. (1984), genres: Action",
                                                    "  Metadata: Keen (no year), genres: Platform | Action",
                                                    "  <ERROR> No metadata found for absent"}));
}

// Each line of the file reads genre;shortname. The lookup in this table minds letter case, unlike
// the metadata lookup.
TEST_F(MetadataTest, FixedGenresWinByExactShortName) {
    // Covers the forms a line may take: one ending in CR LF, one with blanks and a tab around both
    // parts, one without a semicolon, one with two, and a second line for keen.
    writeFile(scriptDir / "data" / "fixGenres-ZubDOSv6.csv",
              "Platform;keen\r\n \tHomebrew Stuff ; abuse  \nbad line\nA;b;c\nRPG;keen\n");
    const auto fix = MetadataHandler::loadFixGenre(scriptDir, ZUBDOS, &logger);
    ASSERT_TRUE(fix);
    // Two of the five lines add a key. The surrounding white space is trimmed, the lines without
    // exactly one semicolon are dropped, and "RPG;keen" replaces the earlier "Platform;keen".
    EXPECT_EQ(*fix, (FixGenres{{"keen", "RPG"}, {"abuse", "Homebrew Stuff"}}));
    // A collection without a file of its own gives nullopt rather than an empty table. The logger
    // may be left out.
    EXPECT_EQ(MetadataHandler::loadFixGenre(scriptDir, C64DREAMS), std::nullopt);

    DosGame record;
    record.dosname = "abuse";
    record.genres = {"Shooter"};
    // The fixed genre is used as it is written in the file, even though the record's own genre
    // "Shooter" would lead elsewhere.
    EXPECT_EQ(MetadataHandler::buildGenre(&record, fix), "Homebrew Stuff");
    record.dosname = "Abuse";
    // "Abuse" is not the key "abuse", so the record's own genre decides and Shooter is mapped to
    // ShootEmUp. Having no table at all gives the same answer.
    EXPECT_EQ(MetadataHandler::buildGenre(&record, fix), "ShootEmUp");
    EXPECT_EQ(MetadataHandler::buildGenre(&record, std::nullopt), "ShootEmUp");
    record.genres.clear();
    record.dosname = "keen";
    // The table holds keen as RPG, yet a record without genres is Unknown: the check for genres
    // comes before the table.
    EXPECT_EQ(MetadataHandler::buildGenre(&record, fix), "Unknown") << "a record without genres";
    EXPECT_EQ(MetadataHandler::buildGenre(nullptr, fix), "Unknown");
}

// ---- gamelist ----------------------------------------------------------------------------------

DosGame abuseRecord() {
    // Several tests rest on details of this record: the colon in the title, which file names
    // cannot keep, the ampersand in the developer, the blank lines in the description, and the
    // missing publisher, picture and manual. A change here alters their expected texts.
    DosGame record;
    record.dosname = "Abuse";
    record.metadataname = "Abuse";
    record.name = "Abuse: The Remix";
    record.year = "1996";
    record.genres = {"Platform"};
    record.developer = "Crack & Co";
    record.desc = "First line\n\n   \n  indented line\nlast";
    return record;
}

// Puts records straight into the store, so these tests need no metadata file. The handler sits in
// an optional because its constructor takes folders that are set only once SetUp of the base class
// has run.
class GamelistTest : public MetadataTest {
protected:
    // The key has to be in lower case because lookups lower-case the name they are given. Adding a
    // record with the same short name again replaces the first one, which tests that loop over
    // variants of a game rely on.
    void addRecord(const DosGame& record) { store().metadatas[toLowerText(record.dosname)] = record; }
    // Runs one game into the fixture's gamelist with the settings that tests rarely change filled
    // in. The genre is fixed to "Platform", which becomes the folder name when genreFolders is
    // set. The returned record may differ from the stored one, for instance in the spelling of its
    // file paths.
    DosGame process(const std::string& game, Target type = Target::batocera, bool longNames = false,
                    bool genreFolders = false, bool rezipped = false) {
        return store().processGame(game, gamelist, "Platform", output, longNames, genreFolders, type, ZUBDOS, rezipped,
                                 std::nullopt, std::nullopt);
    }
    void SetUp() override {
        // Has to come first: the handler built next takes its folders from members that this call
        // sets.
        MetadataTest::SetUp();
        storage.emplace(scriptDir, collection, ZUBDOS, cache, logger);
    }
    // Made once the fixture's folders are known.
    MetadataHandler& store() { return *storage; }
    std::optional<MetadataHandler> storage;
    Gamelist gamelist;
};

// Pins the file byte for byte: three blanks per level, no line break after the closing tag, and
// fields without a value written as empty elements instead of being left out.
TEST_F(GamelistTest, FirstRunWritesTheExactLayout) {
    addRecord(abuseRecord());
    // No gamelist.xml exists yet, so this starts an empty one.
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    MetadataHandler::writeXml(output, gamelist);
    // In the description the empty line and the one made of blanks are dropped, while the
    // indentation of "  indented line" stays. The year 1996 becomes 19960101T000000, the first day
    // of that year.
    EXPECT_EQ(readFile(output / "gamelist.xml"),
              "<?xml version=\"1.0\" ?>\n"
              "<gameList>\n"
              "   <game>\n"
              "      <path>./Abuse.pc</path>\n"
              "      <name>Abuse: The Remix</name>\n"
              "      <desc>First line\n"
              "  indented line\n"
              "last</desc>\n"
              "      <releasedate>19960101T000000</releasedate>\n"
              "      <developer>Crack &amp; Co</developer>\n"
              "      <publisher/>\n"
              "      <genre>Platform</genre>\n"
              "      <manual/>\n"
              "      <image/>\n"
              "   </game>\n"
              "</gameList>");
    // No partly written file may stay beside the finished gamelist.
    EXPECT_FALSE(fs::exists(output / "gamelist.xml.partial"));
}

// Without games the root is written as a single empty element, still after the XML declaration.
TEST_F(GamelistTest, NoGameGivesAnEmptyRoot) {
    MetadataHandler::initXml(output, gamelist);
    MetadataHandler::writeXml(output, gamelist);
    EXPECT_EQ(readFile(output / "gamelist.xml"), "<?xml version=\"1.0\" ?>\n<gameList/>");
}

// The entry is recognised by title and release date, since its path is just what may change
// between runs. The user's description survives, elements missing from the entry are not added,
// and attributes and elements such as id and rating pass through. The old declaration and the
// comment are not carried over.
TEST_F(GamelistTest, RerunOnlyChangesThePathAndKeepsOtherEntries) {
    writeFile(output / "gamelist.xml",
              "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!-- kept by nobody -->\n<gameList>\n"
              "  <game id=\"7\" source=\"Screen &amp; Scraper\">\n    <path>./Other.pc</path>\n    <name>Other</name>\n"
              "    <rating>0.8</rating>\n  </game>\n"
              "  <game>\n    <path>./Abuse.pc</path>\n    <name>Abuse: The Remix</name>\n    <desc>user edit</desc>\n"
              "    <releasedate>19960101T000000</releasedate>\n  </game>\n</gameList>\n");
    addRecord(abuseRecord());
    MetadataHandler::initXml(output, gamelist);
    // Turning genre folders on moves the game from ./Abuse.pc to ./Platform/Abuse.pc, which is the
    // one difference expected in its entry.
    process("Abuse", Target::batocera, false, true);
    MetadataHandler::writeXml(output, gamelist);
    const std::string expected =
        "<?xml version=\"1.0\" ?>\n"
        "<gameList>\n"
        "   <game id=\"7\" source=\"Screen &amp; Scraper\">\n"
        "      <path>./Other.pc</path>\n"
        "      <name>Other</name>\n"
        "      <rating>0.8</rating>\n"
        "   </game>\n"
        "   <game>\n"
        "      <path>./Platform/Abuse.pc</path>\n"
        "      <name>Abuse: The Remix</name>\n"
        "      <desc>user edit</desc>\n"
        "      <releasedate>19960101T000000</releasedate>\n"
        "   </game>\n"
        "</gameList>";
    EXPECT_EQ(readFile(output / "gamelist.xml"), expected);
    // Rewriting an unchanged file gives the same bytes.
    MetadataHandler::initXml(output, gamelist);
    MetadataHandler::writeXml(output, gamelist);
    EXPECT_EQ(readFile(output / "gamelist.xml"), expected);
}

// The records differ in short name but share title and missing year, so three calls have to end in
// one entry. A lookup that needed a date would add a second one.
TEST_F(GamelistTest, SameTitleAndYearShareOneEntryAlsoWithoutYear) {
    DosGame first = abuseRecord();
    first.year.reset();
    DosGame second = first;
    second.dosname = "abuse2";
    addRecord(first);
    addRecord(second);
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    process("abuse2");
    // The last call decides the path. With long names the title becomes the file name, its ": "
    // turned into " - ", and no year in brackets follows because the record has none.
    process("Abuse", Target::retrobat, true);
    const std::string text = MetadataHandler::serializeGamelist(gamelist);
    // One entry makes 16 lines, three of them from the description, and so 15 line feeds. A second
    // entry would add 13 more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text;
    EXPECT_NE(text.find("<path>./Abuse - The Remix.pc</path>"), std::string::npos) << text;
    EXPECT_NE(text.find("<releasedate/>"), std::string::npos) << text;
}

// Line breaks of every kind used here come out as a single line feed, and the characters with a
// meaning in XML are escaped in both path and name.
TEST_F(GamelistTest, LineSeparatorsAndEscapes) {
    DosGame record = abuseRecord();
    record.dosname = "R&D";
    record.name = "Quotes \"and\" <tags> & 'apostrophes' é";
    // The literal is cut after some escapes because a hex escape takes in all hex digits that
    // follow: \x85 directly before d would be read as one larger number.
    record.desc = "a\r\nb\rc\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9\xC2\xA0\nf";
    addRecord(record);
    MetadataHandler::initXml(output, gamelist);
    process("R&D");
    const std::string text = MetadataHandler::serializeGamelist(gamelist);
    EXPECT_NE(text.find("\n      <path>./R&amp;D.pc</path>\n"), std::string::npos) << text;
    // Double quotes are escaped in text while apostrophes are left as they are.
    EXPECT_NE(text.find("<name>Quotes &quot;and&quot; &lt;tags&gt; &amp; 'apostrophes' é</name>"), std::string::npos);
    // The line after e holds nothing but a no-break space and is dropped as blank, so f follows e
    // directly.
    EXPECT_NE(text.find("<desc>a\nb\nc\nd\ne\nf</desc>"), std::string::npos) << text;
    EXPECT_EQ(pugi::xml_document().load_string(text.c_str()).status, pugi::status_ok);
}

// One row of the path table: a conversion target, the three switches that shape the path, and the
// path expected for them.
struct PathCase {
    Target type;
    bool longNames;
    bool genreFolders;
    bool rezipped;
    std::string expected;
};
// GoogleTest uses this operator to show the parameter of a failing case, so the row can be told
// from the message.
std::ostream& operator<<(std::ostream& os, const PathCase& c) {
    return os << c.type << (c.longNames ? " long" : "") << (c.genreFolders ? " genre" : "") << (c.rezipped ? " zip" : "");
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class GamelistPaths : public GamelistTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(GamelistPaths, ByConversionType) {
    DosGame record = abuseRecord();
    // This title has two characters that cannot stay in a file name: ": " becomes " - " and the
    // question mark goes, which gives "Abuse - Remix".
    record.name = "Abuse: Remix?";
    addRecord(record);
    MetadataHandler::initXml(output, gamelist);
    const PathCase& c = GetParam();
    process("Abuse", c.type, c.longNames, c.genreFolders, c.rezipped);
    EXPECT_EQ(gamelist.document_element().child("game").child("path").text().get(), c.expected);
}

// Each row fixes one rule. Batocera and Recalbox get .zip for a rezipped game, but the Recalbox
// rows keep the short name despite long names being asked for. RetroPie takes title, year and
// .conf whatever the other switches say. The EmuELEC and MiSTer rows ignore both long names and
// rezipping. A genre folder, where asked for, goes in front.
INSTANTIATE_TEST_SUITE_P(
    Rules, GamelistPaths,
    ::testing::Values(PathCase{Target::batocera, false, true, false, "./Platform/Abuse.pc"},
                      PathCase{Target::batocera, false, true, true, "./Platform/Abuse.zip"},
                      PathCase{Target::batocera, true, true, true, "./Platform/Abuse - Remix (1996).zip"},
                      PathCase{Target::retrobat, true, false, false, "./Abuse - Remix (1996).pc"},
                      PathCase{Target::recalbox, true, false, true, "./Abuse.zip"},
                      PathCase{Target::recalbox, true, false, false, "./Abuse.pc"},
                      PathCase{Target::retropie, false, false, true, "./Abuse - Remix (1996).conf"},
                      PathCase{Target::retropie, true, true, false, "./Platform/Abuse - Remix (1996).conf"},
                      PathCase{Target::emuelec, true, false, true, "./Abuse.pc"},
                      PathCase{Target::esoteric, false, true, false, "./Platform/Abuse.pc"},
                      PathCase{Target::mister, true, false, true, "./Abuse.pc"}));

// Both files land in the output folder under their own names, and the entry refers to them
// relative to the gamelist.
TEST_F(GamelistTest, CopiesPictureAndManualKeepingTimes) {
    DosGame record = abuseRecord();
    const fs::path pic = collection / "Images" / "MS-DOS" / "Box - Front" / "Abuse-01.jpg";
    const fs::path manual = collection / "Manuals" / "Abuse.pdf";
    writeFile(pic, "jpeg");
    writeFile(manual, "%PDF");
    // Twenty years back is far enough that a kept time cannot be mistaken for the time of copying.
    const auto old = fs::last_write_time(pic) - std::chrono::hours(24 * 365 * 20);
    fs::last_write_time(pic, old);
    // A file of the same name is already there, so the copy has to replace it instead of skipping
    // it or failing.
    writeFile(output / "downloaded_images" / "Abuse-01.jpg", "stale");
    record.frontPic = pic;
    record.manual = manual;
    addRecord(record);
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    EXPECT_EQ(readFile(output / "downloaded_images" / "Abuse-01.jpg"), "jpeg");
    EXPECT_EQ(fs::last_write_time(output / "downloaded_images" / "Abuse-01.jpg"), old);
    EXPECT_EQ(readFile(output / "manuals" / "Abuse.pdf"), "%PDF");
    const pugi::xml_node entry = gamelist.document_element().child("game");
    EXPECT_STREQ(entry.child("image").text().get(), "./downloaded_images/Abuse-01.jpg");
    EXPECT_STREQ(entry.child("manual").text().get(), "./manuals/Abuse.pdf");
}

// The two kinds of file are handled differently when missing: a picture is still named in the
// entry and gives a warning, a manual is left out of the entry without a word.
TEST_F(GamelistTest, MissingPictureWarnsAndMissingManualIsSilent) {
    DosGame record = abuseRecord();
    record.frontPic = collection / "Images" / "gone.jpg";
    record.manual = collection / "Manuals" / "gone.pdf";
    addRecord(record);
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    // The whole log is compared, which also proves that nothing was said about the manual.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "  Metadata: Abuse: The Remix (1996), genres: Platform", "  computed genre Platform",
                              "  copy pics and manual",
                              "  <WARNING> No pic found for Abuse, please file a report on Github with the game name"}));
    const pugi::xml_node entry = gamelist.document_element().child("game");
    EXPECT_STREQ(entry.child("image").text().get(), "./downloaded_images/gone.jpg");
    // The gamelist names no manual the output folder does not have.
    EXPECT_STREQ(entry.child("manual").text().get(), "");
    EXPECT_NE(MetadataHandler::serializeGamelist(gamelist).find("      <manual/>\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(output / "manuals"));
}

// Where a picture or manual really lies, once symbolic links are followed, decides whether it is
// copied: the metadata and the picture cache are only text.
struct OutsideCase {
    // Also serves as the name of the test case, and GoogleTest accepts only letters, digits and
    // underscores there, each name once.
    std::string description;
    bool picture; // the game's picture; otherwise its manual
    // Makes the files and answers the ManualPath text, or the picture path for the cache.
    std::function<std::string(const fs::path& tmp, const fs::path& collection)> setUp;
};

std::ostream& operator<<(std::ostream& os, const OutsideCase& c) { return os << c.description; }

class OutsideTheCollection : public GamelistTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideTheCollection, IsNeitherCopiedNorNamed) {
    const OutsideCase& c = GetParam();
    // Both targets exist and can be read, so a copy would succeed. Where the file lies is the one
    // reason left for refusing it.
    writeFile(tmp / "secret.pdf", "secret");
    writeFile(tmp / "secret.jpg", "secret");
    const std::string named = c.setUp(tmp, collection);
    if (c.picture) {
        // Goes in after the handler was made in SetUp but before the parse, which is when the
        // cache is searched.
        cache.frontPicCache["abuse-01.jpg"] = named;
        writeXml(game("Abuse", "Zub\\ZubDOS\\!dos\\Abuse\\Abuse.bat"));
    } else {
        writeXml(game("Abuse", "Zub\\ZubDOS\\!dos\\Abuse\\Abuse.bat", "<ManualPath>" + named + "</ManualPath>"));
    }
    store().parseXmlMetadata();
    MetadataHandler::initXml(output, gamelist);
    // Drops the messages of the parse, so the warning searched for below has to come from
    // processGame.
    messages();
    const DosGame record = store().processGame("Abuse", gamelist, "Platform", output, false, false, Target::batocera, ZUBDOS,
                                             false, std::nullopt, std::nullopt);
    EXPECT_TRUE(fs::is_empty(output / "manuals"));
    EXPECT_TRUE(fs::is_empty(output / "downloaded_images"));
    // The returned record has lost the path as well, so code that works with it afterwards cannot
    // pick the file up again.
    EXPECT_EQ(c.picture ? record.frontPic : record.manual, std::nullopt);
    const pugi::xml_node entry = gamelist.document_element().child("game");
    EXPECT_STREQ(entry.child(c.picture ? "image" : "manual").text().get(), "");
    const auto log = messages();
    const auto warning = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.starts_with(std::string("  <WARNING> The ") + (c.picture ? "picture " : "manual ")) &&
               line.find("outside the collection folder") != std::string::npos;
    });
    ASSERT_NE(warning, log.end()) << "no warning about the file";
    // The warning names the file that was really reached. For a link called Abuse.pdf that is its
    // target, secret.pdf.
    EXPECT_NE(warning->find(c.picture ? "secret.jpg" : "secret.pdf"), std::string::npos) << *warning;
}

// Covers the ways a path can leave the collection: climbing with "..", an absolute path, which
// replaces the collection folder when the two are joined, and a link that is either the file
// itself or a folder on the way to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTheCollection,
    ::testing::Values(
        OutsideCase{"ManualPathClimbingOut", false,
                    [](const fs::path&, const fs::path&) { return std::string("..\\secret.pdf"); }},
        OutsideCase{"ManualPathClimbingThroughAFolder", false,
                    [](const fs::path&, const fs::path& collection) {
                        // With this folder in place the path can be followed on disk step by step:
                        // into Manuals, back to the collection, and out to the temporary folder.
                        fs::create_directories(collection / "Manuals");
                        return std::string("Manuals\\..\\..\\secret.pdf");
                    }},
        OutsideCase{"AbsoluteManualPath", false,
                    [](const fs::path& tmp, const fs::path&) { return (tmp / "secret.pdf").string(); }},
        OutsideCase{"ManualLinkLeadingOut", false,
                    [](const fs::path& tmp, const fs::path& collection) {
                        fs::create_directories(collection / "Manuals");
                        // The text of this path looks harmless; only following the link shows that
                        // it leads out.
                        fs::create_symlink(tmp / "secret.pdf", collection / "Manuals" / "Abuse.pdf");
                        return std::string("Manuals\\Abuse.pdf");
                    }},
        OutsideCase{"ManualFolderLinkLeadingOut", false,
                    [](const fs::path& tmp, const fs::path& collection) {
                        // Here the file is an ordinary one and its folder is the link, so checking
                        // the last part of the path for a link would not be enough.
                        fs::create_directory_symlink(tmp, collection / "Manuals");
                        return std::string("Manuals\\secret.pdf");
                    }},
        OutsideCase{"PictureOutsideTheCollection", true,
                    [](const fs::path& tmp, const fs::path&) { return (tmp / "secret.jpg").string(); }},
        OutsideCase{"PictureLinkLeadingOut", true,
                    [](const fs::path& tmp, const fs::path& collection) {
                        const fs::path folder = collection / "Images" / "MS-DOS" / "Box - Front";
                        fs::create_directories(folder);
                        fs::create_symlink(tmp / "secret.jpg", folder / "Abuse-01.jpg");
                        return (folder / "Abuse-01.jpg").string();
                    }},
        OutsideCase{"PictureClimbingOut", true,
                    [](const fs::path&, const fs::path& collection) {
                        // The picture path begins inside the collection and climbs twice, from
                        // Images past the collection folder, to end at secret.jpg. A plain
                        // comparison of the path's beginning would take it for one inside.
                        return (collection / "Images" / ".." / ".." / "secret.jpg").string();
                    }}),
    [](const auto& info) { return info.param.description; });

// One run asks about many paths of the same few folders: the answers of one CollectionBounds,
// which resolves each folder once, are those of outsideCollection resolving every path whole,
// whatever is asked before (a link in a folder already seen, a folder link, a climb out).
TEST_F(MetadataTest, BoundsOfARunAnswerAsEachPathResolvedWhole) {
    const fs::path folder = collection / "Images" / "MS-DOS" / "Box - Front";
    writeFile(folder / "Abuse-01.jpg", "jpeg");
    writeFile(tmp / "secret.jpg", "secret");
    // This link lies in the same folder as the ordinary picture, so an answer remembered for the
    // folder must not be used for each file in it.
    fs::create_symlink(tmp / "secret.jpg", folder / "Link-01.jpg");
    // Leads to a folder, but one within the collection, so being a link is not in itself a reason
    // for refusal.
    fs::create_symlink(collection / "Images" / "MS-DOS", folder / "Inside-01.jpg");
    fs::create_directory_symlink(tmp, collection / "Images" / "Elsewhere");
    // The order matters: the ordinary picture is asked about first and again after paths that lead
    // out, so a remembered answer changed by them would show. The path with four ".." climbs past
    // MS-DOS, Images and the collection to the temporary folder.
    const std::vector<fs::path> paths = {
        folder / "Abuse-01.jpg",  folder / "Link-01.jpg",    folder / "Missing-01.jpg",
        folder / "Inside-01.jpg", folder / ".." / ".." / ".." / ".." / "secret.jpg",
        collection / "Images" / "Elsewhere" / "secret.jpg", collection / "Images" / "Elsewhere" / "Missing.jpg",
        tmp / "secret.jpg",       folder / "Abuse-01.jpg",   folder,
        collection};
    CollectionBounds bounds(collection);
    for (const fs::path& path : paths) EXPECT_EQ(bounds.outside(path), outsideCollection(path, collection)) << path;
    // The loop compares two answers with each other and would pass if both were wrong in the same
    // way, so these lines state the expected results outright.
    EXPECT_FALSE(bounds.outside(folder / "Abuse-01.jpg"));
    EXPECT_TRUE(bounds.outside(folder / "Link-01.jpg"));
    // The file need not exist: the folder leads out, and that decides.
    EXPECT_TRUE(bounds.outside(collection / "Images" / "Elsewhere" / "Missing.jpg"));
    // The collection folder itself counts as outside; a path has to lie below it.
    EXPECT_TRUE(bounds.outside(collection));
}

// Links that stay inside the collection are followed as before.
TEST_F(GamelistTest, LinksInsideTheCollectionAreCopied) {
    const fs::path folder = collection / "Images" / "MS-DOS" / "Box - Front";
    writeFile(collection / "Shared" / "cover.jpg", "jpeg");
    writeFile(collection / "Shared" / "manual.pdf", "%PDF");
    fs::create_directories(folder);
    // The picture is a link to a file and the manual is reached through a linked folder, so both
    // kinds are covered from the inside too.
    fs::create_symlink(collection / "Shared" / "cover.jpg", folder / "Abuse-01.jpg");
    fs::create_directory_symlink(collection / "Shared", collection / "Manuals");
    cache.frontPicCache["abuse-01.jpg"] = (folder / "Abuse-01.jpg").string();
    writeXml(game("Abuse", "Zub\\ZubDOS\\!dos\\Abuse\\Abuse.bat", "<ManualPath>Manuals\\manual.pdf</ManualPath>"));
    store().parseXmlMetadata();
    MetadataHandler::initXml(output, gamelist);
    messages();
    store().processGame("Abuse", gamelist, "Platform", output, false, false, Target::batocera, ZUBDOS, false, std::nullopt,
                      std::nullopt);
    // The copy bears the name of the link, Abuse-01.jpg, and not that of its target, cover.jpg,
    // and holds the content of the target.
    EXPECT_EQ(readFile(output / "downloaded_images" / "Abuse-01.jpg"), "jpeg");
    EXPECT_EQ(readFile(output / "manuals" / "manual.pdf"), "%PDF");
    const auto log = messages();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.find("<WARNING>") != std::string::npos; }));
}

// A picture or manual that cannot be copied (a folder where the file should be) fails the game with a
// ConversionError naming it and the reason, before its entry is written.
TEST_F(GamelistTest, PictureOrManualThatCannotBeCopiedFailsTheGame) {
    const fs::path folder = collection / "Manuals";
    // The folder is not empty, so it can neither be taken for a file nor copied as one.
    fs::create_directories(folder / "inside");
    // Both rounds use the same short name, so the second record replaces the first and the manual
    // is tried without the picture of the round before.
    for (const bool picture : {true, false}) {
        SCOPED_TRACE(picture ? "picture" : "manual");
        DosGame record = abuseRecord();
        (picture ? record.frontPic : record.manual) = folder;
        addRecord(record);
        MetadataHandler::initXml(output, gamelist);
        try {
            process("Abuse");
            // ADD_FAILURE lets the loop go on to the manual, where FAIL would leave the test at
            // the picture.
            ADD_FAILURE() << "copied a folder";
        } catch (const ConversionError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("cannot copy " + folder.string() + " to "), std::string::npos) << message;
        } catch (const std::exception& e) {
            ADD_FAILURE() << failureKind(e) << ": " << e.what();
        }
        // The entry comes after the copies, so a failed copy leaves the gamelist without a
        // half-finished game.
        EXPECT_FALSE(gamelist.document_element().first_child());
        EXPECT_TRUE(fs::is_empty(output / (picture ? "downloaded_images" : "manuals")));
    }
}

// The collections were put together on Windows: a ManualPath or a picture path spelt in another
// letter case than the files on disk still finds them.
TEST_F(GamelistTest, ManualAndPictureAreFoundWhateverTheirLetterCase) {
    // On a file system that minds letter case none of these folder or file names matches the disk
    // as written, so they have to be found by comparing without case.
    writeXml(game("Abuse: The Remix", "Zub\\ZubDOS\\!dos\\Abuse\\Abuse.bat",
                  "<ReleaseDate>1996</ReleaseDate><ManualPath>MANUALS\\ms-dos\\ABUSE.PDF</ManualPath>"));
    writeFile(collection / "Manuals" / "MS-DOS" / "Abuse.pdf", "%PDF");
    writeFile(collection / "images" / "MS-DOS" / "box - front" / "ABUSE_ THE REMIX-01.JPG", "jpeg");
    // The key comes from the title: "Abuse: The Remix" in lower case, its colon turned into an
    // underscore, followed by "-01.jpg". The path stored under it is again spelt unlike the file
    // on disk.
    cache.frontPicCache["abuse_ the remix-01.jpg"] =
        (collection / "Images" / "MS-DOS" / "Box - Front" / "Abuse_ The Remix-01.jpg").string();
    store().parseXmlMetadata();
    MetadataHandler::initXml(output, gamelist);
    const DosGame record = process("Abuse");
    // The record ends up with the spelling found on disk. The copies and the entry follow it, so
    // the names in the gamelist match the files in the output folder.
    EXPECT_EQ(record.manual, collection / "Manuals" / "MS-DOS" / "Abuse.pdf");
    EXPECT_EQ(record.frontPic, collection / "images" / "MS-DOS" / "box - front" / "ABUSE_ THE REMIX-01.JPG");
    EXPECT_EQ(readFile(output / "manuals" / "Abuse.pdf"), "%PDF");
    EXPECT_EQ(readFile(output / "downloaded_images" / "ABUSE_ THE REMIX-01.JPG"), "jpeg");
    const pugi::xml_node entry = gamelist.document_element().child("game");
    EXPECT_STREQ(entry.child("manual").text().get(), "./manuals/Abuse.pdf");
    EXPECT_STREQ(entry.child("image").text().get(), "./downloaded_images/ABUSE_ THE REMIX-01.JPG");
}

// ---- a game that fails is taken back -------------------------------------------------------------

class TakeBackTest : public GamelistTest {
protected:
    // A record whose picture and manual lie in the collection.
    DosGame withFiles(DosGame record, const std::string& picture, const std::string& manual) {
        record.frontPic = collection / "Images" / picture;
        record.manual = collection / "Manuals" / manual;
        // The content names the game, so a test can tell whose picture lies in the output folder.
        writeFile(*record.frontPic, "picture of " + record.dosname);
        writeFile(*record.manual, "manual of " + record.dosname);
        return record;
    }
    // Title and year differ from those of the Abuse record; otherwise the two games would share
    // one entry and taking one back would touch the other.
    DosGame keenRecord() {
        DosGame record;
        record.dosname = "keen";
        record.metadataname = "keen";
        record.name = "Commander Keen";
        record.year = "1990";
        return record;
    }
};

// One game succeeds and the next is undone. The state after the first is the yardstick: the
// gamelist text and the list of output files both have to return to it.
TEST_F(TakeBackTest, AFailedGameLeavesNeitherEntryNorFiles) {
    addRecord(withFiles(abuseRecord(), "Abuse-01.jpg", "Abuse.pdf"));
    addRecord(withFiles(keenRecord(), "Keen-01.jpg", "Keen.pdf"));
    MetadataHandler::initXml(output, gamelist);
    store().beginGame();
    process("keen");
    const std::string afterKeen = MetadataHandler::serializeGamelist(gamelist);

    // A new beginGame settles the game before it: from here on takeBackGame reaches back to this
    // point and leaves keen alone.
    store().beginGame();
    process("Abuse");
    // Hidden entries written since beginGame belong to the game and have to go with it.
    store().writeHiddenGamelistEntry(gamelist, "Abuse Disk 2.pc", "Platform", false);
    // Makes sure the picture was copied at all, as its absence further down would otherwise prove
    // nothing.
    ASSERT_TRUE(fs::exists(output / "downloaded_images" / "Abuse-01.jpg"));
    messages();
    store().takeBackGame(gamelist);

    EXPECT_EQ(MetadataHandler::serializeGamelist(gamelist), afterKeen);
    // The two folders stay even when a file is removed from them, and the files of keen are
    // untouched.
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"downloaded_images/", "downloaded_images/Keen-01.jpg",
                                                                  "manuals/", "manuals/Keen.pdf"}));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "  removed " + (output / "manuals" / "Abuse.pdf").string() + ", copied for this game alone",
                              "  removed " + (output / "downloaded_images" / "Abuse-01.jpg").string() +
                                  ", copied for this game alone"}));

    // The index follows: the game and the hidden entry come back when written again.
    store().beginGame();
    process("Abuse");
    store().writeHiddenGamelistEntry(gamelist, "Abuse Disk 2.pc", "Platform", false);
    const std::string text = MetadataHandler::serializeGamelist(gamelist);
    EXPECT_NE(text.find("<name>Abuse: The Remix</name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<path>./Abuse Disk 2.pc</path>"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(output / "manuals" / "Abuse.pdf"));
}

// An entry of an earlier run stays, with the path it had; files that were in the output folder
// before the game, whoever put them there, are never deleted.
TEST_F(TakeBackTest, EntriesAndFilesFromBeforeTheGameStay) {
    addRecord(withFiles(abuseRecord(), "Abuse-01.jpg", "Abuse.pdf"));
    addRecord(withFiles(keenRecord(), "Shared-01.jpg", "Keen.pdf"));
    // The second entry repeats title and date but has no path. Since the whole text is compared
    // with the state before, it has to be without one again after the game is taken back.
    writeFile(output / "gamelist.xml",
              "<gameList><game><path>./Abuse.pc</path><name>Abuse: The Remix</name>"
              "<releasedate>19960101T000000</releasedate><image>./downloaded_images/Abuse-01.jpg</image></game>"
              "<game><name>Abuse: The Remix</name><releasedate>19960101T000000</releasedate></game></gameList>");
    // Here before the game, so it may be overwritten by the copy but not removed.
    writeFile(output / "downloaded_images" / "Abuse-01.jpg", "from an earlier run");
    MetadataHandler::initXml(output, gamelist);
    const std::string before = MetadataHandler::serializeGamelist(gamelist);

    store().beginGame();
    // Genre folders are turned on to make the path of the existing entry change; otherwise there
    // would be nothing to put back.
    process("Abuse", Target::batocera, false, true);
    EXPECT_NE(MetadataHandler::serializeGamelist(gamelist).find("./Platform/Abuse.pc"), std::string::npos);
    store().takeBackGame(gamelist);
    EXPECT_EQ(MetadataHandler::serializeGamelist(gamelist), before);
    // Only the presence of the older file is kept. Its former content is not brought back.
    EXPECT_EQ(readFile(output / "downloaded_images" / "Abuse-01.jpg"), "picture of Abuse") << "kept, as copied";
    // The manual had no forerunner in the output folder, so this game alone brought it and it
    // goes.
    EXPECT_FALSE(fs::exists(output / "manuals" / "Abuse.pdf"));

    // A picture that an earlier game of this run copied stays when a later game shares it and fails.
    DosGame second = keenRecord();
    second.dosname = "keen2";
    second.name = "Commander Keen 2";
    // The same picture as keen, under another title and short name, so the two games have separate
    // entries but share one copied file.
    second.frontPic = collection / "Images" / "Shared-01.jpg";
    addRecord(second);
    store().beginGame();
    process("keen");
    // Renewed between the games, so the picture copied for keen counts as there before keen2.
    store().beginGame();
    process("keen2");
    store().takeBackGame(gamelist);
    EXPECT_TRUE(fs::exists(output / "downloaded_images" / "Shared-01.jpg"));
    EXPECT_TRUE(fs::exists(output / "manuals" / "Keen.pdf"));
    const std::string text = MetadataHandler::serializeGamelist(gamelist);
    EXPECT_NE(text.find("<name>Commander Keen</name>"), std::string::npos);
    EXPECT_EQ(text.find("<name>Commander Keen 2</name>"), std::string::npos);
}

// Nothing is taken back from a gamelist opened again since the game began.
TEST_F(TakeBackTest, AGamelistOpenedAgainIsLeftAlone) {
    addRecord(abuseRecord());
    MetadataHandler::initXml(output, gamelist);
    store().beginGame();
    process("Abuse");
    MetadataHandler::writeXml(output, gamelist);
    MetadataHandler::initXml(output, gamelist);
    const std::string reopened = MetadataHandler::serializeGamelist(gamelist);
    // The entry stands in the reopened document as well, but what was noted since beginGame
    // belongs to the document before it. Using those notes here would mean working with nodes that
    // no longer exist.
    store().takeBackGame(gamelist);
    EXPECT_EQ(MetadataHandler::serializeGamelist(gamelist), reopened);
}

// Unlike handleMetadata, which answers nullopt, processGame throws for a game missing from the
// store, and it does so before touching the gamelist.
TEST_F(GamelistTest, GameWithoutRecordFailsAndWritesNothing) {
    MetadataHandler::initXml(output, gamelist);
    try {
        process("ghost");
        FAIL() << "processed a game without metadata";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("ghost"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("no metadata entry"), std::string::npos);
    }
    EXPECT_FALSE(gamelist.document_element().first_child());
}

// A hidden entry has just a path and the hidden mark. The path identifies it, so the same disk is
// found again after the file was saved and read back. The last argument decides whether the genre
// folder is part of the path.
TEST_F(GamelistTest, HiddenEntriesAreWrittenOnce) {
    MetadataHandler::initXml(output, gamelist);
    store().writeHiddenGamelistEntry(gamelist, "Disk 2.d64", "Action-Adventure", true);
    MetadataHandler::writeXml(output, gamelist);
    MetadataHandler::initXml(output, gamelist);
    store().writeHiddenGamelistEntry(gamelist, "Disk 2.d64", "Action-Adventure", true);
    store().writeHiddenGamelistEntry(gamelist, "Disk 3.d64", "Action-Adventure", false);
    EXPECT_EQ(MetadataHandler::serializeGamelist(gamelist),
              "<?xml version=\"1.0\" ?>\n<gameList>\n"
              "   <game>\n      <path>./Action-Adventure/Disk 2.d64</path>\n      <hidden>true</hidden>\n   </game>\n"
              "   <game>\n      <path>./Disk 3.d64</path>\n      <hidden>true</hidden>\n   </game>\n</gameList>");
}

// Text beside elements in a hand-edited gamelist is written as it stands, so reruns neither change
// it nor lose what is recognised in it (here a hidden entry, which a rerun would otherwise add again).
TEST_F(GamelistTest, MixedContentStaysAsItIsAcrossReruns) {
    const std::string mixed = "<game><path>./Disk 2.d64</path><hidden>true<hidden>true</hidden></hidden></game>";
    // Inside an element that holds text, the children stay on the same line, since added
    // indentation would become part of the text. The comment is dropped, which leaves <empty/>.
    const std::string kept = "<game id=\"1\"><desc>a <b>bold</b> word<br/>and<empty><!--gone--></empty></desc></game>";
    writeFile(output / "gamelist.xml", "<gameList>" + mixed + kept + "</gameList>");
    std::string previous;
    // The first run brings the file into the written layout; the later ones have to leave every
    // byte as it is.
    for (int run = 1; run <= 3; ++run) {
        MetadataHandler::initXml(output, gamelist);
        // Asks for the entry that the file already holds. If the text beside the inner element
        // were lost, it would not be recognised and a second entry would appear.
        store().writeHiddenGamelistEntry(gamelist, "Disk 2.d64", "Action", false);
        MetadataHandler::writeXml(output, gamelist);
        const std::string written = readFile(output / "gamelist.xml");
        EXPECT_EQ(written, "<?xml version=\"1.0\" ?>\n<gameList>\n"
                           "   <game>\n      <path>./Disk 2.d64</path>\n      <hidden>true<hidden>true</hidden></hidden>\n"
                           "   </game>\n"
                           "   <game id=\"1\">\n      <desc>a <b>bold</b> word<br/>and<empty/></desc>\n   </game>\n"
                           "</gameList>")
            << "run " << run;
        if (run > 1) {
            EXPECT_EQ(written, previous) << "run " << run;
        }
        previous = written;
    }
}

// The lookups go through an index; it must follow a gamelist that initXml starts again in the same
// object, as a second run of the same handler does.
TEST_F(GamelistTest, LookupsFollowTheGamelistAcrossInitXml) {
    addRecord(abuseRecord());
    // Short name and title both differ, as a shared title and year would merge the two games into
    // one entry.
    DosGame other = abuseRecord();
    other.dosname = "Other";
    other.name = "Other";
    addRecord(other);
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    store().writeHiddenGamelistEntry(gamelist, "Abuse (disk 2).img", "Platform", false);
    MetadataHandler::writeXml(output, gamelist);

    MetadataHandler::initXml(output, gamelist); // the same object, parsed again from the file
    // Has to change the entry in the newly parsed document. A lookup kept from before initXml
    // would point at nodes that were freed with the old content.
    process("Abuse", Target::batocera, false, true);
    process("Other");
    store().writeHiddenGamelistEntry(gamelist, "Abuse (disk 2).img", "Platform", false);
    MetadataHandler::writeXml(output, gamelist);
    const std::string written = readFile(output / "gamelist.xml");
    EXPECT_NE(written.find("<path>./Platform/Abuse.pc</path>"), std::string::npos) << written;
    EXPECT_EQ(written.find("<path>./Abuse.pc</path>"), std::string::npos) << written;
    size_t entries = 0;
    // "<game>" is searched with its closing bracket, so the root <gameList> is not counted.
    for (size_t at = written.find("<game>"); at != std::string::npos; at = written.find("<game>", at + 1)) ++entries;
    // Abuse, Other and the hidden disk, each once although two of them were written in both
    // rounds.
    EXPECT_EQ(entries, 3u) << written;

    // Another document gets its own lookups: the game is new there.
    Gamelist second;
    // This folder holds no gamelist, so the second document starts empty while the handler has
    // already served the first.
    MetadataHandler::initXml(tmp / "empty", second);
    store().processGame("Abuse", second, "Platform", output, false, false, Target::batocera, ZUBDOS, false, std::nullopt,
                      std::nullopt);
    const auto games = second.document_element().children("game");
    EXPECT_EQ(std::distance(games.begin(), games.end()), 1);
}

TEST_F(GamelistTest, BrokenExistingGamelistStopsAndStaysUntouched) {
    const std::string broken = "<gameList>\n  <game>\n    <path>./A.pc</path>\n  </gam>\n</gameList>\n";
    writeFile(output / "gamelist.xml", broken);
    try {
        MetadataHandler::initXml(output, gamelist);
        FAIL() << "read a broken gamelist";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find((output / "gamelist.xml").string()), std::string::npos) << message;
        EXPECT_NE(message.find("line 4"), std::string::npos) << message;
    }
    // Reading must not alter the file, so the user can mend it by hand and lose nothing.
    EXPECT_EQ(readFile(output / "gamelist.xml"), broken);
}

// A gamelist nested far deeper than any frontend writes stops the run like a broken one, before the
// layout would recurse once per level; the user's file stays as it was. 64 levels still read.
TEST_F(GamelistTest, ExistingGamelistNestedTooDeeplyStopsAndStaysUntouched) {
    // The root counts as a level: 63 elements below it make 64, which still read, and 64 make one
    // too many. The last case is deep enough that recursion once per level could use up the stack.
    const std::vector<std::pair<int, bool>> cases = {{63, true}, {64, false}, {200000, false}}; // levels below gameList
    for (const auto& [levels, readable] : cases) {
        std::string text = "<gameList><game><path>./A.pc</path></game>";
        for (int i = 0; i < levels; ++i) text += "<a>";
        for (int i = 0; i < levels; ++i) text += "</a>";
        text += "</gameList>\n";
        writeFile(output / "gamelist.xml", text);
        if (readable) {
            MetadataHandler::initXml(output, gamelist);
            MetadataHandler::writeXml(output, gamelist);
            // Three blanks per level put the innermost element behind 63 * 3 = 189 blanks, which
            // shows that the whole chain was read and written.
            EXPECT_NE(readFile(output / "gamelist.xml").find("\n" + std::string(levels * 3, ' ') + "<a/>\n"),
                      std::string::npos)
                << levels;
            continue;
        }
        try {
            MetadataHandler::initXml(output, gamelist);
            // Records the failure without leaving the loop, so the remaining depths are still
            // tried.
            ADD_FAILURE() << "read a gamelist nested " << levels << " levels below its root";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find((output / "gamelist.xml").string()), std::string::npos) << message;
            EXPECT_NE(message.find("more than 64 levels deep"), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(output / "gamelist.xml"), text) << levels;
    }
}

// Attribute values the frontends put on entries come back unchanged however often the gamelist is
// rewritten, also when they hold tabs or line breaks.
TEST_F(GamelistTest, AttributeValuesSurviveRewriting) {
    // XML readers turn raw tabs and line breaks in an attribute into blanks, so these values come
    // back whole only if the writer puts them out as character references.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "ScreenScraper"},
        {"escapes", "<a> & \"b\" 'c'"},
        {"line feed", "two\nlines"},
        {"carriage return and tab", "a\r\nb\tc"},
        {"next line", "a\xC2\x85" "b"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c"},
    };
    for (const auto& [what, value] : cases) {
        // The document is built in memory, so the value reaches the writer exactly as listed and
        // does not pass through a reader first.
        Gamelist original;
        pugi::xml_node entry = original.append_child("gameList").append_child("game");
        entry.append_attribute("source").set_value(value.c_str());
        entry.append_child("path").text().set("./A.pc");
        MetadataHandler::writeXml(output, original);
        // The second round would show a value that changes a little each time, for instance by
        // being escaped twice.
        for (int run = 1; run <= 2; ++run) {
            MetadataHandler::initXml(output, gamelist);
            EXPECT_EQ(std::string(gamelist.document_element().child("game").attribute("source").value()), value)
                << what << ", run " << run;
            MetadataHandler::writeXml(output, gamelist);
        }
    }
}

// The reader takes bytes of U+0085, U+2028 and U+2029 as part of element and attribute names; the
// rewritten gamelist must still read, with those names whole.
TEST_F(GamelistTest, NamesHoldingLineSeparatorsStayWhole) {
    // Text and attribute values may be cleaned of these characters or have them escaped, but names
    // may not: a reference or a line break inside a tag name is not valid XML.
    for (const std::string separator : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        const std::string element = "pub" + separator + "lisher";
        const std::string attribute = "sou" + separator + "rce";
        writeFile(output / "gamelist.xml", "<gameList><game " + attribute + "=\"x\"><path>./A.pc</path><" + element +
                                               ">Zub</" + element + "></game></gameList>");
        MetadataHandler::initXml(output, gamelist);
        MetadataHandler::writeXml(output, gamelist);
        // Reading the rewritten file again is the real check: a damaged name would make this call
        // throw or the lookups below find nothing.
        MetadataHandler::initXml(output, gamelist);
        const pugi::xml_node game = gamelist.document_element().child("game");
        EXPECT_EQ(std::string(game.child(element.c_str()).text().get()), "Zub");
        EXPECT_EQ(std::string(game.attribute(attribute.c_str()).value()), "x");
    }
}

// Reads the result with a parser other than pugixml, so a mistake that writer and reader share
// would still show. It needs Python 3 at the path given below.
TEST_F(GamelistTest, WrittenFileIsReadByPython) {
    DosGame record = abuseRecord();
    record.name = "Ünïcode & <Friends>";
    addRecord(record);
    MetadataHandler::initXml(output, gamelist);
    process("Abuse");
    MetadataHandler::writeXml(output, gamelist);
    zubtest::Child python({"/usr/bin/python3", "-c",
                         "import sys, xml.etree.ElementTree as ET\n"
                         "root = ET.parse(sys.argv[1]).getroot()\n"
                         "g = root.find('game')\n"
                         "print(root.tag, g.find('name').text, g.find('desc').text.replace('\\n', '|'), sep='#')\n",
                         (output / "gamelist.xml").string()});
    std::vector<std::string> lines;
    // Collects the output line by line. What the call returns is shown as the reason should Python
    // end with an error.
    const auto errors = python.readLines([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(python.wait(), 0) << (errors.empty() ? "" : errors.back());
    // The script turns line feeds in the description into "|", so the answer stays on one line.
    // Non-ASCII letters and escaped brackets have to come back as they were in the record.
    EXPECT_EQ(lines, (std::vector<std::string>{"gameList#Ünïcode & <Friends>#First line|  indented line|last"}));
}

} // namespace
