/*
 * Runs the converter end to end on small collections built in a temporary folder, then checks what
 * it left behind: the output tree, the log and the returned result. The base fixture lays out the
 * folders, writes games one at a time (configuration, archive, index entry, metadata) and builds a
 * request from that state; a test may damage or change something before it converts. The converter
 * reads real files, so the order matters: games and damage first, then the request, then the run.
 * The fixtures derived from it add a table of cases or record progress reports. Expected log lines
 * are compared word for word, so rewording a message in the converter means changing it here too.
 */
#include "converters/zubconverter.h"

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "converters/plan.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// Holds one collection, one output folder and one logger per test. The members are plain state
// that tests change freely: some point output at another folder, edit records or overwrite a file
// that addGame wrote. Such a change counts only for requests built after it.
class ConverterTest : public zubtest::TempDirTest {
protected:
    // The base set-up has to run first, because the paths below are built on its tmp folder. The
    // collection, the program folder and the output are siblings under tmp, which keeps the output
    // clear of the refusal of overlapping folders tested further down.
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        scriptDir = tmp / "program";
        output = tmp / "output";
        gamesDir = getCollectionGamesDir(collection, ZUBDOS);
        fs::create_directories(getCollectionGamesConfDir(collection, ZUBDOS));
        fs::create_directories(collection / "xml" / "all");
        fs::create_directories(collection / "Images");
        fs::create_directories(output);
        fs::create_directories(scriptDir / "data");
        // The converter cannot be constructed without this file;
        // MissingDefaultConfigurationFailsConstruction removes it again to show that.
        fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "dosbox-0.74-default.conf",
                      scriptDir / "data" / "dosbox-0.74-default.conf");
        // The number of configurations in this file shows up in a log line, "Loaded 12 games
        // keyb2joypad configurations", which UnpacksAndFlattensEachGame compares exactly. Adding
        // or removing games in the resource changes that expected text.
        fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "keyb2Joypad.csv", scriptDir / "data" / "keyb2Joypad.csv");
    }

    // A game whose archive holds its files in a folder named like its short name.
    void addGame(const std::string& shortName, const std::string& longName,
                 std::optional<zubtest::ZipEntries> entries = std::nullopt) {
        // The configuration folder goes by the short name, while the batch file in it and the
        // archive go by the long name. The batch file is thus what links a short name to its
        // archive.
        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        // For the short name "hello" the launch lines read: mount c .\ZubDOS\, then c:, cd hello,
        // GAME.EXE and exit. Tests that need other launch lines overwrite this file after calling
        // addGame, since a later addGame for the same game would write it back.
        writeFile(conf / "dosbox.conf", "[cpu]\r\ncycles=max\r\n[autoexec]\r\n@echo off\r\nmount c .\\ZubDOS\\\r\nc:\r\ncd " +
                                            shortName + "\r\nGAME.EXE\r\nexit\r\n");
        // The default applies only when no entries were passed; an empty list that was passed is
        // kept and gives an archive without files. The default content carries the short name,
        // "MZhello" for "hello", so a test can tell from GAME.EXE whose files ended up in a
        // folder.
        if (!entries) entries = zubtest::ZipEntries{{shortName + "/GAME.EXE", "MZ" + shortName}};
        writeZip(gamesDir / (longName + ".zip"), *entries);
        // The index is keyed by long name, so adding the same game again overwrites its entry. The
        // records list has no such key and would get a second entry; a test that adds its games in
        // a loop clears it first.
        index[longName] = shortName;
        records.push_back({shortName, longName});
        // The metadata is written from the whole list at each call, so the collection is usable
        // after any addGame. A test that edits records directly has to write the metadata again
        // itself.
        zubtest::writeMetadataXml(collection, records);
    }

    // Takes the fixture's state as it is at the call: games added, or an output folder changed,
    // afterwards do not belong to the request. A nullopt among the games stands for one the index
    // does not know. Jobs, progress, cache and the naming options keep their defaults unless the
    // test sets them on the result.
    ConversionRequest request(std::vector<std::optional<std::string>> games, Target type = Target::batocera) {
        ConversionRequest r;
        r.games = std::move(games);
        r.scriptDir = scriptDir;
        r.cacheDir = scriptDir / "cache";
        r.collectionVersion = ZUBDOS;
        r.collectionDir = collection;
        r.outputDir = output;
        r.target = std::move(type);
        r.gameIndex = index;
        // The request points at the fixture's logger, which lives as long as the test, so a
        // converter built in a test body may use it to its end.
        r.logger = &logger;
        return r;
    }

    // Runs a conversion and returns the logged messages.
    std::vector<std::string> run(std::vector<std::optional<std::string>> games, Target type = Target::batocera) {
        // The arguments are moved on because the helper has no further use for them; the converter
        // is gone again when the helper returns, before the test looks at the output.
        ZubConverter converter(request(std::move(games), std::move(type)));
        lastResult = converter.convertGames();
        lastErrors = lastResult.failures;
        // Taking the messages empties the logger, so the log returned by one run does not contain
        // lines of the run before it.
        return messages();
    }

    // Also called with its result ignored, to throw away the log of a preparing run before the run
    // that is checked.
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }

    // Compares whole lines, not pieces of them. The expected text must include the leading spaces
    // that indent a game's messages and the newline in front of the section headings.
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A line that is not found gets lines.size(), one past the last index, so a check that it
    // comes before another line fails.
    static std::ptrdiff_t position(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    }

    // Declared before the logger, which is given a reference to it: members are built in order of
    // declaration and destroyed in reverse, so the stream outlives its user.
    std::ostringstream out;
    Logger logger{out};
    fs::path collection, scriptDir, output, gamesDir;
    GameIndex index;
    // What the metadata file is written from. Tests change it to give games equal titles or to add
    // a game that has metadata but no archive.
    std::vector<zubtest::GameRecord> records;
    // Set by run, and by some tests that build their own converter. A test that keeps its result
    // in a local variable leaves this at the value of the last run, or at its default.
    RunResult lastResult;
    // A copy of the failures of a run, as pairs of short name and report, in the order in which
    // the games first failed.
    std::vector<std::pair<std::string, std::string>> lastErrors;
};

// With nothing to convert, the run ends as Finished without a single log line, not even the one
// about loading metadata, and creates nothing in the output folder.
TEST_F(ConverterTest, EmptySelectionFinishesAtOnce) {
    EXPECT_TRUE(run({}).empty());
    EXPECT_EQ(lastResult.outcome, RunResult::Outcome::Finished);
    // The three counters are checked as one sum; as counts are not negative, a sum of 0 means each
    // of them is 0.
    EXPECT_EQ(lastResult.converted + lastResult.skipped + lastResult.notReached, 0);
    EXPECT_TRUE(fs::is_empty(output));
}

// The folder TDL_VHD alone, though empty, is taken as the sign of an earlier MiSTer conversion.
// The MiSTer data files are not copied into the program folder here, so the refusal does not
// depend on them.
TEST_F(ConverterTest, MisterGuardStopsBeforeTouchingTheOutput) {
    addGame("hello", "Hello World (1991)");
    fs::create_directory(output / "TDL_VHD");
    ZubConverter converter(request({"hello"}, Target::mister));
    const RunResult result = converter.convertGames();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Aborted) << "a second MiSTer run into the same folder is refused";
    EXPECT_EQ(result.abortReason, "Found a previous MiSTer conversion in the output folder " + output.string() +
                                      " (its TDL_VHD folder): move or delete it, or choose another output folder");
    // An aborted run reports its games as not reached, neither failed nor skipped, so the counters
    // still add up to the selection.
    EXPECT_EQ(result.notReached, 1);
    // The listing marks folders with a trailing slash. Finding this single entry shows that no
    // log, gamelist or working file was created before the refusal.
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"TDL_VHD/"}));
}

// The MiSTer names a run gives its games belong to that run. Here a run into a folder whose "games"
// holds a zip of the user's named like a game of another run: alone, the index leaves that zip out
// as unknown; after the other run, it must still do so, and the whole output must be the same.
TEST_F(ConverterTest, MisterRunsInOneProcessDoNotShareGameNames) {
    // The set-up does not provide the MiSTer data, as the other tests do not need it. It comes
    // from the application folder, not from the resources folder used there.
    fs::create_directories(scriptDir / "data" / "mister");
    for (const char* file : {"distro.zip", "(Manually Added Games).zip", "(Utilities and System Files).zip",
                             "DejaVuSans.ttf"})
        fs::copy_file(fs::path(ZUB_APP_DIR) / "data" / "mister" / file, scriptDir / "data" / "mister" / file);
    addGame("alpha", "Alpha Game");
    addGame("beta", "Beta Game");
    // The convert helper below points the output member at a subfolder for each run. Without this
    // copy of the starting value the folders would nest, with alpha-alone created inside
    // beta-alone.
    const fs::path outputs = output;
    // What a run leaves: every path, and the bytes of the index files and of the name list.
    const auto result = [](const fs::path& folder) {
        std::vector<std::string> found = zubtest::listTree(folder);
        // A file that is absent is recorded as "-", so that a run which lacks an index differs
        // from one which wrote it, instead of both being passed over. The paths from the listing
        // are relative, which makes runs into differently named folders comparable.
        for (const char* file : {"TDL_VHD/FILES.IDX", "TDL_VHD/TITLES.IDX", "name_mapping.txt"})
            found.push_back(std::string(file) + ": " + (fs::exists(folder / file) ? readFile(folder / file) : "-"));
        return found;
    };
    const auto convert = [&](const std::string& folder, const std::string& game, bool userZip) {
        output = outputs / folder;
        fs::create_directories(output);
        // The name is the long name plus the year, the form in which a run names this game. Its
        // only content is MINE.TXT, so it cannot be mistaken for a converted game.
        if (userZip) writeZip(output / "games" / "Alpha Game (1990).zip", {{"MINE.TXT", "mine"}});
        run({game}, Target::mister);
        EXPECT_TRUE(lastErrors.empty()) << folder;
        return result(output);
    };

    // This run must come first: it is the one made before "alpha" has been converted in this
    // process, so it shows what the output looks like without any influence from that game.
    const auto betaAlone = convert("beta-alone", "beta", true);
    const auto alphaAlone = convert("alpha-alone", "alpha", false);
    // The counterpart of the next check: a run that does convert "alpha" puts ALPHA.ZIP at this
    // path, so its absence from the other listing carries meaning.
    EXPECT_TRUE(std::find(alphaAlone.begin(), alphaAlone.end(), "TDL_VHD/files/ALPHA.ZIP") != alphaAlone.end());
    EXPECT_TRUE(std::find(betaAlone.begin(), betaAlone.end(), "TDL_VHD/files/ALPHA.ZIP") == betaAlone.end())
        << "the user's zip is no game of this run";
    // Same request as the first run, but after "alpha" has been converted in the process. Names
    // kept from that run would show up as a difference in the tree, in an index or in the name
    // list.
    EXPECT_EQ(convert("beta-after-alpha", "beta", true), betaAlone);
    EXPECT_EQ(convert("alpha-after-beta", "alpha", false), alphaAlone);
}

// Follows one game from archive to finished folder, with a full comparison of both tree and log.
// The archive holds an explicit folder entry, a subfolder and a file name with spaces, so that
// each gets through unpacking.
TEST_F(ConverterTest, UnpacksAndFlattensEachGame) {
    addGame("hello", "Hello World (1991)",
            zubtest::ZipEntries{{"hello/", ""}, {"hello/HELLO.COM", "\xB4\x09"}, {"hello/DATA/LEVEL1.DAT", "1"},
                                {"hello/Read Me First.txt", "read me"}});
    const auto log = run({"hello"});
    // The archive's own top folder disappears: hello/DATA/LEVEL1.DAT becomes
    // hello.pc/DATA/LEVEL1.DAT. The text file has two years in its name because the test's long
    // name already ends in (1991) and the metadata year, 1990, is added to it.
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "gamelist.xml", "hello.pc/", "hello.pc/DATA/",
                                        "hello.pc/DATA/LEVEL1.DAT", "hello.pc/HELLO.COM",
                                        "hello.pc/Hello World (1991) (1990).txt", "hello.pc/Read Me First.txt",
                                        "hello.pc/dosbox.bat", "hello.pc/dosbox.cfg", "manuals/"}));
    EXPECT_EQ(readFile(output / "hello.pc" / "HELLO.COM"), "\xB4\x09");
    // The complete log in order, including the empty lines and the newline that starts each
    // heading. The missing picture is only a warning, since the collection built here has an empty
    // Images folder.
    const std::vector<std::string> expected = {
        "Loading metadatas...",
        "Loaded 1 metadatas",
        "Loading keyb2joypad configurations",
        "Loaded 12 games keyb2joypad configurations",
        "",
        ">>> 1/1 >>> hello: starting conversion",
        "  Metadata: Hello World (1991) (1990), genres: Action",
        "  computed genre Action-Adventure",
        "  copy pics and manual",
        "  <WARNING> No pic found for hello, please file a report on Github with the game name",
        "  unzipping " + (gamesDir / "Hello World (1991).zip").string(),
        "  unzipped",
        "  copy dosbox conf",
        "    cd command: 'cd hello' -> path is game name and no existing subpath, removed",
        "  Batocera/Retrobat post-conversion",
        "",
        "\n<--------- Post-conversion --------->",
        "\n<--------- Finished Process --------->",
        "\n<--------- Launch paths check --------->",
        "All launch paths of 1 games present",
        "Result: 1 game converted, 0 skipped as already converted, 0 failed. Output folder: " + output.string(),
        "Copying to your device (Batocera):",
        "  copy everything in " + output.string() + " into the dos ROM folder of the Batocera share: "
        "/userdata/roms/dos on the device, \\\\BATOCERA\\share\\roms\\dos over the network;",
        "  then update the game lists (Main menu > Game settings > Update gamelists) or restart Batocera.",
    };
    // Equality of the whole list, not a search for single lines: a message added, dropped or moved
    // anywhere in a conversion has to be repeated in the list above.
    EXPECT_EQ(log, expected);
    EXPECT_EQ(lastResult.outcome, RunResult::Outcome::Finished);
    EXPECT_EQ(lastResult.converted, 1);
    // The error log exists only after a run with failures; its presence is itself a signal to the
    // user.
    EXPECT_FALSE(fs::exists(output / "error_log.txt"));
}

TEST_F(ConverterTest, SecondGameFailsAndIsReported) {
    addGame("hello", "Hello World (1991)");
    addGame("broken", "Broken Game (1992)");
    // Removes just the archive. The configuration and the metadata stay, so the game is found as
    // usual and fails at the archive itself.
    fs::remove(gamesDir / "Broken Game (1992).zip");
    const auto log = run({"hello", "broken"});

    EXPECT_TRUE(contains(log, ">>> 1/2 >>> hello: starting conversion"));
    EXPECT_TRUE(contains(log, ">>> 2/2 >>> broken: starting conversion"));
    EXPECT_TRUE(contains(log, "1 errors were found during process"));
    EXPECT_TRUE(contains(log, "See error log in your outputDir for more info"));
    // The rundown of errors follows the heading that says the process has finished, so a reader
    // who scrolls to the end sees the failures.
    EXPECT_LT(position(log, "\n<--------- Finished Process --------->"), position(log, "\n<--------- Errors rundown --------->"));
    // The failure line gives the reason; where in our code it was raised is not for the user.
    EXPECT_TRUE(contains(log, "  Error while converting game broken: the game archive " +
                                  (gamesDir / "Broken Game (1992).zip").string() + " does not exist"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(contains(log, "Result: 1 game converted, 0 skipped as already converted, 1 failed (broken; see " +
                                  (output / "error_log.txt").string() + "). Output folder: " + output.string()));
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_EQ(lastErrors[0].first, "broken");

    const std::string errorLog = readFile(output / "error_log.txt");
    // The report has to begin the file, with no text in front; the search from index 1 further
    // down relies on that.
    EXPECT_TRUE(errorLog.starts_with("Found error when processing broken :\n")) << errorLog;
    // The names of functions and the place where an exception was raised must not reach the user's
    // file, just as they are kept out of the log line above.
    EXPECT_EQ(errorLog.find("raised in"), std::string::npos) << errorLog;
    EXPECT_EQ(errorLog.find("zub::"), std::string::npos) << errorLog;
    EXPECT_NE(errorLog.find((gamesDir / "Broken Game (1992).zip").string()), std::string::npos) << errorLog;
    // The first heading starts at index 0, so searching from index 1 skips it and would find a
    // second one. Finding none means the file holds exactly one report.
    EXPECT_EQ(errorLog.find("Found error when processing", 1), std::string::npos);
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    EXPECT_FALSE(fs::exists(output / "broken.pc"));
    EXPECT_EQ(lastResult.outcome, RunResult::Outcome::Finished) << "a failed game does not end the run";
    EXPECT_EQ(lastResult.converted, 1);

    // A later clean run removes the stale error log.
    run({"hello"});
    // The run just made had no failures and did not include the broken game, yet the file of the
    // earlier run is gone. Otherwise it would look like the result of this one.
    EXPECT_FALSE(fs::exists(output / "error_log.txt"));
}

// Failures are kept by game name. The selection has four entries of which three fail, but "broken"
// appears twice and takes one entry, so the total reported is 2.
TEST_F(ConverterTest, SameGameFailingTwiceKeepsOneEntryWithTheLaterReport) {
    addGame("hello", "Hello World (1991)");
    // The archive unpacks into "elsewhere", while a game's files are expected in a folder with its
    // short name; that makes the game fail after unpacking rather than before it.
    addGame("broken", "Broken Game (1992)", zubtest::ZipEntries{{"elsewhere/GAME.EXE", "MZ"}});
    addGame("other", "Other Game (1993)", zubtest::ZipEntries{{"other/GAME.EXE", "MZ"}});
    // A nullopt is reported under the name ZubConverter::unknownGameName. It still takes up a
    // position, which is why its starting line reads 3/4.
    const auto log = run({"broken", "hello", std::nullopt, "broken"});
    ASSERT_EQ(lastErrors.size(), 2u);
    // The repeated game keeps the place of its first failure, ahead of the unknown game, although
    // it failed again after it.
    EXPECT_EQ(lastErrors[0].first, "broken");
    EXPECT_EQ(lastErrors[1].first, ZubConverter::unknownGameName);
    EXPECT_TRUE(contains(log, "2 errors were found during process"));
    EXPECT_TRUE(contains(log, ">>> 3/4 >>> " + std::string(ZubConverter::unknownGameName) + ": starting conversion"));
    const std::string errorLog = readFile(output / "error_log.txt");
    EXPECT_LT(errorLog.find("processing broken :"), errorLog.find(ZubConverter::unknownGameName));
}

// The existence of the folder hello.pc is enough to skip the game; what it holds is not compared
// with the archive. The lone save file shows that nothing was added, replaced or removed, so a
// player's progress survives a rerun.
TEST_F(ConverterTest, ExistingGameFolderIsNotUnpackedAgain) {
    addGame("hello", "Hello World (1991)");
    fs::create_directories(output / "hello.pc");
    writeFile(output / "hello.pc" / "SAVE.DAT", "player progress");
    const auto log = run({"hello"});
    EXPECT_TRUE(contains(log, "  already converted in output folder (--force converts it again)"));
    EXPECT_FALSE(contains(log, "  unzipped"));
    // Not even the launch files are written into the existing folder: its listing is still the one
    // file put there.
    EXPECT_EQ(zubtest::listTree(output / "hello.pc"), (std::vector<std::string>{"SAVE.DAT"}));
}

// A 0-byte archive counts as missing: the game fails, and the file stays in the collection.
TEST_F(ConverterTest, ZeroByteArchiveIsLeftInPlaceAndTheGameFails) {
    addGame("zero", "Zero Bytes (1994)");
    const fs::path archive = gamesDir / "Zero Bytes (1994).zip";
    // Replaces the archive written by addGame with an empty file under the same name. The file
    // exists, which sets this case apart from a missing archive.
    writeFile(archive, "");
    // Uses the logger's entries instead of run, because the check needs the level of each message
    // and run returns only the text.
    const auto entries = [&] {
        ZubConverter converter(request({"zero"}));
        lastErrors = converter.convertGames().failures;
        return logger.takeAll();
    }();
    std::vector<Logger::Entry> warnings;
    // A game without pictures gives a warning of its own, which says nothing about the archive.
    // Dropping it leaves the archive's warnings at fixed positions, 0 and 1.
    for (const auto& e : entries)
        if (e.level == LogLevel::Warning && !e.message.starts_with("  <WARNING> No pic found")) warnings.push_back(e);
    // Stops the test here if there are fewer than two warnings, as the lines below index into the
    // list.
    ASSERT_GE(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message,
              "  <WARNING>" + archive.string() + " is 0 bytes: it counts as missing and is left as it is.");
    EXPECT_EQ(warnings[1].message, "  <WARNING> Activate Download on demand if you want to download missing games");
    // An existing file of size 0 is the state the test began with, so the converter has neither
    // deleted the archive nor put something else in its place.
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(fs::file_size(archive), 0u);
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_NE(lastErrors.front().second.find("the game archive " + archive.string() + " is empty (0 bytes)"),
              std::string::npos)
        << lastErrors.front().second;
    EXPECT_FALSE(fs::exists(output / "zero.pc"));
}

// A game whose launch files name a path the end-of-run check cannot find fails, its files kept to be
// mended by hand; the other games of the run, one at a time or side by side, are not blamed.
TEST_F(ConverterTest, AGameWhoseLaunchPathsAreBrokenFailsAndKeepsItsFiles) {
    // One job converts the games one after the other, two jobs side by side. The outcome has to be
    // the same, including which game gets the blame.
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(output);
        fs::create_directories(output);
        // addGame appends to the records, so without this the second pass would write metadata
        // with each game listed twice.
        records.clear();
        addGame("fine", "Fine (1990)");
        addGame("broken", "Broken (1991)");
        addGame("after", "After (1992)");
        // Has to follow addGame, which writes a working configuration. Here drive E is mounted on
        // a folder NOTHERE that the archive does not contain, so the game unpacks and converts,
        // and fails only when its paths are checked.
        writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / "broken" / "dosbox.conf",
                  "[autoexec]\r\n@echo off\r\nmount c .\\ZubDOS\\\r\nmount e .\\ZubDOS\\broken\\NOTHERE\r\n"
                  "c:\r\ncd broken\r\nGAME.EXE\r\nexit\r\n");
        auto r = request({"fine", "broken", "after"});
        r.jobs = jobs;
        ZubConverter converter(std::move(r));
        const RunResult result = converter.convertGames();
        messages();
        // An assertion that ends the test, because the next lines read the first failure.
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].first, "broken");
        EXPECT_NE(result.failures[0].second.find("the converted game's launch files name paths that are missing"),
                  std::string::npos)
            << result.failures[0].second;
        EXPECT_EQ(result.converted, 2);
        // Differs from a failure during conversion, after which the game folder is removed. Here
        // the files are complete and only a path in them is wrong.
        EXPECT_TRUE(fs::exists(output / "broken.pc" / "dosbox.bat")) << "its files are kept";
        // The outcomes stand in the order of the request, not in the order in which games finish,
        // so index 1 is "broken" with two jobs as well.
        EXPECT_EQ(result.games[0].state, GameOutcome::State::converted);
        EXPECT_EQ(result.games[1].state, GameOutcome::State::failed);
        EXPECT_EQ(result.games[2].state, GameOutcome::State::converted);
    }
}

// A game whose launch lines reach out of the collection or of the game folder, or hold a NUL byte,
// fails with the reason instead of counting as converted; nothing outside is touched, and the
// other game of the run converts.
struct HostileLaunchCase {
    // Becomes part of the test's name through the output operator below, so it may hold only
    // letters, digits and underscores and must be unique in the table.
    std::string label;
    std::string lines;  // launch lines before "c:"; <outside> is the test folder as an absolute DOS path
    std::string reason; // a piece of the failure report; <tmp> is the test folder
};
// The name generator passed to the suite prints the case with this operator. It writes the label
// alone; the launch lines hold characters that a test name cannot contain.
std::ostream& operator<<(std::ostream& os, const HostileLaunchCase& c) { return os << c.label; }

// Inherits the whole set-up and adds the case as a parameter, so each case runs on a fresh
// collection.
class ConverterHostileLaunch : public ConverterTest, public ::testing::WithParamInterface<HostileLaunchCase> {};

TEST_P(ConverterHostileLaunch, FailsTheGameWithTheReason) {
    const HostileLaunchCase& c = GetParam();
    addGame("evil", "Evil Game (1990)");
    addGame("hello", "Hello World (1991)");
    // Both files exist, so a refusal can only come from where they are and not from their absence.
    // Their contents are compared at the end to show that they were not changed.
    writeFile(tmp / "outside.bat", "echo not the game's\r\n");
    writeFile(tmp / "outside.iso", "not the game's");
    // Builds a DOS path in steps. For a test folder /tmp/x, relative_path drops the leading slash
    // and gives tmp/x, the replacement turns it into tmp\x, and the backslash added below makes it
    // \tmp\x.
    std::string outside = tmp.relative_path().string();
    std::replace(outside.begin(), outside.end(), '/', '\\');
    std::string lines = c.lines;
    replaceAll(lines, "<outside>", "\\" + outside);
    // The case's lines come before "c:", where mounts and calls stand in a real configuration.
    // This replaces the file from addGame, so it has to come after it.
    writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / "evil" / "dosbox.conf",
              "[cpu]\r\ncycles=max\r\n[autoexec]\r\n@echo off\r\n" + lines + "c:\r\nGAME.EXE\r\nexit\r\n");
    run({"evil", "hello"});
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_EQ(lastErrors[0].first, "evil");
    std::string reason = c.reason;
    // The report names the file by its host path, which is known only now that the test folder
    // exists; the table therefore carries a placeholder.
    replaceAll(reason, "<tmp>", tmp.string());
    EXPECT_NE(lastErrors[0].second.find(reason), std::string::npos) << lastErrors[0].second;
    EXPECT_EQ(lastResult.converted, 1);
    ASSERT_EQ(lastResult.games.size(), 2u);
    EXPECT_EQ(lastResult.games[0].state, GameOutcome::State::failed);
    EXPECT_EQ(lastResult.games[1].state, GameOutcome::State::converted);
    // The archive of this game is a good one, so without the refusal there would be a folder here.
    EXPECT_FALSE(fs::exists(output / "evil.pc"));
    EXPECT_EQ(readFile(tmp / "outside.bat"), "echo not the game's\r\n");
    EXPECT_EQ(readFile(tmp / "outside.iso"), "not the game's");
}

// The NUL case needs the s suffix: it makes a std::string of the full length, while a plain
// literal would be cut at the first zero byte when converted, and the part that climbs out would
// be lost. The two cases with <outside> name files the test creates first.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ConverterHostileLaunch,
    ::testing::Values(
        HostileLaunchCase{"DriveCOutOfTheCollection", "mount c ..\\..\\..\\etc\r\n",
                          "mounts ..\\..\\..\\etc as drive C, outside the collection folder"},
        HostileLaunchCase{"NulByte", "mount c .\\ZubDOS\\\0\\..\\..\\..\\etc\r\n"s, "holds a NUL byte"},
        HostileLaunchCase{"ImageOutsideTheGame", "imgmount d \"<outside>\\outside.iso\" -t cdrom\r\n",
                          "the image <tmp>/outside.iso is outside the game folder"},
        HostileLaunchCase{"CalledBatchOutsideTheGame", "call <outside>\\outside\r\n",
                          "the batch file <tmp>/outside.bat is outside the game folder"}),
    ::testing::PrintToStringParamName());

// The update is unpacked over the game: the file in both archives takes the update's content, the
// file only in the update is added, and the one only in the game stays.
TEST_F(ConverterTest, UpdateArchiveWins) {
    addGame("patchme", "Patch Me (1993)",
            zubtest::ZipEntries{{"patchme/PATCH.DAT", "version 1"}, {"patchme/GAME.EXE", "MZ"}});
    // The update sits in its own folder under the same file name as the game's archive, which is
    // how the two belong together. Its entries start with the game's short name as well.
    writeZip(getCollectionUpdateDir(collection, ZUBDOS) / "Patch Me (1993).zip",
             {{"patchme/PATCH.DAT", "version 2"}, {"patchme/README.TXT", "new"}});
    const auto log = run({"patchme"});
    // The order of the two lines is what gives the update the last word: unpacked first, it would
    // be overwritten by the game's own files.
    EXPECT_LT(position(log, "  unzipped"), position(log, "  found an update for the game"));
    EXPECT_EQ(readFile(output / "patchme.pc" / "PATCH.DAT"), "version 2");
    EXPECT_EQ(readFile(output / "patchme.pc" / "README.TXT"), "new");
    EXPECT_EQ(readFile(output / "patchme.pc" / "GAME.EXE"), "MZ");
}

// A DOSBox configuration far larger than a real one (one line of megabytes) fails its game before it
// is read or copied, naming the file and its size; the other game converts.
TEST_F(ConverterTest, AnOversizedConfigurationFailsItsGameUnread) {
    addGame("huge", "Huge Game (1990)");
    addGame("hello", "Hello World (1991)");
    const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / "huge" / "dosbox.conf";
    // 5 << 20 is 5242880 characters in a single line, above the limit of 4194304 bytes quoted in
    // the message. The rest of the file is a valid configuration, so its size is the one reason to
    // refuse it.
    writeFile(conf, "[cpu]\r\ncycles=" + std::string(5 << 20, '9') + "\r\n[autoexec]\r\nc:\r\nGAME.EXE\r\n");
    run({"huge", "hello"});
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_EQ(lastErrors[0].first, "huge");
    // The size in the report is the file's actual one, a little over the 5242880 digits because of
    // the other lines, so it is read from the file instead of being written out here.
    EXPECT_NE(lastErrors[0].second.find("the DOSBox configuration " + conf.string() + " is " +
                                        std::to_string(fs::file_size(conf)) + " bytes, more than the 4194304 bytes"),
              std::string::npos)
        << lastErrors[0].second;
    EXPECT_EQ(lastResult.converted, 1);
    // The refusal leaves nothing in the output that a later run could take for a converted game.
    EXPECT_FALSE(fs::exists(output / "huge.pc"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "dosbox.bat"));
}

// An archive holding two files whose names differ only by letter case (one file on the FAT card the
// output goes to) gives the game the later one, with a warning naming both.
TEST_F(ConverterTest, FilesDifferingOnlyByLetterCaseLeaveTheLaterOne) {
    // Two clashes in one archive: the files HELLO.COM and hello.com, and the folders Data and
    // DATA. The order of the entries matters, because the later file wins.
    addGame("hello", "Hello World (1991)",
            zubtest::ZipEntries{{"hello/GAME.EXE", "MZ"}, {"hello/HELLO.COM", "first"}, {"hello/Data/A.DAT", "a"},
                                {"hello/hello.com", "second"}, {"hello/DATA/B.DAT", "b"}});
    const auto log = run({"hello"});
    // The message reads the first failure only when the check fails, and in that case there is
    // one; with an empty list it is not evaluated.
    ASSERT_TRUE(lastErrors.empty()) << lastErrors.front().second;
    const fs::path archive = gamesDir / "Hello World (1991).zip";
    EXPECT_TRUE(contains(log, "  <WARNING> " + archive.string() +
                                  " holds both hello/HELLO.COM and hello/hello.com, which differ only by letter case "
                                  "and are one file on a case-insensitive disk: the later, hello/hello.com, is kept"));
    // Looks for the exact spelling in the listing. Asking whether HELLO.COM exists would also say
    // yes for hello.com on a file system that ignores case.
    const std::vector<std::string> tree = zubtest::listTree(output / "hello.pc");
    EXPECT_TRUE(std::find(tree.begin(), tree.end(), "HELLO.COM") == tree.end());
    EXPECT_EQ(readFile(output / "hello.pc" / "hello.com"), "second");
    // Folders are treated differently from files: their contents are merged, under the spelling
    // that came first. DATA/B.DAT therefore ends up beside A.DAT in Data.
    EXPECT_EQ(readFile(output / "hello.pc" / "Data" / "A.DAT"), "a");
    EXPECT_EQ(readFile(output / "hello.pc" / "Data" / "B.DAT"), "b");
    EXPECT_FALSE(fs::exists(output / "hello.pc" / "DATA"));
}

// A 0-byte update archive (a download that never arrived) counts as missing, as a 0-byte game archive
// does: warned about, left as it is, and the game converts without it.
TEST_F(ConverterTest, ZeroByteUpdateArchiveIsLeftInPlaceAndTheGameConvertsWithoutIt) {
    addGame("patchme", "Patch Me (1993)",
            zubtest::ZipEntries{{"patchme/PATCH.DAT", "version 1"}, {"patchme/GAME.EXE", "MZ"}});
    const fs::path update = getCollectionUpdateDir(collection, ZUBDOS) / "Patch Me (1993).zip";
    // Makes an empty file in the update folder. Unlike an empty game archive this is no reason to
    // fail, since the game is complete without its update.
    writeFile(update, "");
    const auto log = run({"patchme"});
    ASSERT_TRUE(lastErrors.empty()) << lastErrors.front().second;
    EXPECT_EQ(lastResult.converted, 1);
    // The message has no space after the <WARNING> mark, and the comparison is exact.
    EXPECT_TRUE(contains(log, "  <WARNING>" + update.string() + " is 0 bytes: it counts as missing and is left as it is."));
    EXPECT_FALSE(contains(log, "  found an update for the game"));
    EXPECT_EQ(readFile(output / "patchme.pc" / "PATCH.DAT"), "version 1");
    // The folder in which an update is unpacked before it is merged must not stay among the game's
    // files.
    EXPECT_FALSE(fs::exists(output / "patchme.pc" / ".unpacking-update"));
    ASSERT_TRUE(fs::exists(update));
    EXPECT_EQ(fs::file_size(update), 0u);
}

// An update written on Windows names the game's folder and files in its own letter case: it still
// lands on the game's files, as it would on DOS, and leaves a single game folder.
TEST_F(ConverterTest, UpdateInAnotherLetterCaseLandsOnTheGame) {
    addGame("patchme", "Patch Me (1993)",
            zubtest::ZipEntries{{"patchme/PATCH.DAT", "version 1"}, {"patchme/GAME.EXE", "MZ"},
                                {"patchme/Data/LEVEL1.DAT", "level 1"}});
    // Three situations in one archive: files that exist under another spelling, a new file in an
    // existing folder, and a new file at the top. PATCHME itself differs from the game's folder
    // name too.
    writeZip(getCollectionUpdateDir(collection, ZUBDOS) / "Patch Me (1993).zip",
             {{"PATCHME/patch.dat", "version 2"}, {"PATCHME/DATA/level1.dat", "level 1 fixed"},
              {"PATCHME/DATA/LEVEL2.DAT", "level 2"}, {"PATCHME/README.TXT", "new"}});
    run({"patchme"});
    ASSERT_TRUE(lastErrors.empty()) << lastErrors.front().second;
    // Existing names keep the game's spelling, so patch.dat is found as PATCH.DAT and
    // DATA/level1.dat as Data/LEVEL1.DAT. New files keep the update's spelling but go into the
    // existing folder: DATA/LEVEL2.DAT becomes Data/LEVEL2.DAT.
    EXPECT_EQ(zubtest::listTree(output / "patchme.pc"),
              (std::vector<std::string>{"Data/", "Data/LEVEL1.DAT", "Data/LEVEL2.DAT", "GAME.EXE", "PATCH.DAT",
                                        "Patch Me (1993) (1990).txt", "README.TXT", "dosbox.bat", "dosbox.cfg"}));
    EXPECT_EQ(readFile(output / "patchme.pc" / "PATCH.DAT"), "version 2");
    EXPECT_EQ(readFile(output / "patchme.pc" / "Data" / "LEVEL1.DAT"), "level 1 fixed");
    EXPECT_EQ(readFile(output / "patchme.pc" / "Data" / "LEVEL2.DAT"), "level 2");
}

TEST_F(ConverterTest, EscapingArchiveFailsTheGameAndWritesNothingOutside) {
    // Seen from output/evil.pc, the entry's three steps up leave evil, evil.pc and output, which
    // ends at tmp/escaped.txt. The entry before it is a proper game file, so the archive is not
    // refused for lacking one.
    addGame("evil", "Evil Game (1990)", zubtest::ZipEntries{{"evil/GAME.EXE", "MZ"}, {"evil/../../../escaped.txt", "x"}});
    addGame("hello", "Hello World (1991)");
    const auto log = run({"evil", "hello"});
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_EQ(lastErrors[0].first, "evil");
    // The report has to name the entry, so that the user can find it in the archive.
    EXPECT_NE(lastErrors[0].second.find("escaped.txt"), std::string::npos) << lastErrors[0].second;
    EXPECT_FALSE(fs::exists(tmp / "escaped.txt"));
    EXPECT_FALSE(fs::exists(output / "escaped.txt"));
    // The good GAME.EXE that comes first in the archive is not kept either: a failed game leaves
    // no part of itself.
    EXPECT_FALSE(fs::exists(output / "evil.pc"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
}

// A failed game leaves no folder behind, so the next run converts it instead of skipping it.
TEST_F(ConverterTest, FailedGameFolderIsRemovedAndConvertedOnTheNextRun) {
    // The top folder is "wrongly" and not "wrong". A name that merely begins with the short name
    // does not count as the game's folder.
    addGame("wrong", "Wrong Folder (1990)", zubtest::ZipEntries{{"wrongly/GAME.EXE", "MZ"}});
    auto log = run({"wrong"});
    EXPECT_TRUE(contains(log, "  <WARNING> removed the incomplete game folder " + (output / "wrong.pc").string()));
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_NE(lastErrors[0].second.find("did not unpack into a folder named wrong"), std::string::npos);
    EXPECT_FALSE(fs::exists(output / "wrong.pc"));

    // Puts a proper archive under the same name, as a user would after getting the right one. The
    // configuration is left as it was.
    writeZip(gamesDir / "Wrong Folder (1990).zip", {{"wrong/GAME.EXE", "MZ"}});
    log = run({"wrong"});
    // Had the first run left wrong.pc behind, the game would now be skipped as converted, since
    // the folder's existence is what decides that.
    EXPECT_FALSE(contains(log, "  already converted in output folder (--force converts it again)"));
    EXPECT_TRUE(lastErrors.empty());
    EXPECT_TRUE(fs::exists(output / "wrong.pc" / "GAME.EXE"));
}

TEST_F(ConverterTest, FlatteningNeverReplacesAnEntry) {
    // Flattening would move clash/GAME.EXE to GAME.EXE, where the archive has put another file.
    // The contents differ, so either choice would lose data, and the game fails instead.
    addGame("clash", "Clash (1990)", zubtest::ZipEntries{{"clash/GAME.EXE", "inner"}, {"GAME.EXE", "outer"}});
    run({"clash"});
    ASSERT_EQ(lastErrors.size(), 1u);
    EXPECT_NE(lastErrors[0].second.find("already exists"), std::string::npos) << lastErrors[0].second;
    EXPECT_FALSE(fs::exists(output / "clash.pc"));
}

TEST_F(ConverterTest, MissingLaunchBatchFailsTheGame) {
    // Built by hand instead of with addGame, which would write the batch file named after the
    // game. Such a game has metadata and a folder, but neither a launch batch nor an archive.
    records.push_back({"nobat", "No Batch (1990)"});
    zubtest::writeMetadataXml(collection, records);
    fs::create_directories(getCollectionGamesConfDir(collection, ZUBDOS) / "nobat");
    // A batch file with this name is not taken for the launch batch, so the search for the
    // archive's name comes up empty even though the folder holds a .bat file.
    writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / "nobat" / "install.bat", "");
    const auto log = run({"nobat"});
    EXPECT_TRUE(contains(log, "  ERROR while trying to find zip file for " +
                                  (getCollectionGamesConfDir(collection, ZUBDOS) / "nobat").string()));
    EXPECT_EQ(lastErrors.size(), 1u);
}

TEST_F(ConverterTest, ProgressCallbackCanStopTheRun) {
    addGame("one", "One (1990)");
    addGame("two", "Two (1991)");
    auto r = request({"one", "two"});
    std::vector<std::string> seen;
    // The callback is asked at several steps of a game, so only the starting step is recorded. Its
    // return value decides whether the run goes on: it is true during game 1 and false from the
    // first report of game 2.
    r.progress = [&seen](const RunProgress& p) {
        if (p.step == RunStep::starting)
            seen.push_back(std::to_string(p.counter) + "/" + std::to_string(p.total) + " " + p.game);
        return p.counter < 2;
    };
    ZubConverter converter(std::move(r));
    const RunResult result = converter.convertGames();
    // The second game is announced before the run learns that it should stop, so it is in the list
    // although it is counted as not reached.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/2 one", "2/2 two"}));
    EXPECT_TRUE(fs::exists(output / "one.pc"));
    EXPECT_FALSE(fs::exists(output / "two.pc"));
    EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
    EXPECT_EQ(result.converted, 1);
    EXPECT_EQ(result.notReached, 1);
}

// A stop asked for while a large game unpacks takes effect within a few megabytes, not at the end
// of the game: the run ends Stopped and what the game had begun is removed.
TEST_F(ConverterTest, AStopTakesEffectWhileALargeGameUnpacks) {
    addGame("big", "Big Game (1995)");
    const fs::path archive = gamesDir / "Big Game (1995).zip";
    // 1 GiB of unpacked data, large enough that unpacking takes many steps and a late stop can be
    // told from a prompt one.
    constexpr std::uint64_t size = std::uint64_t(1) << 30;
    // Replaces the small archive written by addGame, in the same place. The game needs no working
    // program, as it never gets as far as being checked.
    zubtest::writeSparseZerosZip(archive, "big/ZEROS.BIN", size);
    auto r = request({"big"});
    std::vector<std::string> asked;
    // The largest size seen for the file being written, used at the end to judge how soon the run
    // stopped.
    std::uintmax_t mostWritten = 0;
    r.progress = [&](const RunProgress& p) {
        asked.push_back(std::to_string(p.counter) + "/" + std::to_string(p.total) + " " + p.game);
        // Wherever the run writes the game before it is in place.
        std::optional<fs::path> unpacking;
        // Searches the whole output for the file by name, so the test does not depend on the
        // folder in which the converter unpacks.
        for (const auto& entry : fs::recursive_directory_iterator(output))
            if (entry.path().filename() == "ZEROS.BIN") unpacking = entry.path();
        if (!unpacking) return true; // before the game, or before its data
        // With an error code the size query does not throw; should the file be gone by now, the
        // callback simply lets the run continue and looks again at the next report.
        std::error_code ec;
        const std::uintmax_t written = fs::file_size(*unpacking, ec);
        if (ec) return true;
        mostWritten = std::max(mostWritten, written);
        return false; // the unpacking has begun: stop now
    };
    ZubConverter converter(std::move(r));
    const RunResult result = converter.convertGames();
    const auto log = messages();

    EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
    EXPECT_TRUE(result.failures.empty()) << "a stopped game is not a failed one";
    EXPECT_EQ(result.converted, 0);
    EXPECT_EQ(result.notReached, 1);
    // One report would be the start of the game. A second is needed for the question to have been
    // put while the archive was being unpacked.
    ASSERT_GE(asked.size(), 2u) << "never asked while the game unpacked";
    EXPECT_EQ(asked.back(), "1/1 big") << "asked during the game with the game's own position";
    EXPECT_GT(mostWritten, 0u);
    // size / 64 is 16 MiB, a loose bound that leaves room for the data written between two
    // questions but is far from the whole gigabyte.
    EXPECT_LT(mostWritten, size / 64) << "the stop came late";
    EXPECT_FALSE(fs::exists(output / "big.pc"));
    // Files whose names start this way are the run's own working files, such as the journal of the
    // game in progress. A stopped run has to remove them along with the game.
    for (const auto& entry : fs::directory_iterator(output))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".zubconverter")) << entry.path();
    EXPECT_TRUE(contains(log, "  The run was stopped while unpacking " + archive.string())) << ::testing::PrintToString(log);
    EXPECT_TRUE(contains(log, "Conversion stopped after 0 of 1 games"));
    EXPECT_EQ(readFile(output / "gamelist.xml").find("big"), std::string::npos) << "the stopped game is listed";
}

TEST_F(ConverterTest, MissingDefaultConfigurationFailsConstruction) {
    fs::remove(scriptDir / "data" / "dosbox-0.74-default.conf");
    try {
        // The name "x" is in no index, but that does not matter here: the constructor throws
        // before any game is looked at.
        ZubConverter converter(request({"x"}));
        FAIL() << "constructed without the default configuration";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("dosbox-0.74-default.conf"), std::string::npos);
    }
}

} // namespace

namespace {

// One broken input fails only its own game, with a message that names the file.
struct BrokenInputCase {
    // Returned as it is by the name generator of the suite, so it may hold only letters, digits
    // and underscores and must be unique.
    std::string label;
    Target type;                                        // the target
    std::function<void(const fs::path& collection)> breakIt; // damages the game "broken"
    std::string named;                                       // part of the failure report
};
std::ostream& operator<<(std::ostream& os, const BrokenInputCase& c) { return os << c.label; }

class BrokenInput : public ConverterTest, public ::testing::WithParamInterface<BrokenInputCase> {};

TEST_P(BrokenInput, FailsOnlyItsGameNamingTheFile) {
    const BrokenInputCase& c = GetParam();
    addGame("broken", "Broken (1990)",
            zubtest::ZipEntries{{"broken/GAME.EXE", std::string(200000, 'g')}, {"broken/DATA.DAT", "data"}});
    addGame("hello", "Hello World (1991)");
    // Both games need a cover for the handhelds' previews.
    const fs::path covers = collection / "Images" / "MS-DOS" / "Box - Front";
    fs::create_directories(covers);
    // The sample picture is stored once for each title, with the ending -01 that the collection's
    // covers carry. Both games start out complete, so what fails later is due to the damage.
    for (const char* title : {"Broken (1990)", "Hello World (1991)"})
        fs::copy_file(fs::path(ZUB_SAMPLES_DIR) / "ZubDOS" / "Images" / "MS-DOS" / "Box - Front" / "Hello World-01.jpg",
                      covers / (std::string(title) + "-01.jpg"));
    // Comes after the archives and covers are in place, since it works on those files, and before
    // the cache is built, so that the cache describes the damaged collection.
    c.breakIt(collection);
    auto r = request({"broken", "hello"}, c.type);
    // The other tests leave the cache unset; here it is built explicitly because one of the cases
    // depends on the covers being found.
    r.cache = buildCache(scriptDir / "cache", collection, ZUBDOS, logger);
    ZubConverter converter(std::move(r));
    const auto failures = converter.convertGames().failures;
    messages();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "broken");
    // The failure report is searched for the file's name and not for the reason, which differs
    // from case to case.
    EXPECT_NE(failures[0].second.find(c.named), std::string::npos) << failures[0].second;
    EXPECT_FALSE(fs::exists(output / "broken.pc"));
    // A preview lies outside the game's folder, so removing the folder alone would leave it
    // behind.
    EXPECT_FALSE(fs::exists(output / ".previews" / "broken.pc.png"));
    EXPECT_TRUE(fs::exists(output / "hello.pc"));
}

// The central directory's record of the first entry, found by its signature.
size_t centralRecord(const std::string& zip) { return zip.find("PK\x01\x02"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInput,
    ::testing::Values(
        BrokenInputCase{"TruncatedArchive", Target::batocera,
                        [](const fs::path& collection) {
                            const fs::path zip = getCollectionGamesDir(collection, ZUBDOS) / "Broken (1990).zip";
                            const std::string bytes = readFile(zip);
                            // Cutting 40 bytes removes the archive's closing record, which is 22
                            // bytes long without a comment, and part of the directory in front of
                            // it. The data of the files is still there, but no longer listed.
                            writeFile(zip, bytes.substr(0, bytes.size() - 40));
                        },
                        "Broken (1990).zip"},
        BrokenInputCase{"CentralDirectoryClaimsMoreData", Target::batocera,
                        [](const fs::path& collection) {
                            const fs::path zip = getCollectionGamesDir(collection, ZUBDOS) / "Broken (1990).zip";
                            std::string bytes = readFile(zip);
                            const size_t record = centralRecord(bytes);
                            // Inside a lambda this assertion only leaves the lambda. The test
                            // would go on with the archive unchanged and then fail on the count of
                            // failures as well.
                            ASSERT_NE(record, std::string::npos);
                            // The sizes are little-endian, so these positions hold their lowest
                            // bytes. An uncompressed size of 200000 is 0x30D40; with 0x7F as the
                            // lowest byte it becomes 0x30D7F, which is 200063, or 63 bytes more
                            // than the entry holds.
                            bytes[record + 20] = '\x7f'; // compressed size
                            bytes[record + 24] = '\x7f'; // uncompressed size
                            writeFile(zip, bytes);
                        },
                        "Broken (1990).zip"},
        BrokenInputCase{"ArchiveThatIsAFolder", Target::batocera,
                        [](const fs::path& collection) {
                            const fs::path zip = getCollectionGamesDir(collection, ZUBDOS) / "Broken (1990).zip";
                            fs::remove(zip);
                            // A folder with something in it now bears the archive's name, so a
                            // check that the path exists would be satisfied.
                            fs::create_directories(zip / "inside");
                        },
                        "Broken (1990).zip"},
        BrokenInputCase{"CoverThatIsNoPicture", Target::esoteric,
                        [](const fs::path& collection) {
                            // The file has a cover's name and ending, but holds text. It needs a
                            // target that makes previews, since the others have no reason to
                            // decode the picture.
                            writeFile(collection / "Images" / "MS-DOS" / "Box - Front" / "Broken (1990)-01.jpg",
                                      "<html>not a picture</html>");
                        },
                        "Broken (1990)-01.jpg"}),
    [](const auto& info) { return info.param.label; });

// A metadata file cut in half stops the run before any output is touched, naming the file.
TEST_F(ConverterTest, MetadataCutInHalfStopsTheRunNamingTheFile) {
    addGame("hello", "Hello World (1991)");
    const fs::path xml = collection / "xml" / "all" / "MS-DOS.xml";
    const std::string bytes = readFile(xml);
    // Half of the file leaves elements without their end, so it cannot be read as XML.
    writeFile(xml, bytes.substr(0, bytes.size() / 2));
    // A gamelist from before the run, which must still have the same bytes afterwards. That shows
    // the metadata is read before the output is opened for writing.
    writeFile(output / "gamelist.xml", "<?xml version=\"1.0\"?>\n<gameList>\n</gameList>\n");
    ZubConverter converter(request({"hello"}));
    const RunResult result = converter.convertGames();
    // Unlike a broken archive, which costs one game, unreadable metadata concerns all of them, and
    // the run is aborted as a whole.
    ASSERT_EQ(result.outcome, RunResult::Outcome::Aborted) << "the run went on";
    EXPECT_NE(result.abortReason.find(xml.string()), std::string::npos) << result.abortReason;
    EXPECT_EQ(readFile(output / "gamelist.xml"), "<?xml version=\"1.0\"?>\n<gameList>\n</gameList>\n");
    EXPECT_FALSE(fs::exists(output / "hello.pc"));
}

// A second run into a folder that a run is filling is refused before it touches anything: its
// recovery would otherwise remove the game the first run is writing.
TEST_F(ConverterTest, ASecondRunIntoTheSameFolderAtOnceIsRefused) {
    addGame("one", "One (1990)");
    addGame("two", "Two (1991)");
    // An undisturbed run of the same two games gives the tree and gamelist to compare with. The
    // output is then emptied, as the games would otherwise be skipped.
    run({"one", "two"});
    const auto reference = zubtest::listTree(output);
    const std::string referenceGamelist = readFile(output / "gamelist.xml");
    fs::remove_all(output);
    fs::create_directories(output);

    auto first = request({"one", "two"});
    std::optional<std::string> refusal;
    std::vector<std::string> treeWhileRefused;
    first.progress = [&](const RunProgress& p) {
        // Lets the run go on until its second game begins, and does nothing more once a refusal
        // has been recorded, so the second run is normally started a single time.
        if (p.counter != 2 || refusal) return true;
        // The first game is done and the run is in its loop: a second run starts now.
        writeFile(output / ".zubconverter-game-in-progress",
                  "zubconverter journal 2\nstep one\npath one.pc\n"); // as if it were mid-game
        // Taken after the journal is written, so the only differences it can show later are ones
        // the second run made.
        treeWhileRefused = zubtest::listTree(output);
        // Runs inside the first run's callback, hence while the first holds the folder, in the
        // same process and on the same thread. No timing is involved, so the result is repeatable.
        ZubConverter second(request({"one"}));
        const RunResult refused = second.convertGames();
        if (refused.outcome == RunResult::Outcome::Aborted) refusal = refused.abortReason;
        EXPECT_EQ(zubtest::listTree(output), treeWhileRefused) << "the refused run changed the folder";
        // Removes the planted journal before the first run continues, which keeps it from
        // affecting that run or the final listing.
        fs::remove(output / ".zubconverter-game-in-progress");
        return true;
    };
    ZubConverter converter(std::move(first));
    const RunResult result = converter.convertGames();
    // Checked before the value is used: without a refusal the optional is empty and the next line
    // must not read it.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("Another conversion is writing into the output folder " + output.string()),
              std::string::npos)
        << *refusal;
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.outcome, RunResult::Outcome::Finished) << "the refusal of the second run is its own";
    // The first run ends with the same files as the undisturbed one, so the refused run has cost
    // it nothing.
    EXPECT_EQ(zubtest::listTree(output), reference);
    EXPECT_EQ(readFile(output / "gamelist.xml"), referenceGamelist);
}

struct OverlapCase {
    std::string label;
    // Returns the output folder to try, and may also create what it needs, as the case with the
    // link does. That is why the test calls it before it takes its listings.
    std::function<fs::path(const fs::path& collection, const fs::path& tmp)> output;
};
std::ostream& operator<<(std::ostream& os, const OverlapCase& c) { return os << c.label; }

class OverlappingFolders : public ConverterTest, public ::testing::WithParamInterface<OverlapCase> {};

// The output folder is the collection, lies inside it or holds it: the run refuses before it
// writes anything (its clean-up could otherwise reach the collection).
TEST_P(OverlappingFolders, AreRefusedBeforeAnythingIsWritten) {
    addGame("hello", "Hello World (1991)");
    const fs::path target = GetParam().output(collection, tmp);
    // The folder has to exist before the listings below are taken; created later, it would appear
    // as a change in itself.
    fs::create_directories(target);
    const auto collectionBefore = zubtest::listTree(collection);
    const auto tmpBefore = zubtest::listTree(tmp);
    // This target removes folders at the end of a run, as EmuelecRemovesOnlyTheFoldersItMade
    // shows, so a run that was not refused could do real harm to the collection.
    auto r = request({"hello"}, Target::emuelec);
    r.outputDir = target;
    ZubConverter converter(std::move(r));
    EXPECT_EQ(converter.convertGames().outcome, RunResult::Outcome::Aborted);
    EXPECT_EQ(zubtest::listTree(collection), collectionBefore);
    // The listing of tmp covers the output wherever the case puts it, as well as the program
    // folder, so a cache or log written there before the refusal would show too.
    EXPECT_EQ(zubtest::listTree(tmp), tmpBefore);
    // The same question put directly to the function that answers it, without a converter around
    // it.
    EXPECT_TRUE(outputFolderProblem(collection, target).has_value());
}

// Comparing path texts would not be enough: one case adds a "." to the collection's path and
// another reaches it through a symbolic link, and both lead to the same folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlappingFolders,
    ::testing::Values(OverlapCase{"TheCollectionItself", [](const fs::path& c, const fs::path&) { return c; }},
                      OverlapCase{"TheCollectionWithADot", [](const fs::path& c, const fs::path&) { return c / "."; }},
                      OverlapCase{"InsideTheCollection", [](const fs::path& c, const fs::path&) { return c / "out"; }},
                      OverlapCase{"TheFolderHoldingTheCollection",
                                  [](const fs::path&, const fs::path& t) { return t; }},
                      OverlapCase{"ALinkToTheCollection",
                                  [](const fs::path& c, const fs::path& t) {
                                      fs::create_directory_symlink(c, t / "link");
                                      return t / "link";
                                  }}),
    [](const auto& info) { return info.param.label; });

TEST(OutputFolderProblem, FoldersSideBySideAreFine) {
    const fs::path base = fs::temp_directory_path();
    // "collection-out" begins with the text "collection" but is a different folder; the comparison
    // has to go by whole path components. The third check is the opposite case, an output that
    // holds the collection.
    EXPECT_FALSE(outputFolderProblem(base / "collection", base / "collection-out").has_value());
    EXPECT_FALSE(outputFolderProblem(base / "a" / "collection", base / "a" / "output").has_value());
    EXPECT_TRUE(outputFolderProblem(base / "a" / "collection", base / "a").has_value());
}

TEST_F(ConverterTest, AGamelistThatIsAFolderIsNamedAsSuch) {
    addGame("hello", "Hello World (1991)");
    // The folder inside makes gamelist.xml a folder with contents, so that its survival can be
    // checked after the run.
    fs::create_directories(output / "gamelist.xml" / "inside");
    ZubConverter converter(request({"hello"}));
    const RunResult result = converter.convertGames();
    ASSERT_EQ(result.outcome, RunResult::Outcome::Aborted) << "the run went on";
    EXPECT_NE(result.abortReason.find((output / "gamelist.xml").string() + " is not a file (it is a folder)"),
              std::string::npos)
        << result.abortReason;
    EXPECT_TRUE(fs::exists(output / "gamelist.xml" / "inside"));
}

// Emuelec keeps only "pc" and "pcdata": of the other folders, it removes only those it made itself
// (the genre folders the games passed through), whatever else the folder held before.
TEST_F(ConverterTest, EmuelecRemovesOnlyTheFoldersItMade) {
    addGame("hello", "Hello World (1991)");
    // Three kinds of folders the run must leave alone: one with a user's file, one named like a
    // genre, and an empty one. The empty one matters because removing it would seem harmless.
    writeFile(output / "snes" / "mario.sfc", "the user's game");
    writeFile(output / "Action" / "mine.txt", "a folder named like a genre, made by the user");
    fs::create_directories(output / "empty");
    auto r = request({"hello"}, Target::emuelec);
    // Makes the game pass through a genre folder at the top of the output. Its genre is computed
    // as Action-Adventure, so the user's folder Action has a similar name but is not the one used.
    r.useGenreSubFolders = true;
    ZubConverter converter(std::move(r));
    const RunResult result = converter.convertGames();
    const auto log = messages();
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(readFile(output / "snes" / "mario.sfc"), "the user's game");
    EXPECT_EQ(readFile(output / "Action" / "mine.txt"), "a folder named like a genre, made by the user");
    EXPECT_TRUE(fs::is_directory(output / "empty"));
    // The game has moved on to pc/Action-Adventure, and the folder it left was made by this run,
    // so it goes.
    EXPECT_FALSE(fs::exists(output / "Action-Adventure")) << "the genre folder the game passed through";
    EXPECT_TRUE(fs::is_directory(output / "pc" / "Action-Adventure" / "hello.pc"));
    // The folders left in place are named in the log, in alphabetical order here, so the user
    // knows why they are still there.
    EXPECT_TRUE(contains(log, "  Left in place, as this run did not make them: Action, empty, snes"));
    EXPECT_TRUE(fs::exists(output / "pc" / "gamelist.xml"));
}

} // namespace

namespace {

// A game whose own configuration names a CD image its archive does not hold converts, but cannot
// start: the run counts it as failed, names the reference, and keeps its files for mending.
TEST_F(ConverterTest, AGameWhoseLaunchFilesNameMissingPathsFails) {
    addGame("hello", "Hello World (1991)");
    addGame("nocd", "No CD (1995)");
    // The configuration mounts cd\game.cue from the game's folder, and the archive holds just
    // GAME.EXE. All steps of the conversion succeed, so the missing image is found only by the
    // check at the end.
    writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / "nocd" / "dosbox.conf",
              "[autoexec]\r\nmount c .\\ZubDOS\\\r\nimgmount d .\\ZubDOS\\nocd\\cd\\game.cue -t cdrom\r\nc:\r\n"
              "cd nocd\r\nGAME.EXE\r\n");
    const auto log = run({"hello", "nocd"});
    ASSERT_EQ(lastErrors.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(lastErrors[0].first, "nocd");
    // The report begins with the launch file that holds the bad reference, relative to the output
    // folder, which is the file the user has to edit.
    EXPECT_NE(lastErrors[0].second.find("nocd.pc/dosbox.bat: "), std::string::npos) << lastErrors[0].second;
    EXPECT_NE(lastErrors[0].second.find("does not exist"), std::string::npos) << lastErrors[0].second;
    EXPECT_TRUE(fs::exists(output / "nocd.pc" / "GAME.EXE")) << "its files are kept";
    EXPECT_NE(readFile(output / "error_log.txt").find("Found error when processing nocd :"), std::string::npos);
    EXPECT_TRUE(contains(log, "Result: 1 game converted, 0 skipped as already converted, 1 failed (nocd; see " +
                                  (output / "error_log.txt").string() + "). Output folder: " + output.string()))
        << ::testing::PrintToString(log);

    // A rerun skips both; the broken game of an earlier run is warned about, not failed again.
    const auto again = run({"hello", "nocd"});
    EXPECT_TRUE(lastErrors.empty());
    EXPECT_TRUE(contains(again, "Result: 0 games converted, 2 skipped as already converted, 0 failed. Output folder: " +
                                    output.string()))
        << ::testing::PrintToString(again);
}

TEST_F(ConverterTest, ASummaryNamesTheFirstTenFailuresAndTheGamesNotReached) {
    std::vector<std::optional<std::string>> games;
    for (int i = 0; i < 12; ++i) {
        // Adding 10 gives names of equal length, g10 to g21 for i from 0 to 11, which makes them
        // easy to compare with the summary.
        const std::string name = "g" + std::to_string(10 + i);
        addGame(name, "Game " + std::to_string(10 + i) + " (1990)");
        fs::remove(gamesDir / ("Game " + std::to_string(10 + i) + " (1990).zip"));
        games.push_back(name);
    }
    addGame("last", "Last (1990)");
    games.push_back("last");
    ConversionRequest r = request(games);
    // True for games 1 to 12 and false from the first report of the 13th. All twelve games without
    // an archive are thus dealt with before the run stops.
    r.progress = [](const RunProgress& p) { return p.counter <= 12; };
    ZubConverter converter(std::move(r));
    converter.convertGames();
    const auto log = messages();
    // Twelve failures: ten are named and the remaining two counted as "and 2 more". The game not
    // reached gets a part of its own that appears only after a stop.
    EXPECT_TRUE(contains(log, "Result: 0 games converted, 0 skipped as already converted, 12 failed (g10, g11, g12, "
                              "g13, g14, g15, g16, g17, g18, g19 and 2 more; see " +
                                  (output / "error_log.txt").string() +
                                  "), 1 not reached as the run was stopped. Output folder: " + output.string()))
        << ::testing::PrintToString(log);
}

} // namespace

namespace {

struct RerunCase {
    // Used unchanged as the end of the test's name, so it is limited to letters, digits and
    // underscores.
    std::string label;
    Target type;
    // The three options change where a game ends up and whether it is a folder or a zip, and
    // therefore what a second run has to look for to recognise it.
    bool pureZip = false;
    bool longNames = false;
    bool genres = false;
    std::string gamelist; // where the gamelist is, empty when the target gets none
};
std::ostream& operator<<(std::ostream& os, const RerunCase& c) { return os << c.label; }

class Rerun : public ConverterTest, public ::testing::WithParamInterface<RerunCase> {
protected:
    // Both runs and the plan use this helper, so they agree on the options. With different options
    // the same game would have another name and would not be recognised as converted.
    ConversionRequest rerunRequest(std::vector<std::optional<std::string>> games) {
        const RerunCase& c = GetParam();
        auto r = request(std::move(games), c.type);
        r.conversionConf.dosboxPureZip = c.pureZip;
        r.useLongFolderNames = c.longNames;
        r.useGenreSubFolders = c.genres;
        return r;
    }
};

// A second run into the same folder converts only the new game: the first game's files stay byte
// for byte with their times, the gamelist gains the new entry, and the plan agrees.
TEST_P(Rerun, ConvertsOnlyTheNewGamesAndLeavesTheEarlierOnesAsTheyWere) {
    const RerunCase& c = GetParam();
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other Game (1993)");
    {
        ZubConverter converter(rerunRequest({"hello"}));
        const RunResult result = converter.convertGames();
        ASSERT_TRUE(result.failures.empty()) << result.failures[0].second;
    }
    messages();
    auto before = zubtest::snapshotTree(output);
    // The gamelist is the one file the second run is meant to change, so it is taken out of the
    // comparison and checked separately below.
    if (!c.gamelist.empty()) before.erase(c.gamelist);
    // Made before the second run, from the same request, so it has to foresee what that run will
    // do from the state on disk.
    const ConversionPlan plan = planConversion(rerunRequest({"hello", "other"}));
    ASSERT_EQ(plan.games.size(), 2u);
    EXPECT_TRUE(plan.games[0].alreadyConverted) << plan.games[0].becomes;
    EXPECT_FALSE(plan.games[1].alreadyConverted);
    EXPECT_FALSE(plan.refused.has_value());

    ZubConverter converter(rerunRequest({"hello", "other"}));
    const RunResult result = converter.convertGames();
    const auto log = messages();
    EXPECT_TRUE(result.failures.empty()) << result.failures[0].second;
    EXPECT_TRUE(contains(log, "Result: 1 game converted, 1 skipped as already converted, 0 failed. Output folder: " +
                                  output.string()))
        << ::testing::PrintToString(log);
    auto after = zubtest::snapshotTree(output);
    // Goes through the earlier files, not the later ones: new files of the second game are
    // allowed, while a missing or altered earlier one is reported with its path.
    for (const auto& [path, file] : before) {
        const auto found = after.find(path);
        ASSERT_NE(found, after.end()) << path << " is gone";
        EXPECT_EQ(found->second.first, file.first) << path;
        // The second value of the pair is the file's time. Comparing it catches a file that was
        // rewritten with the same content, which the comparison of bytes cannot see.
        EXPECT_EQ(found->second.second, file.second) << path << " was written again";
    }
    if (!c.gamelist.empty()) {
        const std::string gamelist = readFile(output / c.gamelist);
        EXPECT_NE(gamelist.find("Hello World"), std::string::npos) << gamelist;
        EXPECT_NE(gamelist.find("Other Game"), std::string::npos) << gamelist;
    }
}

// Each row pairs a target with options that change the names or places of games. The last two rows
// leave the gamelist empty, which switches off the gamelist checks in the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rerun,
    ::testing::Values(RerunCase{"Batocera", Target::batocera, false, false, false, "gamelist.xml"},
                      RerunCase{"BatoceraDosboxPure", Target::batocera, true, false, false, "gamelist.xml"},
                      RerunCase{"BatoceraPureLongNames", Target::batocera, true, true, false, "gamelist.xml"},
                      RerunCase{"BatoceraLongNamesGenres", Target::batocera, false, true, true, "gamelist.xml"},
                      RerunCase{"RecalboxPureGenres", Target::recalbox, true, false, true, "gamelist.xml"},
                      RerunCase{"Retropie", Target::retropie, false, false, false, "gamelist.xml"},
                      RerunCase{"Emuelec", Target::emuelec, false, false, false, "pc/gamelist.xml"},
                      RerunCase{"EmuelecGenres", Target::emuelec, false, false, true, "pc/gamelist.xml"},
                      RerunCase{"Esoteric", Target::esoteric, false, false, false, ""},
                      RerunCase{"SimpleMenuGenres", Target::simplemenu, false, false, true, ""}),
    [](const auto& info) { return info.param.label; });

// Many games have no cover: the handhelds list them without a preview, and the run says so.
TEST_F(ConverterTest, OpenDinguxConvertsAGameWithoutCover) {
    addGame("hello", "Hello World (1991)");
    for (const Target type : {Target::esoteric, Target::simplemenu}) {
        // Both targets use the same folder name for the game, so without emptying the output the
        // second target would skip it as already converted.
        fs::remove_all(output);
        fs::create_directories(output);
        const auto log = run({"hello"}, type);
        EXPECT_TRUE(lastErrors.empty()) << type << ": " << lastErrors[0].second;
        EXPECT_TRUE(fs::exists(output / "hello.pc" / "dosbox.bat")) << type;
        EXPECT_TRUE(contains(log, "  <WARNING> hello has no cover in the collection: converted without a preview"))
            << ::testing::PrintToString(log);
        // The plan must agree with the run that a missing cover is no failure.
        const ConversionPlan plan = planConversion(request({"hello"}, type));
        EXPECT_EQ(plan.failing, 0) << type;
    }
}

// Two games of the collection with the same title and year each get their own output.
TEST_F(ConverterTest, GamesWithTheSameTitleAndYearGetDistinctNames) {
    addGame("blooda", "Blood A");
    addGame("bloodb", "Blood B");
    // The archives and batch files were written under the old titles, so these are kept as the
    // launch names before both titles are set to "Blood".
    for (auto& record : records) {
        record.launchName = record.title;
        record.title = "Blood";
    }
    // addGame wrote the metadata with the old titles, so the change in memory needs to be written
    // out.
    zubtest::writeMetadataXml(collection, records);
    {
        // The request lists "bloodb" first on purpose. The number must not depend on the order of
        // the selection, or the same game would change its name from one run to the next.
        auto r = request({"bloodb", "blooda"}, Target::batocera);
        r.useLongFolderNames = true;
        ZubConverter converter(std::move(r));
        const RunResult result = converter.convertGames();
        EXPECT_TRUE(result.failures.empty()) << result.failures[0].second;
    }
    const auto log = messages();
    EXPECT_TRUE(contains(log, "  named Blood (1990) (2), as another game of the collection has the same title and year"))
        << ::testing::PrintToString(log);
    // The content identifies the game: addGame put the short name after "MZ", so "MZblooda" in the
    // unnumbered folder shows that it went to "blooda".
    EXPECT_EQ(readFile(output / "Blood (1990).pc" / "GAME.EXE"), "MZblooda") << "the first in short-name order";
    EXPECT_EQ(readFile(output / "Blood (1990) (2).pc" / "GAME.EXE"), "MZbloodb");
    const std::string gamelist = readFile(output / "gamelist.xml");
    EXPECT_NE(gamelist.find("./Blood (1990).pc"), std::string::npos) << gamelist;
    EXPECT_NE(gamelist.find("./Blood (1990) (2).pc"), std::string::npos) << gamelist;

    fs::remove_all(output);
    fs::create_directories(output);
    run({"blooda", "bloodb"}, Target::retropie);
    EXPECT_TRUE(lastErrors.empty());
    EXPECT_TRUE(fs::exists(output / "Blood (1990).conf"));
    EXPECT_TRUE(fs::exists(output / "Blood (1990) (2).conf"));
    // A rerun of the second alone finds it converted under its own name.
    const auto again = run({"bloodb"}, Target::retropie);
    EXPECT_TRUE(contains(again, "  already converted in output folder (--force converts it again)")) << ::testing::PrintToString(again);
}

} // namespace

namespace {

struct DeliveryRunCase {
    std::string label;
    bool archiveMissing; // the one game fails
    bool stop;           // the run is stopped after its game, before a second one
    bool twice;          // the game is converted by a first run, so the second skips it
    // Whether the paragraph on copying to the device is expected for this case.
    bool paragraph;
};
std::ostream& operator<<(std::ostream& os, const DeliveryRunCase& c) { return os << c.label; }

class DeliveryAtTheEnd : public ConverterTest, public ::testing::WithParamInterface<DeliveryRunCase> {};

// Only a run that finished with a game converted or skipped says where the output goes, right
// after its summary.
TEST_P(DeliveryAtTheEnd, FollowsTheSummaryOfAFinishedRunWithGames) {
    const DeliveryRunCase& c = GetParam();
    addGame("hello", "Hello World (1991)");
    // The run still ends as Finished, but with no game to copy, which is the case where the
    // paragraph has to be left out.
    if (c.archiveMissing) fs::remove(gamesDir / "Hello World (1991).zip");
    if (c.twice) run({"hello"});
    std::vector<std::optional<std::string>> games = {"hello"};
    if (c.stop) {
        addGame("other", "Other Game (1993)");
        games.push_back("other");
    }
    auto r = request(games);
    // Lets the first game finish and stops at the first report of the second. The output then
    // holds a converted game, and still no paragraph is due.
    if (c.stop) r.progress = [](const RunProgress& p) { return p.counter <= 1; };
    ZubConverter converter(std::move(r));
    lastResult = converter.convertGames();
    const auto log = messages();
    // The first game is converted or skipped in each case except the one without its archive, so
    // the sum is 1 or 0; a second game that was stopped adds nothing.
    EXPECT_EQ(lastResult.converted + lastResult.skipped, c.archiveMissing ? 0 : 1);
    const auto heading = std::find(log.begin(), log.end(), "Copying to your device (Batocera):");
    if (!c.paragraph) {
        EXPECT_EQ(heading, log.end()) << ::testing::PrintToString(log);
        return;
    }
    ASSERT_NE(heading, log.end()) << ::testing::PrintToString(log);
    // Protects the step back to the line before the heading, which needs a line to be there.
    ASSERT_NE(heading, log.begin());
    EXPECT_TRUE((heading - 1)->starts_with("Result: ")) << *(heading - 1);
    // Counts the heading itself and the two lines of instructions, so nothing may be logged after
    // them.
    EXPECT_EQ(log.end() - heading, 3) << "the paragraph ends the log";
}

INSTANTIATE_TEST_SUITE_P(Runs, DeliveryAtTheEnd,
                         ::testing::Values(DeliveryRunCase{"Converted", false, false, false, true},
                                           DeliveryRunCase{"Skipped", false, false, true, true},
                                           DeliveryRunCase{"AllFailed", true, false, false, false},
                                           DeliveryRunCase{"Stopped", false, true, false, false}),
                         [](const auto& info) { return info.param.label; });

// A gamelist of games of another collection, the first entry named.
constexpr const char* foreignGamelist = "<?xml version=\"1.0\"?>\n<gameList>\n"
                                        "  <game><path>./smw.sfc</path><name>Super Mario World</name></game>\n"
                                        "  <game><path>./zelda.sfc</path><name>Zelda</name></game>\n"
                                        "</gameList>\n";

struct ForeignCase {
    std::string label;
    Target target;
    // Called after the earlier run, if there is one, so it can change what that run wrote.
    std::function<void(const fs::path& output)> prepare;
    // Without a value the case expects no warning at all. A value must contain {OUT}, which the
    // test looks up and replaces.
    std::optional<std::string> warning; // the start of the warning, {OUT} standing for the output folder
    bool earlierRun = false;            // the output holds a run of another game of this collection
    bool longNamesAndGenres = false;
};
std::ostream& operator<<(std::ostream& os, const ForeignCase& c) { return os << c.label; }

class ForeignOutput : public ConverterTest, public ::testing::WithParamInterface<ForeignCase> {};

// A folder that holds a conversion of something else is warned about, naming it, before the first
// game; the run goes on and converts its game.
TEST_P(ForeignOutput, IsWarnedAboutBeforeTheGames) {
    const ForeignCase& c = GetParam();
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other Game (1993)");
    // A separate helper because run has no way to set the naming options, and the earlier run must
    // use the same ones as the run that is checked.
    const auto convert = [&](const std::string& game) {
        auto r = request({game}, c.target);
        r.useLongFolderNames = c.longNamesAndGenres;
        r.useGenreSubFolders = c.longNamesAndGenres;
        ZubConverter converter(std::move(r));
        lastResult = converter.convertGames();
        return messages();
    };
    if (c.earlierRun) {
        convert("other");
        ASSERT_TRUE(lastResult.failures.empty());
    }
    c.prepare(output);
    const auto log = convert("hello");
    EXPECT_TRUE(lastResult.failures.empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(lastResult.converted, 1);
    std::vector<std::string> warnings;
    // Picks out the warnings by their common beginning. Others, such as the one for a missing
    // picture, are of no interest here.
    for (const std::string& line : log)
        if (line.starts_with("<WARNING> The output folder already holds")) warnings.push_back(line);
    if (!c.warning) {
        EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
        return;
    }
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(log);
    std::string expected = *c.warning;
    // 5 is the length of {OUT}. If the placeholder were absent, find would give npos and replace
    // would throw, ending the test with an exception.
    expected.replace(expected.find("{OUT}"), 5, output.string());
    // The table gives only as much of the warning as matters to the case, so the rest of the line
    // may change without touching it.
    EXPECT_TRUE(warnings[0].starts_with(expected)) << warnings[0] << "\nexpected: " << expected;
    EXPECT_LT(position(log, warnings[0]), position(log, ">>> 1/1 >>> hello: starting conversion"));
}

// For the cases whose output needs no changes. It must be defined ahead of the table, which uses
// it while the tests are being registered.
const auto noPreparation = [](const fs::path&) {};

// The rows without a warning mark the limits: an earlier run of the same collection, an empty
// folder or list, and a gamelist in a place where the target does not read one. In a mixed list,
// one known game is enough to accept the folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignOutput,
    ::testing::Values(
        ForeignCase{"GamelistOfAnotherCollection", Target::batocera,
                    [](const fs::path& out) { writeFile(out / "gamelist.xml", foreignGamelist); },
                    "<WARNING> The output folder already holds a conversion of something else: its gamelist "
                    "{OUT}/gamelist.xml lists 2 games (\"Super Mario World\"...), none of them a game of this "
                    "collection (ZubDOS v6)"},
        ForeignCase{"EmuelecGamelistOfAnotherCollection", Target::emuelec,
                    [](const fs::path& out) { writeFile(out / "pc" / "gamelist.xml", foreignGamelist); },
                    "<WARNING> The output folder already holds a conversion of something else: its gamelist "
                    "{OUT}/pc/gamelist.xml lists 2 games"},
        ForeignCase{"GamelistOfAnEarlierRun", Target::batocera, noPreparation, std::nullopt, true},
        ForeignCase{"GamelistOfAnEarlierRunWithLongNamesAndGenres", Target::batocera, noPreparation, std::nullopt,
                    true, true},
        ForeignCase{"RetropieGamelistOfAnEarlierRun", Target::retropie, noPreparation, std::nullopt, true},
        ForeignCase{"EarlierRunAndAForeignGameInTheSameList", Target::batocera,
                    [](const fs::path& out) {
                        std::string list = readFile(out / "gamelist.xml");
                        // Inserts the foreign game before the end of the list: the closing tag, 11
                        // characters long, is replaced by the new entry followed by the same tag.
                        list.replace(list.find("</gameList>"), 11,
                                     "<game><path>./smw.sfc</path><name>Super Mario World</name></game></gameList>");
                        writeFile(out / "gamelist.xml", list);
                    },
                    std::nullopt, true},
        ForeignCase{"EmptyFolder", Target::batocera, noPreparation, std::nullopt},
        ForeignCase{"EmptyGamelist", Target::batocera,
                    [](const fs::path& out) { writeFile(out / "gamelist.xml", "<gameList/>\n"); }, std::nullopt},
        ForeignCase{"MisterTreeForBatocera", Target::batocera,
                    [](const fs::path& out) { fs::create_directories(out / "TDL_VHD" / "files"); },
                    "<WARNING> The output folder already holds a MiSTer conversion: {OUT}/TDL_VHD (the TDL "
                    "launcher's games and index); this Batocera run writes its games beside it"},
        ForeignCase{"MisterCardForRecalbox", Target::recalbox,
                    [](const fs::path& out) { fs::create_directories(out / "games" / "ao486"); },
                    "<WARNING> The output folder already holds a MiSTer conversion: {OUT}/games/ao486 (the ao486 "
                    "core's folder of a MiSTer card); this Recalbox run"},
        ForeignCase{"ForeignGamelistIsNotReadForOpenDingux", Target::esoteric,
                    [](const fs::path& out) { writeFile(out / "gamelist.xml", foreignGamelist); }, std::nullopt}),
    [](const auto& info) { return info.param.label; });

} // namespace

// ---- the run's progress: games, steps and bytes ---------------------------------------------------

namespace {

// Adds a record of the progress reports to the base fixture, with helpers to view them game by
// game.
class RunProgressTest : public ConverterTest {
protected:
    // Runs the request, keeping every report; `answer` decides whether the run goes on.
    RunResult runReporting(ConversionRequest r, std::function<bool(const RunProgress&)> answer = {}) {
        // Replaces any callback already set on the request. Each report is stored before the
        // answer is asked for, so the report at which a run was stopped is the last one kept. The
        // list has no lock, so it relies on reports coming one at a time, also with several jobs.
        r.progress = [this, answer](const RunProgress& p) {
            reports.push_back(p);
            return answer ? answer(p) : true;
        };
        ZubConverter converter(std::move(r));
        return converter.convertGames();
    }

    // The reports of one game (by short name), in order.
    std::vector<RunProgress> of(const std::string& game) const {
        std::vector<RunProgress> found;
        for (const RunProgress& p : reports)
            if (p.game == game) found.push_back(p);
        return found;
    }
    // Folds repeated reports of a step into one, so three in a row for unpacking give a single
    // entry. A step that came back after another one would be listed again.
    std::vector<std::string> stepsOf(const std::string& game) const {
        std::vector<std::string> steps;
        for (const RunProgress& p : of(game))
            if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
        return steps;
    }

    // Grows with each run made through runReporting, so a test that runs more than once clears it
    // in between.
    std::vector<RunProgress> reports;
};

std::uint64_t sizeOf(const fs::path& file) { return fs::file_size(file); }

// A converted game, one that fails, one an earlier run converted and one the index does not know:
// the total is the sum of the games' shares, the bytes never go back, each game's whole share is
// done when the next one starts, and the run ends with the total.
TEST_F(RunProgressTest, BytesGrowToTheTotalWhateverBecomesOfTheGames) {
    // The unpacked size is 3000 bytes for GAME.EXE and 4 for the text "data", the 3004 added to
    // the archive's size below.
    addGame("one", "One (1990)", zubtest::ZipEntries{{"one/GAME.EXE", std::string(3000, 'x')}, {"one/DATA.DAT", "data"}});
    addGame("bad", "Bad (1991)", zubtest::ZipEntries{{"other/GAME.EXE", std::string(1000, 'b')}}); // not in "bad/"
    addGame("skip", "Skip (1992)", zubtest::ZipEntries{{"skip/GAME.EXE", std::string(500, 's')}});
    // Converts this game first, with the base helper that records no reports, so that the run
    // under test finds it done.
    run({"skip"});
    ASSERT_EQ(lastResult.converted, 1);
    messages();

    // A game's share is the size of its archive plus the size of the files in it: bytes to be read
    // and bytes to be written.
    const std::uint64_t one = sizeOf(gamesDir / "One (1990).zip") + 3004;
    const std::uint64_t bad = sizeOf(gamesDir / "Bad (1991).zip") + 1000;
    const std::uint64_t skip = sizeOf(gamesDir / "Skip (1992).zip"); // nothing to unpack: only its archive
    // The unknown game has no archive, so it adds nothing to the total, though it does count as
    // one of the four games.
    const RunResult result = runReporting(request({"one", "bad", "skip", std::nullopt}));
    ASSERT_EQ(result.outcome, RunResult::Outcome::Finished);
    ASSERT_EQ(result.converted, 1);
    ASSERT_EQ(result.failures.size(), 2u); // "bad" and the game the index does not know
    ASSERT_EQ(result.skipped, 1);

    ASSERT_FALSE(reports.empty());
    std::uint64_t before = 0;
    for (const RunProgress& p : reports) {
        // The total is checked on each report: it is known from the start and does not shift when
        // a game fails or is skipped.
        EXPECT_EQ(p.bytesTotal, one + bad + skip) << p.game << " " << p.step;
        EXPECT_EQ(p.total, 4);
        EXPECT_GE(p.bytesDone, before) << "went back at " << p.game << " " << p.step;
        EXPECT_LE(p.bytesDone, p.bytesTotal);
        before = p.bytesDone;
    }
    // Gives the first starting report of a game. If there is none it records a failure and returns
    // an empty report, so the remaining checks still run.
    const auto startOf = [this](const std::string& game) {
        for (const RunProgress& p : reports)
            if (p.game == game && p.step == RunStep::starting) return p;
        ADD_FAILURE() << "no start of " << game;
        return RunProgress{};
    };
    EXPECT_EQ(startOf("one").bytesDone, 0u);
    EXPECT_EQ(startOf("one").counter, 1);
    EXPECT_EQ(startOf("one").longName, "One (1990)");
    EXPECT_EQ(startOf("bad").bytesDone, one);
    // "bad" fails after unpacking, but its share is counted in full. Otherwise the bytes could not
    // reach the total at the end.
    EXPECT_EQ(startOf("skip").bytesDone, one + bad) << "the failed game's whole share";
    EXPECT_EQ(startOf(Converter::unknownGameName).bytesDone, one + bad + skip) << "the skipped game's whole share";
    EXPECT_EQ(startOf(Converter::unknownGameName).longName, "");
    // The closing report belongs to no game: both names are empty, the counter stands at the
    // number of games, and the bytes done equal the total.
    EXPECT_EQ(reports.back(), (RunProgress{4, 4, "", "", RunStep::finishing, one + bad + skip, one + bad + skip}));
}

TEST_F(RunProgressTest, StepsFollowWhatTheGameDoes) {
    addGame("one", "One (1990)");
    addGame("skip", "Skip (1992)");
    run({"skip"});
    messages();
    runReporting(request({"one", "skip"}));
    // The default game is neither large nor zipped, so these are the four steps of a plain
    // conversion, with repeated reports folded into one.
    EXPECT_EQ(stepsOf("one"), (std::vector<std::string>{RunStep::starting, RunStep::pictures, RunStep::unpacking,
                                                        RunStep::converting}));
    EXPECT_EQ(stepsOf("skip"), (std::vector<std::string>{RunStep::starting, RunStep::pictures}))
        << "a game converted before is not unpacked";
}

// The bytes of a large game grow while it unpacks and while it is zipped, not only when it ends,
// and stay within its share.
TEST_F(RunProgressTest, BytesGrowInsideALargeGame) {
    addGame("big", "Big Game (1995)");
    // 48 MiB, enough for several reports at intervals of a few megabytes.
    constexpr std::uint64_t size = 48 << 20;
    zubtest::writeSparseZerosZip(gamesDir / "Big Game (1995).zip", "big/ZEROS.BIN", size);
    // The share counts the archive and its unpacked data once, also when the game is zipped again,
    // so zipping has to take its part out of the same amount.
    const std::uint64_t share = sizeOf(gamesDir / "Big Game (1995).zip") + size;
    for (const bool pureZip : {false, true}) {
        SCOPED_TRACE(pureZip ? "zipped again" : "unpacked");
        fs::remove_all(output);
        fs::create_directories(output);
        // The runs append to the same list; reports of the first pass would otherwise be counted
        // in the second.
        reports.clear();
        auto r = request({"big"});
        r.conversionConf.dosboxPureZip = pureZip;
        const RunResult result = runReporting(std::move(r));
        ASSERT_EQ(result.converted, 1);
        std::vector<std::uint64_t> unpacking, zipping;
        for (const RunProgress& p : of("big")) {
            EXPECT_LE(p.bytesDone, share);
            // Leaves out the two ends, where nothing or the whole share is done. What remains is
            // growth within the game. Steps other than zipping are counted with the unpacking.
            if (p.bytesDone == 0 || p.bytesDone >= share) continue;
            (p.step == RunStep::zipping ? zipping : unpacking).push_back(p.bytesDone);
        }
        EXPECT_GE(unpacking.size(), 3u) << "asked every few megabytes while unpacking";
        if (pureZip) {
            EXPECT_GE(zipping.size(), 3u) << "asked every few megabytes while zipping";
            ASSERT_FALSE(unpacking.empty());
            // When the game is zipped as well, unpacking has to end below three quarters of the
            // share, so that the bar still moves during the second half of the work.
            EXPECT_LT(unpacking.back(), share * 3 / 4) << "unpacking took the zip's part of the share";
        } else {
            EXPECT_TRUE(zipping.empty());
            ASSERT_FALSE(unpacking.empty());
            // Without zipping, unpacking may use the share to its end, so its last report has to
            // lie beyond the middle.
            EXPECT_GT(unpacking.back(), share / 2) << "unpacking is the game's whole work";
        }
        EXPECT_EQ(reports.back().bytesDone, share);
    }
}

// With games converted side by side, the reports of two games may interleave, but the bytes still
// never go back and a stop gives up every game on its way: the run keeps the games taken to their
// end before it, and nothing of the others.
TEST_F(RunProgressTest, GamesSideBySideReportAndStopAsOneAtATime) {
    constexpr std::uint64_t size = 24 << 20;
    // The empty list of entries is only a stand-by: the next line replaces the archive. The call
    // is still needed for the configuration, index entry and metadata.
    addGame("big", "Big Game (1995)", zubtest::ZipEntries{});
    zubtest::writeSparseZerosZip(gamesDir / "Big Game (1995).zip", "big/ZEROS.BIN", size);
    const std::vector<std::string> smalls = {"one", "two", "three", "four", "five"};
    // The small games take far less time than the large one in front of them, so with two jobs
    // they finish while it is still unpacking. This is what makes the order of reports and results
    // interesting.
    for (size_t i = 0; i < smalls.size(); ++i)
        addGame(smalls[i], "Small " + std::to_string(i) + " (199" + std::to_string(i) + ")",
                zubtest::ZipEntries{{smalls[i] + "/GAME.EXE", "MZ" + smalls[i]}});
    std::vector<std::optional<std::string>> games = {"big"};
    games.insert(games.end(), smalls.begin(), smalls.end());

    auto r = request(games);
    r.jobs = 2;
    RunResult result = runReporting(std::move(r));
    ASSERT_EQ(result.outcome, RunResult::Outcome::Finished);
    EXPECT_EQ(result.converted, 6);
    std::uint64_t before = 0;
    // The bytes are compared over all reports, not per game, since with two jobs a report of one
    // game may follow a report of another.
    for (const RunProgress& p : reports) {
        EXPECT_GE(p.bytesDone, before) << p.game << " " << p.step;
        before = p.bytesDone;
    }
    EXPECT_EQ(reports.back().step, RunStep::finishing);
    EXPECT_EQ(reports.back().bytesDone, reports.back().bytesTotal);
    messages();

    // Stopped as the third game starts converting: whatever the others were doing then.
    for (const int stopAt : {2, 3, 5}) {
        SCOPED_TRACE(stopAt);
        fs::remove_all(output);
        fs::create_directories(output);
        reports.clear();
        r = request(games);
        r.jobs = 2;
        result = runReporting(std::move(r), [stopAt](const RunProgress& p) {
            // Says no only when the game at position stopAt reaches its converting step; other
            // reports, including those of a game running beside it, are answered with yes.
            return p.step != RunStep::converting || p.counter != stopAt;
        });
        messages();
        EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
        EXPECT_TRUE(result.failures.empty());
        // With no failures and nothing skipped, the six games divide into those kept and those
        // given up.
        EXPECT_EQ(result.converted + result.notReached, 6);
        // The game at stopAt is given up and the games kept are the first ones in order, so at
        // most stopAt - 1 can remain.
        EXPECT_LT(result.converted, stopAt);
        const std::string gamelist = readFile(output / "gamelist.xml");
        for (int i = 0; i < 6; ++i) {
            const GameOutcome& game = result.games[static_cast<size_t>(i)];
            // The games kept form an unbroken run from the start of the selection. With 2
            // converted, games 0 and 1 are there and games 2 to 5 are not, even if one of those
            // had already been worked on.
            EXPECT_EQ(game.state, i < result.converted ? GameOutcome::State::converted : GameOutcome::State::notReached)
                << game.shortName;
            EXPECT_EQ(fs::exists(output / (game.shortName + ".pc")), i < result.converted) << game.shortName;
            // The gamelist has to agree with the folders game by game, so that it does not offer a
            // game that was given up.
            EXPECT_EQ(gamelist.find("./" + game.shortName + ".pc") != std::string::npos, i < result.converted)
                << game.shortName;
        }
        for (const std::string& path : zubtest::listTree(output)) EXPECT_FALSE(path.starts_with(".zubconverter")) << path;
    }
}

// Stopping at a step, between the long ones, gives the game up as a stop during unpacking does.
TEST_F(RunProgressTest, AStopAtAStepGivesTheGameUp) {
    addGame("one", "One (1990)");
    addGame("two", "Two (1991)");
    // The answer is no at the converting step of the second game; the first game passes the same
    // step because its counter is 1. By then the second game has been unpacked, so there is
    // something to remove.
    const RunResult result =
        runReporting(request({"one", "two"}), [](const RunProgress& p) { return p.step != RunStep::converting || p.counter < 2; });
    const auto log = messages();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Stopped);
    EXPECT_EQ(result.converted, 1);
    EXPECT_TRUE(result.failures.empty()) << "a stopped game is not a failed one";
    EXPECT_EQ(result.notReached, 1);
    EXPECT_TRUE(fs::exists(output / "one.pc"));
    EXPECT_FALSE(fs::exists(output / "two.pc"));
    // A journal left here would tell the next run that a game had been interrupted and still
    // needed clearing away.
    EXPECT_FALSE(fs::exists(output / ".zubconverter-game-in-progress"));
    // The message names the step at which the run was stopped, unlike the one for a stop in the
    // middle of an archive, which names the file.
    EXPECT_TRUE(contains(log, "  The run was stopped as the game came to its converting step")) << ::testing::PrintToString(log);
    EXPECT_EQ(readFile(output / "gamelist.xml").find("Two (1991)"), std::string::npos) << "the stopped game is listed";
    // A closing report would tell a progress bar that the total was reached, which is not so after
    // a stop.
    EXPECT_NE(reports.back().step, RunStep::finishing) << "a stopped run does not report its end";
}

} // namespace
