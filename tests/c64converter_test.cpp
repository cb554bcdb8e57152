/*
 * Runs the C64 Dreams converter on small collections and checks the copied images, the playlist,
 * the gamelist, the log and the error reports. A test writes game folders and records through the
 * fixture, calls run(), and then reads the returned log together with errors, result and the
 * output folder. Tables of cases cover output naming, letter case, failures and symbolic links,
 * while single tests cover compilations, progress reports, reruns, manuals and the end of a MiSTer
 * run. Files and links must be in place before run(); a second run() in the same test works on the
 * output of the first.
 */
#include "converters/c64converter.h"

#include "converters/converterfactory.h"

#include "collectiontest.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

class C64ConverterTest : public zubtest::CollectionTest {
protected:
    C64ConverterTest() : CollectionTest(C64DREAMS) {}

    // A game folder with the given files (name to content).
    void addGame(const std::string& game, const std::map<std::string, std::string>& files) {
        // Made first so that a game without files would still have its folder; an absent folder is
        // a failure of its own, tested in C64Failures.
        fs::create_directories(gamesDir / game);
        for (const auto& [name, content] : files) writeFile(gamesDir / game / name, content);
        addRecord(game);
    }
};

struct OutputCase {
    std::string description;
    std::map<std::string, std::string> files; // in the game folder "mygame"
    std::vector<std::string> outputFiles;     // below the output folder, without the run's folders
    std::vector<std::string> gamelist;        // entries, see gamelistEntries()
    std::string playlist;                     // expected "mygame.m3u", or empty when there is none
    std::vector<std::string> logLines;        // a few lines that must be logged
};
std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.description; }

class C64OutputTable : public C64ConverterTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(C64OutputTable, WritesTheFilesPlaylistAndEntriesOfTheCase) {
    const OutputCase& c = GetParam();
    addGame("mygame", c.files);
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;

    std::vector<std::string> written;
    // Folders come with a trailing slash in listTree(), and the comparison below depends on order:
    // a blank sorts before a dot, so mygame (Side A).d64 is listed ahead of mygame.m3u.
    for (const std::string& path : zubtest::listTree(output))
        if (path != "downloaded_images/" && path != "manuals/" && path != "gamelist.xml") written.push_back(path);
    EXPECT_EQ(written, c.outputFiles);
    EXPECT_EQ(gamelistEntries(), c.gamelist);
    if (c.playlist.empty())
        EXPECT_FALSE(fs::exists(output / "mygame.m3u"));
    else
        EXPECT_EQ(readFile(output / "mygame.m3u"), c.playlist);
    for (const std::string& line : c.logLines) EXPECT_TRUE(contains(log, line)) << line;
}

// One image takes the key as its name, Game.d64 becoming mygame.d64; several keep their stem in
// brackets. A playlist is written for several images or to carry a launch parameter:
// Game.d64:-autostart gives the line mygame.d64:-autostart, and the playlist becomes the visible
// entry while the images are hidden. A command without a colon has no parameter and changes
// nothing. Only the last extension is cut, so disk.part1.d64 becomes mygame (disk.part1).d64.
// Without a playlist in the game folder the cartridge comes first, then the disks by name.
// GAME.CRT is not taken as an image, which leaves the entry mygame.notfound.
INSTANTIATE_TEST_SUITE_P(
    Cases, C64OutputTable,
    ::testing::Values(
        OutputCase{"SingleImage",
                   {{"Game.d64", "image game"}},
                   {"mygame.d64"},
                   {"./mygame.d64 = mygame"},
                   "",
                   {"  single disk conversion without cmd", "  copy Game.d64 to mygame.d64"}},
        OutputCase{"SingleImageWithLaunchParameter",
                   {{"Game.d64", "image game"}, {"mygame.cmd", "\"Game.d64:-autostart\"\r\n"}},
                   {"mygame.d64", "mygame.m3u"},
                   {"./mygame.m3u = mygame", "./mygame.d64 (hidden)"},
                   "mygame.d64:-autostart\n",
                   {"  single disk conversion with cmd"}},
        OutputCase{"CommandWithoutColonCountsAsNoCommand",
                   {{"Game.d64", "image game"}, {"launch.cmd", "Game.d64\n"}},
                   {"mygame.d64"},
                   {"./mygame.d64 = mygame"},
                   "",
                   {"  single disk conversion without cmd"}},
        OutputCase{"CommandNamingAnotherFileStillGivesItsParameter",
                   {{"Game.d64", "image game"}, {"launch.cmd", "Other.d64:-warp\n"}},
                   {"mygame.d64", "mygame.m3u"},
                   {"./mygame.m3u = mygame", "./mygame.d64 (hidden)"},
                   "mygame.d64:-warp\n",
                   {"  <ERROR> more than one or no parameter found in cmd"}},
        OutputCase{"SeveralImagesCartridgeFirst",
                   {{"Side A.d64", "image a"}, {"Side B.d64", "image b"}, {"Game.crt", "image crt"}},
                   {"mygame (Game).crt", "mygame (Side A).d64", "mygame (Side B).d64", "mygame.m3u"},
                   {"./mygame.m3u = mygame", "./mygame (Game).crt (hidden)", "./mygame (Side A).d64 (hidden)",
                    "./mygame (Side B).d64 (hidden)"},
                   "mygame (Game).crt\nmygame (Side A).d64\nmygame (Side B).d64\n",
                   {"  multi disks without m3u conversion"}},
        OutputCase{"CollectionPlaylistWithParameterAndBlankLine",
                   {{"d1.d64", "image 1"}, {"d2.d64", "image 2"}, {"list.m3u", "d1.d64:x\r\n\r\nd2.d64  \r\n"}},
                   {"mygame (d1).d64", "mygame (d2).d64", "mygame.m3u"},
                   {"./mygame.m3u = mygame", "./mygame (d1).d64 (hidden)", "./mygame (d2).d64 (hidden)"},
                   "mygame (d1).d64:x\nmygame (d2).d64\n",
                   {"  m3u conversion"}},
        OutputCase{"OnlyTheLastExtensionIsCut",
                   {{"disk.part2.d64", "image p2"}, {"disk.part1.d64", "image p1"}},
                   {"mygame (disk.part1).d64", "mygame (disk.part2).d64", "mygame.m3u"},
                   {"./mygame.m3u = mygame", "./mygame (disk.part1).d64 (hidden)",
                    "./mygame (disk.part2).d64 (hidden)"},
                   "mygame (disk.part1).d64\nmygame (disk.part2).d64\n",
                   {}},
        OutputCase{"UpperCaseD64IsAnImage",
                   {{"GAME.D64", "image upper"}},
                   {"mygame.D64"},
                   {"./mygame.D64 = mygame"},
                   "",
                   {}},
        OutputCase{"UpperCaseCrtIsNotAnImage",
                   {{"GAME.CRT", "image upper"}},
                   {},
                   {"./mygame.notfound = mygame"},
                   "",
                   {"  <WARNING> no game file found while converting game mygame",
                    "            (most likely a commercial homebrew)"}}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.description; });

TEST_F(C64ConverterTest, CompilationGameCopiesTheFileItsCommandNames) {
    writeFile(gamesDir / "!Compilations" / "Pack" / "Pick.crt", "image pick");
    // The path is relative to the game folder and written the Windows way: it leads from mygame up
    // to the games folder and down to Pack. The quotes and the blanks before the line end have to
    // be dropped, or no file of that name would be found. The copy takes the key and keeps the
    // extension, hence mygame.crt.
    addGame("mygame", {{"mygame.cmd", "\"..\\!Compilations\\Pack\\Pick.crt\"   \r\n"}});
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(readFile(output / "mygame.crt"), "image pick");
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame.crt = mygame"}));
    EXPECT_TRUE(contains(log, "  compilation conversion"));
    EXPECT_TRUE(contains(log, "  Copy Pick.crt to mygame.crt"));
}

// The converter does not count inside a game: each game's share (its files, read and written) is
// done when it ends, and the run ends with the total.
TEST_F(C64ConverterTest, ProgressAddsEachGamesShareWhenItEnds) {
    // Each byte counts twice, once read and once written: first adds 2 x 1000 and second 2 x 500,
    // which makes the total of 3000. A share is added only when its game ends, so the copying and
    // pictures steps of first still report 0 and second starts at 2000.
    addGame("first", {{"Game.d64", std::string(1000, 'a')}});
    addGame("second", {{"Game.d64", std::string(500, 'b')}});
    std::vector<RunProgress> reports;
    auto r = request({"first", "second"}, Target::batocera);
    r.progress = [&reports](const RunProgress& p) {
        reports.push_back(p);
        return true;
    };
    // The converter is made directly rather than through run(), since the request must carry the
    // progress callback.
    const RunResult done = makeConverter(std::move(r))->convertGames();
    ASSERT_EQ(done.converted, 2);
    std::vector<std::string> seen;
    for (const RunProgress& p : reports) {
        EXPECT_EQ(p.bytesTotal, 3000u);
        seen.push_back(p.game + " " + p.step + " " + std::to_string(p.bytesDone));
    }
    // The last report belongs to no game: its name is empty, so the joined text starts with the
    // blank.
    EXPECT_EQ(seen, (std::vector<std::string>{"first starting 0", "first copying 0", "first pictures 0",
                                              "second starting 2000", "second copying 2000",
                                              "second pictures 2000", " finishing 3000"}));
}

TEST_F(C64ConverterTest, CopiesKeepTheirTimesAndARerunGivesTheSameOutput) {
    addGame("mygame", {{"a.d64", "image a"}, {"b.d64", "image b"}});
    // Two days back from the file's own time, so a copy stamped with the moment of copying could
    // not match by chance.
    const auto when = fs::last_write_time(gamesDir / "mygame" / "a.d64") - std::chrono::hours(48);
    fs::last_write_time(gamesDir / "mygame" / "a.d64", when);
    run({"mygame"});
    const auto first = zubtest::listTree(output);
    EXPECT_EQ(fs::last_write_time(output / "mygame (a).d64"), when);
    run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(zubtest::listTree(output), first);
    EXPECT_EQ(readFile(output / "mygame (a).d64"), "image a");
    // Neither the entry nor the hidden entries are written twice.
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame.m3u = mygame", "./mygame (a).d64 (hidden)",
                                                           "./mygame (b).d64 (hidden)"}));
}

zubtest::TreeSnapshot snapshot(const fs::path& root) { return zubtest::snapshotTree(root, {"gamelist.xml"}); }

// A rerun of the same games changes nothing; one with a new game adds it and leaves the others.
TEST_F(C64ConverterTest, ARerunConvertsOnlyNewGames) {
    // The first four games each take another way through the converter: one image with a manual, a
    // launch parameter, a playlist in the game folder, and a compilation command. The rerun has to
    // recognise the finished output of all four.
    writeFile(gamesDir / "!Compilations" / "Pick.crt", "image pick");
    addGame("single", {{"Game.d64", "single"}, {"single Manual.cbz", "manual"}});
    addGame("launch", {{"Game.d64", "launch"}, {"launch.cmd", "Game.d64:-autostart\n"}});
    addGame("sides", {{"Side A.d64", "a"}, {"Side B.d64", "b"}, {"list.m3u", "Side A.d64:x\nSide B.d64\n"}});
    addGame("compiled", {{"compiled.cmd", "..\\!Compilations\\Pick.crt\n"}});
    addGame("later", {{"Later.t64", "later"}});
    const std::vector<std::optional<std::string>> games = {"single", "launch", "sides", "compiled"};
    run(games);
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // Copies keep the time of their source, so setting the output three days back makes a second
    // copy visible: it would bring the source's recent time back.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(72);
    for (const std::string& path : zubtest::listTree(output))
        if (!path.ends_with("/") && path != "gamelist.xml") fs::last_write_time(output / path, old);
    const auto first = snapshot(output);
    const auto entries = gamelistEntries();

    auto log = run(games);
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 4);
    // The manual is part of the skipped work too, not only the image.
    EXPECT_FALSE(contains(log, "  Copy manual single Manual.cbz"));
    EXPECT_EQ(snapshot(output), first) << "the rerun changed the output";
    EXPECT_EQ(gamelistEntries(), entries);

    // The order differs from the first run and later comes second, so skipping must go by the game
    // and not by its place in the list.
    log = run({"single", "later", "sides", "launch", "compiled"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 4);
    const auto third = snapshot(output);
    // Each file of the first run has to be there unchanged; the gamelist is exempt since later
    // adds an entry to it.
    for (const auto& [path, file] : first)
        if (path != "gamelist.xml") {
            EXPECT_EQ(third.at(path), file) << path;
        }
    EXPECT_EQ(readFile(output / "later.t64"), "later");
}

// A game of which a file is missing from the output, or whose playlist is gone, is copied again.
TEST_F(C64ConverterTest, AnIncompleteGameIsCopiedAgain) {
    addGame("sides", {{"Side A.d64", "a"}, {"Side B.d64", "b"}});
    run({"sides"});
    // Both images stay in place, so their presence alone must not pass for a finished game.
    fs::remove(output / "sides.m3u");
    const auto log = run({"sides"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_FALSE(contains(log, "  already converted in output folder (--force converts it again)"));
    EXPECT_EQ(readFile(output / "sides.m3u"), "sides (Side A).d64\nsides (Side B).d64\n");
}

// Command files and playlists name images the way the C64 Dreams launcher finds them: whatever
// the letter case of the names on disk.
struct CaseCase {
    std::string description;
    std::map<std::string, std::string> files; // in the game folder "mygame"
    std::map<std::string, std::string> output; // files expected below the output folder, with their content
};
std::ostream& operator<<(std::ostream& os, const CaseCase& c) { return os << c.description; }

class C64NameCase : public C64ConverterTest, public ::testing::WithParamInterface<CaseCase> {};

TEST_P(C64NameCase, ImagesAreFoundWhateverTheirCase) {
    writeFile(gamesDir / "!Compilations" / "Pack" / "Pick.crt", "image pick");
    addGame("mygame", GetParam().files);
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // GetParam().output is the map of the case, while the plain output is the fixture's folder
    // that its paths are joined to.
    for (const auto& [path, content] : GetParam().output) EXPECT_EQ(readFile(output / path), content) << path;
    // The files alone would not prove the match: a command naming an unknown image still passes
    // its parameter on and only logs an ERROR line, as Other.d64:-warp does in the output table.
    for (const std::string& line : log) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, C64NameCase,
    ::testing::Values(
        CaseCase{"PlaylistLines",
                 {{"disk1.d64", "one"}, {"Disk2.D64", "two"}, {"list.m3u", "DISK1.D64:x\ndisk2.d64\n"}},
                 {{"mygame (disk1).d64", "one"}, {"mygame (Disk2).D64", "two"},
                  {"mygame.m3u", "mygame (disk1).d64:x\nmygame (Disk2).D64\n"}}},
        CaseCase{"LaunchParameterLine",
                 {{"Game.d64", "game"}, {"launch.cmd", "GAME.D64:-autostart\n"}},
                 {{"mygame.d64", "game"}, {"mygame.m3u", "mygame.d64:-autostart\n"}}},
        CaseCase{"CompilationLine",
                 {{"MYGAME.CMD", "..\\!COMPILATIONS\\pack\\pick.CRT\n"}},
                 {{"mygame.crt", "image pick"}}},
        CaseCase{"Manual", {{"Game.d64", "game"}, {"MyGame MANUAL.cbz", "manual"}},
                 {{"mygame.d64", "game"}, {"manuals/mygame Manual.cbz", "manual"}}}),
    [](const ::testing::TestParamInfo<CaseCase>& info) { return info.param.description; });

TEST_F(C64ConverterTest, ManualGenreFolderAndTheHeroKey) {
    genreSubFolders = true;
    // addGame() does not fit here: it would add the record under the folder's name, and the two
    // differ.
    fs::create_directories(gamesDir / "H.E.R.O");
    writeFile(gamesDir / "H.E.R.O" / "HERO.crt", "image hero");
    writeFile(gamesDir / "H.E.R.O" / "H.E.R.O Manual.cbz", "manual");
    // The record's key ends with a dot that the folder and the requested key lack, so the
    // converter has to bring the two together. The gamelist still shows the name with the dot.
    addRecord("H.E.R.O.", "H.E.R.O.", "Platform");
    const auto log = run({"H.E.R.O"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // The key has dots of its own, so the extension must be appended. Replacing one would take .O
    // for the extension and give H.E.R.crt.
    EXPECT_EQ(readFile(output / "Platform" / "H.E.R.O.crt"), "image hero");
    EXPECT_EQ(readFile(output / "manuals" / "H.E.R.O Manual.cbz"), "manual");
    EXPECT_TRUE(contains(log, "  Copy manual H.E.R.O Manual.cbz"));
    // The gamelist is parsed here because the genre and the manual do not show in the strings of
    // gamelistEntries().
    pugi::xml_document gamelist;
    ASSERT_TRUE(gamelist.load_file((output / "gamelist.xml").c_str()));
    // pugixml returns an empty node for a missing child, and child_value() of that is an empty
    // string, so a missing entry fails the checks below without a crash.
    const pugi::xml_node entry = gamelist.child("gameList").child("game");
    EXPECT_STREQ(entry.child_value("path"), "./Platform/H.E.R.O.crt");
    EXPECT_STREQ(entry.child_value("name"), "H.E.R.O.");
    EXPECT_STREQ(entry.child_value("genre"), "Platform");
    EXPECT_STREQ(entry.child_value("manual"), "./manuals/H.E.R.O Manual.cbz");
}

TEST_F(C64ConverterTest, CommandFileProblemsAreLoggedAndTheFirstChoiceUsed) {
    // The first command file by name wins, and in it the first line: a.cmd comes before b.cmd, so
    // -first is used while -second and -other are not. Both choices are logged as errors, yet the
    // game itself does not fail.
    addGame("mygame", {{"Game.d64", "image"},
                       {"a.cmd", "Game.d64:-first\n\nGame.d64:-second\n"},
                       {"b.cmd", "Game.d64:-other\n"}});
    const auto log = run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contains(log, "  <ERROR> more than one cmd found"));
    EXPECT_TRUE(contains(log, "  <ERROR> more than one line found in cmd"));
    EXPECT_EQ(readFile(output / "mygame.m3u"), "mygame.d64:-first\n");
}

struct FailureCase {
    std::string description;
    std::map<std::string, std::string> files; // in the game folder "mygame"; none: no folder at all
    std::string reason;                       // part of the error report
};
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.description; }

class C64Failures : public C64ConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(C64Failures, FailTheGameWithTheReasonAndGoOn) {
    const FailureCase& c = GetParam();
    writeFile(tmp / "secret.d64", "secret");
    writeFile(collection / "outside.crt", "outside the games folder, inside the collection");
    if (c.files.empty())
        addRecord("mygame");
    else
        addGame("mygame", c.files);
    // Requested after mygame, so its image in the output shows that the run went on past the
    // failure.
    addGame("other", {{"Other.d64", "image other"}});
    run({"mygame", "other"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "mygame");
    // Only a part is searched for because the messages contain full paths, which depend on where
    // the test's folders lie.
    EXPECT_NE(errors[0].second.find(c.reason), std::string::npos) << errors[0].second;
    EXPECT_NE(errorLog().find("Found error when processing mygame :"), std::string::npos);
    EXPECT_EQ(readFile(output / "other.d64"), "image other");
    EXPECT_EQ(result.outcome, zub::RunResult::Outcome::Finished);
    for (const std::string& path : zubtest::listTree(output)) EXPECT_EQ(path.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, C64Failures,
    ::testing::Values(
        FailureCase{"MissingGameFolder", {}, "/C64 Dreams/Games/mygame does not exist"},
        FailureCase{"PlaylistNamesAMissingImage",
                    {{"a.d64", "image"}, {"list.m3u", "a.d64\nb.d64\n"}},
                    "/mygame/b.d64 does not exist"},
        FailureCase{"PlaylistLeavesTheGameFolder",
                    {{"a.d64", "image"}, {"list.m3u", "a.d64\n..\\..\\..\\..\\secret.d64\n"}},
                    "lies outside"},
        FailureCase{"CompilationLeavesTheCollection",
                    {{"mygame.cmd", "..\\..\\..\\..\\secret.d64\n"}},
                    "lies outside the collection"},
        FailureCase{"CompilationWithAnAbsolutePath", {{"mygame.cmd", "/etc/hostname\n"}}, "lies outside"},
        FailureCase{"EmptyCommandFile", {{"Game.d64", "image"}, {"mygame.cmd", "\"\"\r\n  \r\n"}}, "holds no line"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.description; });

TEST_F(C64ConverterTest, CompilationMayNameAFileElsewhereInTheCollection) {
    writeFile(collection / "Extras" / "Bonus.tcrt", "image bonus");
    // The steps lead from mygame over Games and C64 Dreams to the collection, then down to Extras.
    // The limit for a command file is therefore the collection and not the games folder.
    addGame("mygame", {{"mygame.cmd", "..\\..\\..\\Extras\\Bonus.tcrt\n"}});
    run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readFile(output / "mygame.tcrt"), "image bonus");
}

// Symbolic links in the collection are followed only as long as they lead to something inside it.
struct LinkCase {
    std::string description;
    // Makes the game "mygame" (its record is added by the test) around the files "secret.*" of the
    // temporary folder and the game "other" of the collection.
    std::function<void(const fs::path& tmp, const fs::path& collection, const fs::path& gamesDir)> setUp;
    std::string failure;                  // part of the game's error report; empty when it succeeds
    std::vector<std::string> outputFiles; // below the output folder, without the gamelist and the failure reports
    std::string logged;                   // part of a warning that must be logged; may be empty
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.description; }

class C64Links : public C64ConverterTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(C64Links, AreFollowedOnlyInsideTheCollection) {
    const LinkCase& c = GetParam();
    writeFile(tmp / "secret.d64", "secret");
    writeFile(tmp / "secret.cbz", "secret");
    // If this command file were followed, the playlist would hold mygame.d64:secret, so the search
    // for the word below finds a parameter from outside as well as an image.
    writeFile(tmp / "secret.cmd", "Game.d64:secret\n");
    writeFile(tmp / "outside" / "Game.d64", "secret");
    // This game is not requested. Its files only serve as link targets inside the collection, so
    // nothing may appear in the output under its own name.
    addGame("other", {{"Other.d64", "image other"}, {"other Manual.cbz", "manual other"}});
    // The case makes the game folder itself, since mygame may have to be a link; that is why only
    // the record is added afterwards.
    c.setUp(tmp, collection, gamesDir);
    addRecord("mygame");
    const auto log = run({"mygame"});
    if (c.failure.empty()) {
        EXPECT_TRUE(errors.empty()) << errors.front().second;
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].second.find(c.failure), std::string::npos) << errors[0].second;
    }
    std::vector<std::string> written;
    for (const std::string& path : zubtest::listTree(output))
        if (path != "gamelist.xml" && path != "error_log.txt" && path != "failed-games.txt") written.push_back(path);
    EXPECT_EQ(written, c.outputFiles);
    for (const std::string& path : written) {
        if (!path.ends_with("/")) {
            EXPECT_EQ(readFile(output / path).find("secret"), std::string::npos) << path;
        }
    }
    if (!c.logged.empty()) {
        // The prefix and the text must stand in the same line, so a warning about something else
        // does not count.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.starts_with("  <WARNING> ") && line.find(c.logged) != std::string::npos;
        })) << c.logged;
    }
}

// What a link leading out of the collection costs depends on its role. An image, a manual or a
// command file found in the game folder is left out with a warning, and the game goes on without
// it. The game folder itself, or an image that the playlist names, fails the game. Links that stay
// inside the collection work like the file or folder they lead to, even when that belongs to
// another game.
INSTANTIATE_TEST_SUITE_P(
    Cases, C64Links,
    ::testing::Values(
        LinkCase{"ImageLeadingOut",
                 [](const fs::path& tmp, const fs::path&, const fs::path& games) {
                     fs::create_directories(games / "mygame");
                     // This is the folder's only image, so none is left to copy; the game still
                     // ends without an error, as GAME.CRT does in the output table.
                     fs::create_symlink(tmp / "secret.d64", games / "mygame" / "Game.d64");
                 },
                 "",
                 {"downloaded_images/", "manuals/"},
                 "Game.d64 is left out: it resolves to"},
        LinkCase{"ManualLeadingOut",
                 [](const fs::path& tmp, const fs::path&, const fs::path& games) {
                     writeFile(games / "mygame" / "Game.d64", "image game");
                     fs::create_symlink(tmp / "secret.cbz", games / "mygame" / "mygame Manual.cbz");
                 },
                 "",
                 {"downloaded_images/", "manuals/", "mygame.d64"},
                 "mygame Manual.cbz is left out: it resolves to"},
        LinkCase{"CommandFileLeadingOut",
                 [](const fs::path& tmp, const fs::path&, const fs::path& games) {
                     writeFile(games / "mygame" / "Game.d64", "image game");
                     // Without the command file there is no launch parameter, so the image is
                     // copied alone and no playlist is written.
                     fs::create_symlink(tmp / "secret.cmd", games / "mygame" / "launch.cmd");
                 },
                 "",
                 {"downloaded_images/", "manuals/", "mygame.d64"},
                 "launch.cmd is left out"},
        LinkCase{"GameFolderLeadingOut",
                 [](const fs::path& tmp, const fs::path&, const fs::path& games) {
                     fs::create_directory_symlink(tmp / "outside", games / "mygame");
                 },
                 "is not followed: it resolves to",
                 {"downloaded_images/", "manuals/"},
                 ""},
        LinkCase{"PlaylistImageLeadingOut",
                 [](const fs::path& tmp, const fs::path&, const fs::path& games) {
                     writeFile(games / "mygame" / "a.d64", "image a");
                     writeFile(games / "mygame" / "list.m3u", "a.d64\nb.d64\n");
                     // a.d64 comes first in the playlist and is copied before b.d64 fails the
                     // game, which is why mygame (a).d64 is still expected in the output.
                     fs::create_symlink(tmp / "secret.d64", games / "mygame" / "b.d64");
                 },
                 "b.d64 is not followed: it resolves to",
                 {"downloaded_images/", "manuals/", "mygame (a).d64"},
                 ""},
        LinkCase{"ImageOfAnotherGame",
                 [](const fs::path&, const fs::path&, const fs::path& games) {
                     fs::create_directories(games / "mygame");
                     // The copy is named after the game the link lies in: Other.d64 arrives as
                     // mygame.d64.
                     fs::create_symlink(games / "other" / "Other.d64", games / "mygame" / "Game.d64");
                 },
                 "",
                 {"downloaded_images/", "manuals/", "mygame.d64"},
                 ""},
        LinkCase{"PlaylistImageOfAnotherGame",
                 [](const fs::path&, const fs::path&, const fs::path& games) {
                     writeFile(games / "mygame" / "a.d64", "image a");
                     writeFile(games / "mygame" / "list.m3u", "a.d64\nb.d64:x\n");
                     // A relative target is resolved from the folder of the link, so
                     // ../other/Other.d64 leads from mygame to its neighbour. The name in brackets
                     // is the link's, giving mygame (b).d64.
                     fs::create_symlink(fs::path("..") / "other" / "Other.d64", games / "mygame" / "b.d64");
                 },
                 "",
                 {"downloaded_images/", "manuals/", "mygame (a).d64", "mygame (b).d64", "mygame.m3u"},
                 ""},
        LinkCase{"GameFolderAndManualElsewhereInTheCollection",
                 [](const fs::path&, const fs::path& collection, const fs::path& games) {
                     writeFile(collection / "Shelf" / "mygame" / "Game.d64", "image game");
                     // create_symlink() takes the target first and the new link second. The manual
                     // is reached over two links, the game folder's and its own, and both stay
                     // inside the collection.
                     fs::create_symlink(games / "other" / "other Manual.cbz",
                                        collection / "Shelf" / "mygame" / "mygame Manual.cbz");
                     fs::create_directory_symlink(collection / "Shelf" / "mygame", games / "mygame");
                 },
                 "",
                 {"downloaded_images/", "manuals/", "manuals/mygame Manual.cbz", "mygame.d64"},
                 ""}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.description; });

TEST_F(C64ConverterTest, NoKeyboardTableAndNoPostConversion) {
    addGame("mygame", {{"Game.d64", "image"}});
    const auto log = run({"mygame"}, Target::mister);
    EXPECT_FALSE(contains(log, "Loading keyb2joypad configurations"));
    EXPECT_FALSE(contains(log, "\n<--------- Post-conversion --------->"));
    EXPECT_EQ(log[0], "Loading metadatas...");
    EXPECT_EQ(log[2], "");
    // The run ends with its launch-path check, which finds the gamelist's image in place, and
    // with what to do with the output on a target that lists no C64 games from a gamelist.
    ASSERT_GE(log.size(), 6u);
    // Adjacent literals form one string, so the list holds six lines, as many as are taken from
    // the end of the log. A further closing line in the converter means changing the list and both
    // sixes.
    EXPECT_EQ(std::vector<std::string>(log.end() - 6, log.end()),
              (std::vector<std::string>{"\n<--------- Finished Process --------->",
                                        "\n<--------- Launch paths check --------->",
                                        "All launch paths of 1 games present",
                                        "Result: 1 game converted, 0 skipped as already converted, 0 failed. "
                                        "Output folder: " + output.string(),
                                        "Copying to your device (MiSTer):",
                                        "  MiSTer lists no Commodore 64 games from a gamelist: copy the games' files "
                                        "from " + output.string() + " to the folder its Commodore 64 emulator loads "
                                        "games from (gamelist.xml, downloaded_images and manuals are not read there)."}));
    // A MiSTer run keeps the same files as any other target.
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "gamelist.xml", "manuals/", "mygame.d64"}));
}

} // namespace
