/*
 * Runs the Apple IIGS converter over small made-up collections and compares the output folder, the
 * gamelist, the log and the error reports with what is expected. Each test first sets up launch
 * batches, zip archives and records, then calls run() with the game keys, and last reads the log
 * it returns and the errors it leaves in the fixture. Two tables of cases cover the naming of disk
 * images and the ways a game can fail; single tests cover genre folders, stray archive entries,
 * reruns and 0-byte archives.
 */
#include "converters/appleiigsconverter.h"

#include "collectiontest.h"

#include <chrono>
#include <map>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

class AppleIIGSConverterTest : public zubtest::CollectionTest {
protected:
    AppleIIGSConverterTest() : CollectionTest(ZUBAPPLEIIGS) {}

    // A game whose launch batch names its archive "<long name>.zip".
    void addGame(const std::string& game, const std::string& longName, const zubtest::ZipEntries& entries) {
        // The batch has nothing in it but an echo line, so the archive can only be found through
        // the batch's file name: "My Game (1989).bat" leads to "My Game (1989).zip".
        writeFile(confDir / game / (longName + ".bat"), "@echo off\r\n");
        writeZip(gamesDir / (longName + ".zip"), entries);
        addRecord(game, longName);
    }
};

// The description doubles as the test's name, so it has to be unique in its table and made of
// letters, digits or underscores, as GoogleTest asks of parameter names.
struct ImageCase {
    std::string description;
    zubtest::ZipEntries entries;       // of the archive of "mygame"
    std::vector<std::string> files;    // left in the output folder, without the run's folders
    std::vector<std::string> gamelist; // entries, see gamelistEntries()
};
// GoogleTest prints a parameter through this operator when a test fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ImageCase& c) { return os << c.description; }

class AppleIIGSImages : public AppleIIGSConverterTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(AppleIIGSImages, KeepOnlyTheDiskImagesUnderTheGamesName) {
    const ImageCase& c = GetParam();
    addGame("mygame", "My Game (1989)", c.entries);
    const auto log = run({"mygame"});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    std::vector<std::string> files;
    // The three paths left out belong to the run rather than to a game. The rest is compared as a
    // vector, so each case must list its files in the order of listTree().
    for (const std::string& path : zubtest::listTree(output))
        if (path != "downloaded_images/" && path != "manuals/" && path != "gamelist.xml") files.push_back(path);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(gamelistEntries(), c.gamelist);
    // The warning must appear exactly when more than one image was written, so a case with one
    // file also checks that it is absent.
    EXPECT_EQ(contains(log, "  <WARNING> several game files found while converting game mygame"),
              c.files.size() > 1);
}

// A single image takes the bare key, Mygame.2mg becoming mygame.2mg, while several keep their old
// stem in brackets, as in mygame(Data).po. One of them becomes the visible entry: an image with
// Game in its name is preferred to Data.po although Data sorts first, and of Game 1 and Game 2 the
// last is taken. With no such name, as for Data and Extra, the first by name is used. Bonus.PO is
// not counted because of its capitals, which leaves Disk.hdv as the only image and gives
// mygame.hdv.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppleIIGSImages,
    ::testing::Values(
        ImageCase{"OneImage",
                  {{"mygame/Mygame.2mg", "disk"}, {"mygame/README.TXT", "read me"}},
                  {"mygame.2mg"},
                  {"./mygame.2mg = My Game (1989)"}},
        ImageCase{"MainImageHoldsGame",
                  {{"mygame/Game Disk.po", "game"}, {"mygame/Data.po", "data"}},
                  {"mygame(Data).po", "mygame(Game Disk).po"},
                  {"./mygame(Game Disk).po = My Game (1989)", "./mygame(Data).po (hidden)"}},
        ImageCase{"LastGameImageWinsAndTheOthersAreHidden",
                  {{"mygame/Game 1.po", "1"}, {"mygame/Game 2.po", "2"}, {"mygame/Data.hdv", "data"}},
                  {"mygame(Data).hdv", "mygame(Game 1).po", "mygame(Game 2).po"},
                  {"./mygame(Game 2).po = My Game (1989)", "./mygame(Data).hdv (hidden)",
                   "./mygame(Game 1).po (hidden)"}},
        ImageCase{"WithoutGameTheFirstByNameIsMain",
                  {{"mygame/Extra.po", "extra"}, {"mygame/Data.po", "data"}},
                  {"mygame(Data).po", "mygame(Extra).po"},
                  {"./mygame(Data).po = My Game (1989)", "./mygame(Extra).po (hidden)"}},
        ImageCase{"UpperCaseExtensionIsNotADiskImage",
                  {{"mygame/Disk.hdv", "disk"}, {"mygame/Bonus.PO", "bonus"}},
                  {"mygame.hdv"},
                  {"./mygame.hdv = My Game (1989)"}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.description; });

TEST_F(AppleIIGSConverterTest, GenreFolderHoldsTheImages) {
    genreSubFolders = true;
    addGame("mygame", "My Game (1989)", {{"mygame/A.po", "a"}, {"mygame/B.po", "b"}});
    run({"mygame"});
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(readFile(output / "Action-Adventure" / "mygame(A).po"), "a");
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./Action-Adventure/mygame(A).po = My Game (1989)",
                                                           "./Action-Adventure/mygame(B).po (hidden)"}));
    EXPECT_FALSE(fs::exists(output / "mygame(A).po"));
}

TEST_F(AppleIIGSConverterTest, EntriesBesideTheGameFolderNeverReachTheOutput) {
    // The output has a gamelist beforehand, the file that the archive's entry of the same name
    // would replace if entries were unpacked straight into the output folder.
    writeFile(output / "gamelist.xml", "<?xml version=\"1.0\"?>\n<gameList>\n</gameList>\n");
    addGame("mygame", "My Game (1989)",
            {{"mygame/Disk.po", "disk"}, {"gamelist.xml", "not a gamelist"}, {"other/Other.po", "other"}});
    run({"mygame"});
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "gamelist.xml", "manuals/", "mygame.po"}));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame.po = My Game (1989)"}));
}

struct FailureCase {
    std::string description;
    std::optional<zubtest::ZipEntries> entries; // absent: no archive; empty: a 0-byte archive
    bool launchBatch;
    std::string reason;
};
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.description; }

class AppleIIGSFailures : public AppleIIGSConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AppleIIGSFailures, FailTheGameLeaveNothingBehindAndGoOn) {
    const FailureCase& c = GetParam();
    // This game is requested after the failing one, so its image in the output shows that the
    // failure did not end the run.
    addGame("good", "Good (1990)", {{"good/Good.2mg", "good"}});
    if (c.launchBatch) writeFile(confDir / "mygame" / "My Game (1989).bat", "@echo off\r\n");
    // A zip archive without entries still has its end record, so the 0-byte case needs a plain
    // empty file instead of writeZip().
    if (c.entries && c.entries->empty()) writeFile(gamesDir / "My Game (1989).zip", "");
    else if (c.entries) writeZip(gamesDir / "My Game (1989).zip", *c.entries);
    addRecord("mygame", "My Game (1989)");
    const auto log = run({"mygame", "good"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "mygame");
    EXPECT_NE(errors[0].second.find(c.reason), std::string::npos) << errors[0].second;
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "error_log.txt", "gamelist.xml", "good.2mg", "manuals/"}));
    if (!c.launchBatch) {
        EXPECT_TRUE(contains(log, "  ERROR while trying to find zip file for " + (confDir / "mygame").string()));
    }
}

// The folder in the archive is matched with its letter case, so MyGame does not serve the game
// mygame.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppleIIGSFailures,
    ::testing::Values(FailureCase{"NoLaunchBatch", zubtest::ZipEntries{{"mygame/A.po", "a"}}, false, "no launch batch"},
                      FailureCase{"MissingArchive", std::nullopt, true, "My Game (1989).zip does not exist"},
                      FailureCase{"ZeroByteArchive", zubtest::ZipEntries{}, true, "My Game (1989).zip is empty (0 bytes)"},
                      FailureCase{"TopFolderNamedOtherwise", zubtest::ZipEntries{{"MyGame/A.po", "a"}}, true,
                                  "holds no folder named mygame"},
                      FailureCase{"NoDiskImage", zubtest::ZipEntries{{"mygame/README.TXT", "r"}}, true,
                                  "holds no disk image"},
                      FailureCase{"EntryLeavingTheFolder", zubtest::ZipEntries{{"mygame/A.po", "a"}, {"../x.po", "x"}},
                                  true, "x.po"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.description; });

zubtest::TreeSnapshot snapshot(const fs::path& root) { return zubtest::snapshotTree(root, {"gamelist.xml"}); }

// A rerun of the same games changes nothing; one with a new game adds it and leaves the others.
TEST_F(AppleIIGSConverterTest, ARerunConvertsOnlyNewGames) {
    genreSubFolders = true;
    addGame("one", "One (1989)", {{"one/One.2mg", "one"}});
    addGame("several", "Several (1990)", {{"several/Game Disk.po", "game"}, {"several/Data.po", "data"}});
    addGame("later", "Later (1991)", {{"later/Later.hdv", "later"}});
    run({"one", "several"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // The output files are set three days back, so one written again by a rerun would no longer
    // have this time, even if its bytes were the same.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(72);
    for (const std::string& path : zubtest::listTree(output))
        if (!path.ends_with("/") && path != "gamelist.xml") fs::last_write_time(output / path, old);
    const auto first = snapshot(output);

    auto log = run({"one", "several"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 2);
    EXPECT_FALSE(contains(log, "  unzipped"));
    EXPECT_EQ(snapshot(output), first) << "the rerun changed the output";

    log = run({"one", "later", "several"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // Still two, although three games run: later was converted and the other two were not.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 2);
    const auto third = snapshot(output);
    for (const auto& [path, file] : first)
        if (path != "gamelist.xml") {
            EXPECT_EQ(third.at(path), file) << path;
        }
    EXPECT_EQ(readFile(output / "Action-Adventure" / "later.hdv"), "later");
    // The request names later between the two finished games, but its entry still comes after
    // theirs.
    EXPECT_EQ(gamelistEntries(),
              (std::vector<std::string>{"./Action-Adventure/one.2mg = One (1989)",
                                        "./Action-Adventure/several(Game Disk).po = Several (1990)",
                                        "./Action-Adventure/several(Data).po (hidden)",
                                        "./Action-Adventure/later.hdv = Later (1991)"}));
}

// A game of which an image is missing from the output is converted again.
TEST_F(AppleIIGSConverterTest, AGameMissingAnImageIsConvertedAgain) {
    addGame("several", "Several (1990)", {{"several/Game Disk.po", "game"}, {"several/Data.po", "data"}});
    run({"several"});
    // Only the hidden image goes. The main one stays, so finding that alone must not count as a
    // finished game.
    fs::remove(output / "several(Data).po");
    const auto log = run({"several"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_FALSE(contains(log, "  already converted in output folder (--force converts it again)"));
    EXPECT_EQ(readFile(output / "several(Data).po"), "data");
}

TEST_F(AppleIIGSConverterTest, ZeroByteArchiveFailsTheGameWithAWarningAndStays) {
    writeFile(confDir / "mygame" / "My Game (1989).bat", "@echo off\r\n");
    writeFile(gamesDir / "My Game (1989).zip", "");
    addRecord("mygame", "My Game (1989)");
    const auto log = run({"mygame"});
    EXPECT_TRUE(contains(log, "  <WARNING>" + (gamesDir / "My Game (1989).zip").string() +
                                  " is 0 bytes: it counts as missing and is left as it is."));
    // file_size() throws for a missing file, so the test stops here if the archive was removed.
    ASSERT_TRUE(fs::exists(gamesDir / "My Game (1989).zip"));
    EXPECT_EQ(fs::file_size(gamesDir / "My Game (1989).zip"), 0u);
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
