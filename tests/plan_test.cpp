/*
 * Checks the estimate made before a conversion: where each game's archive stands, what the game
 * turns into, how much space it takes and whether the disk has room. The fixtures write a tiny
 * collection to a temporary folder, a request names the games and the target, and planConversion
 * returns figures per game and in total, which describePlan turns into text. Free space comes in
 * through a function, so a test can choose it to the byte. The last group runs a real conversion
 * between two plans to see that the second one recognises the finished game.
 */
#include "converters/plan.h"

#include "collections/collection.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "base/logger.h"
#include "base/ziparchive.h"

#include "collectiontest.h"
#include "testsupport.h"

#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

std::string bytes(size_t count, char fill) { return std::string(count, fill); }

// A DOS collection made by the test: each game's launch batch names its archive.
class PlanTest : public zubtest::TempDirTest {
protected:
    // The output folder exists but starts empty, so no game counts as converted until a test puts
    // its folder there. gamesDir has to be set before addGame is called, as the archives are
    // written to it.
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        output = tmp / "output";
        gamesDir = getCollectionGamesDir(collection, ZUBDOS);
        fs::create_directories(getCollectionGamesConfDir(collection, ZUBDOS));
        fs::create_directories(collection / "xml" / "all");
        fs::create_directories(output);
        fs::create_directories(tmp / "program" / "data");
    }

    // The short name becomes the game's configuration folder, the title names both the launch
    // batch and the archive. With no entries no archive is written, which is how a test gets a
    // missing one. The metadata is written from the whole record list at each call, so games added
    // earlier stay in it.
    void addGame(const std::string& shortName, const std::string& title, const zubtest::ZipEntries& entries) {
        writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / shortName / (title + ".bat"), "@echo off\r\n");
        if (!entries.empty()) writeZip(gamesDir / (title + ".zip"), entries);
        records.emplace_back(shortName, title);
        zubtest::writeMetadataXml(collection, records);
    }

    // An empty optional in the list is planned as a game that the collection's index does not
    // hold. The conversion settings keep their defaults, so a test that needs others changes the
    // returned request before planning.
    ConversionRequest request(std::vector<std::optional<std::string>> games, Target type = Target::batocera) {
        ConversionRequest r;
        r.games = std::move(games);
        r.scriptDir = tmp / "program";
        r.collectionVersion = ZUBDOS;
        r.collectionDir = collection;
        r.outputDir = output;
        r.target = type;
        return r;
    }

    // Reports 1 TiB free, so that space never decides the result. The cast comes before the shift
    // because 1 << 40 does not fit a 32-bit int.
    static std::optional<std::uintmax_t> plenty(const fs::path&) { return std::uintmax_t(1) << 40; }

    fs::path collection, output, gamesDir;
    std::vector<zubtest::GameRecord> records;
};

// The sizes come from the archives' directories, the update archive laid over the game archive,
// and agree with what unpacking them really gives.
TEST_F(PlanTest, SizesAgreeWithTheUnpackedArchives) {
    addGame("alpha", "Alpha Game", {{"alpha/GAME.EXE", bytes(10000, 'x')}, {"alpha/DATA.DAT", bytes(5000, 'd')},
                                    {"alpha/SUB/", ""}});
    const fs::path update = getCollectionUpdateDir(collection, ZUBDOS) / "Alpha Game.zip";
    // DATA.DAT replaces the 5000-byte file of the game archive and PATCH.TXT is new, so the total
    // is 10000 + 7000 + 100 = 17100 bytes. Adding up both archives without the replacement would
    // give 22100.
    writeZip(update, {{"alpha/DATA.DAT", bytes(7000, 'u')}, {"alpha/PATCH.TXT", bytes(100, 'p')}});

    const ConversionPlan plan = planConversion(request({"alpha"}), plenty);
    ASSERT_EQ(plan.games.size(), 1u);
    const PlannedGame& game = plan.games[0];
    // The message after << is evaluated only when the check fails, so the empty optional is not
    // dereferenced when all is well.
    EXPECT_FALSE(game.problem) << *game.problem;
    EXPECT_EQ(game.state, PlannedGame::Source::present);
    EXPECT_EQ(game.source, gamesDir / "Alpha Game.zip");
    EXPECT_EQ(game.archiveBytes, fs::file_size(gamesDir / "Alpha Game.zip") + fs::file_size(update));
    EXPECT_EQ(game.becomes, "alpha.pc/");

    const fs::path unpacked = tmp / "unpacked";
    // The game archive goes first and the update second, so that the update's DATA.DAT is the one
    // left on disk to be measured.
    extractZip(gamesDir / "Alpha Game.zip", unpacked);
    extractZip(update, unpacked);
    std::uintmax_t real = 0;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked))
        if (entry.is_regular_file()) real += entry.file_size();
    EXPECT_EQ(game.unpackedBytes, real);
    EXPECT_EQ(game.unpackedBytes, 17100u);
    // 10000 bytes take 3 blocks, 7000 take 2 and 100 take 1: 6 blocks or 24576 bytes. The empty
    // SUB folder adds nothing.
    EXPECT_EQ(game.keptBytes, 12288u + 8192u + 4096u) << "each file takes whole 4 KiB blocks";
    EXPECT_EQ(plan.neededBytes, 24576u);
    // 24576 * 1.05 is 25804.8, which rounds up to 25805.
    EXPECT_EQ(plan.neededWithMargin(), 25805u) << "5 % more, rounded up";
    EXPECT_EQ(plan.archiveBytes, game.archiveBytes);
    EXPECT_EQ(plan.unpackedBytes, 17100u);
    EXPECT_EQ(plan.present, 1);
}

// A 0-byte update archive counts as missing, as the run leaves it out: the game is planned from its
// own archive alone.
TEST_F(PlanTest, AZeroByteUpdateCountsAsMissing) {
    addGame("alpha", "Alpha Game", {{"alpha/GAME.EXE", bytes(10000, 'x')}});
    const fs::path update = getCollectionUpdateDir(collection, ZUBDOS) / "Alpha Game.zip";
    writeFile(update, "");

    const ConversionPlan plan = planConversion(request({"alpha"}), plenty);
    ASSERT_EQ(plan.games.size(), 1u);
    const PlannedGame& game = plan.games[0];
    EXPECT_FALSE(game.problem) << *game.problem;
    // An empty game archive is a failure, but an empty update must not make the game itself
    // missing or failing.
    EXPECT_EQ(game.state, PlannedGame::Source::present);
    EXPECT_EQ(game.archiveBytes, fs::file_size(gamesDir / "Alpha Game.zip"));
    EXPECT_EQ(game.unpackedBytes, 10000u);
    EXPECT_EQ(plan.present, 1);
    // Planning leaves the empty file where it was.
    EXPECT_EQ(fs::file_size(update), 0u);
}

// The cases are filled in by position, so a new field or a changed order affects each entry of the
// list below.
struct BecomesCase {
    std::string label;
    Target type;
    bool pureZip = false;
    bool longFolders = false;
    bool preExtract = false;
    std::string becomes;
};
// Lets GoogleTest show the label when it prints a parameter, in place of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const BecomesCase& c) { return os << c.label; }

// PlanTest already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class PlanBecomes : public PlanTest, public ::testing::WithParamInterface<BecomesCase> {};

TEST_P(PlanBecomes, NamesWhatTheGameBecomes) {
    const BecomesCase& c = GetParam();
    // In 4 KiB blocks 9000 bytes take 3 (12288) and 20000 take 5 (20480), so the unpacked folder
    // needs 32768 bytes. Both branches below build on that sum.
    addGame("alpha", "Alpha Game", {{"alpha/GAME.EXE", bytes(9000, 'x')}, {"alpha/CD/GAME.ISO", bytes(20000, 'i')}});
    ConversionRequest r = request({"alpha"}, c.type);
    r.useLongFolderNames = c.longFolders;
    r.conversionConf.dosboxPureZip = c.pureZip;
    r.conversionConf.preExtractGames = c.preExtract;
    const ConversionPlan plan = planConversion(r, plenty);
    ASSERT_EQ(plan.games.size(), 1u);
    EXPECT_EQ(plan.games[0].becomes, c.becomes);
    EXPECT_FALSE(plan.games[0].problem);
    // Zipped forms keep less than the folder, and need the folder while the game is made.
    if (c.pureZip || (c.type == Target::mister && !c.preExtract)) {
        EXPECT_EQ(plan.games[0].passingBytes, 12288u + 20480u);
        // The + 1 turns the strict comparison into "at most": keeping exactly as much as the
        // folder would pass too.
        EXPECT_LT(plan.games[0].keptBytes, plan.games[0].passingBytes + 1);
    } else {
        EXPECT_EQ(plan.games[0].keptBytes, 12288u + 20480u);
        EXPECT_EQ(plan.games[0].passingBytes, 0u);
    }
}

// The label becomes part of the test's name, so it has to be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Targets, PlanBecomes,
    ::testing::Values(BecomesCase{"Batocera", Target::batocera, false, false, false, "alpha.pc/"},
                      BecomesCase{"BatoceraLong", Target::batocera, false, true, false, "Alpha Game (1990).pc/"},
                      BecomesCase{"BatoceraPureZipLong", Target::batocera, true, true, false, "Alpha Game (1990).zip"},
                      BecomesCase{"RecalboxPureZip", Target::recalbox, true, false, false, "alpha.zip"},
                      BecomesCase{"Retropie", Target::retropie, false, false, false, "alpha.pc/ and Alpha Game (1990).conf"},
                      BecomesCase{"Emuelec", Target::emuelec, false, false, false, "pcdata/alpha/ and pc/alpha.pc/"},
                      BecomesCase{"Esoteric", Target::esoteric, false, false, false, "alpha.pc/"},
                      BecomesCase{"Mister", Target::mister, false, false, false, "TDL_VHD/files/ALPHA.ZIP"},
                      BecomesCase{"MisterPreExtract", Target::mister, false, false, true,
                                  "TDL_VHD/files/ALPHA.ZIP and TDL_VHD/games/ALPHA/"}),
    [](const auto& info) { return info.param.label; });

// Missing, empty and downloadable archives, an unknown game and a game already converted.
TEST_F(PlanTest, ArchiveStatesAndTheVerdict) {
    addGame("alpha", "Alpha Game", {{"alpha/GAME.EXE", bytes(100, 'x')}});
    addGame("gone", "Gone Game", {});
    addGame("empty", "Empty Game", {});
    // addGame wrote no archive for this game, so the 0-byte file made here is the only one it has.
    writeFile(gamesDir / "Empty Game.zip", "");
    addGame("done", "Done Game", {{"done/GAME.EXE", bytes(100, 'x')}});
    // The output folder alone marks the game as converted; no conversion has run here.
    fs::create_directories(output / "done.pc");

    ConversionPlan plan = planConversion(request({"alpha", "gone", "empty", "done", std::nullopt}), plenty);
    ASSERT_EQ(plan.games.size(), 5u);
    EXPECT_EQ(plan.games[1].state, PlannedGame::Source::missing);
    EXPECT_EQ(plan.games[1].problem, "the archive is missing");
    EXPECT_EQ(plan.games[2].problem, "the archive is empty (0 bytes)");
    EXPECT_TRUE(plan.games[3].alreadyConverted);
    EXPECT_EQ(plan.games[4].problem, "not in the collection's game index");
    // The archives of alpha and done are there, and the finished game still counts as present. The
    // missing three are gone, the 0-byte empty and the unknown game, and the same three fail.
    EXPECT_EQ(plan.present, 2);
    EXPECT_EQ(plan.missing, 3);
    EXPECT_EQ(plan.alreadyConverted, 1);
    EXPECT_EQ(plan.failing, 3);
    // Its 100 bytes take one 4 KiB block. The finished game adds nothing, although its archive is
    // present.
    EXPECT_EQ(plan.neededBytes, 4096u) << "only alpha is unpacked";
    const std::vector<std::string> lines = describePlan(plan);
    const std::uintmax_t zipSize = fs::file_size(gamesDir / "Alpha Game.zip");
    // Below 1024 the size is printed in plain bytes, which the expected text that follows relies
    // on.
    ASSERT_LT(zipSize, 1024u);
    EXPECT_EQ(lines[1], "  alpha: Alpha Game.zip, " + std::to_string(zipSize) +
                            " B, unpacks to 100 B, needs 4.0 KB -> alpha.pc/");
    EXPECT_EQ(lines[2], "  gone: Gone Game.zip, missing -> gone.pc/; FAILS: the archive is missing");
    EXPECT_EQ(lines[4], "  done: Done Game.zip, already converted (done.pc/), skipped");
    EXPECT_EQ(lines.back(), "Verdict: enough space; 3 game(s) will fail");

    ConversionRequest fetching = request({"gone"});
    // With downloading allowed the same absent archive is no longer a failure. Its size is unknown
    // to the plan, so the verdict says that it is left out of the estimate.
    fetching.conversionConf.downloadOnDemand = true;
    plan = planConversion(fetching, plenty);
    EXPECT_EQ(plan.games[0].state, PlannedGame::Source::downloadable);
    EXPECT_FALSE(plan.games[0].problem);
    EXPECT_EQ(describePlan(plan).back(), "Verdict: enough space; 1 archive(s) still to download are not counted");
}

// The warning comes when the free space is below the estimate and its 5 % margin, not at the
// estimate itself.
TEST_F(PlanTest, WarnsWhenTheFreeSpaceIsBelowTheEstimateWithItsMargin) {
    addGame("alpha", "Alpha Game", {{"alpha/GAME.EXE", bytes(100000, 'x')}});
    const ConversionPlan measured = planConversion(request({"alpha"}), plenty);
    const std::uint64_t needed = measured.neededBytes;
    // 100000 bytes take 25 blocks of 4 KiB, which is 102400 or 100.0 KB. The margin adds 5120,
    // giving 107520 or 105.0 KB.
    ASSERT_EQ(needed, 102400u);
    ASSERT_EQ(measured.neededWithMargin(), 107520u);

    struct Case {
        std::uintmax_t free;
        bool warns;
        std::string freeText; // as the warning shows it
    };
    // The first and third cases are one byte apart, on either side of the limit: 107519 warns and
    // 107520 does not. As 107519 / 1024 rounds to 105.0, that warning shows the same figure for
    // what is needed and what is free.
    for (const Case& c : {Case{107519, true, "105.0 KB"}, Case{needed, true, "100.0 KB"}, Case{107520, false, ""},
                          Case{1u << 30, false, ""}}) {
        // A new stream and logger for each case keep the messages of one from being counted in the
        // next.
        std::ostringstream out;
        Logger logger(out);
        checkSpaceBeforeRun(request({"alpha"}), logger, [&c](const fs::path&) { return c.free; });
        const std::vector<std::string> messages = zubtest::takeMessages(logger);
        if (c.warns) {
            ASSERT_EQ(messages.size(), 1u) << c.free;
            EXPECT_EQ(messages[0], "<WARNING> Not enough free space in " + output.string() +
                                       ": the games need about 100.0 KB (105.0 KB with a 5 % margin), only " +
                                       c.freeText + " are free. The conversion starts anyway.");
        } else {
            EXPECT_TRUE(messages.empty()) << c.free;
        }
    }
    // An unknown free space never warns.
    std::ostringstream out;
    Logger logger(out);
    checkSpaceBeforeRun(request({"alpha"}), logger, [](const fs::path&) { return std::nullopt; });
    EXPECT_TRUE(zubtest::takeMessages(logger).empty());

    const ConversionPlan short_ = planConversion(request({"alpha"}), [](const fs::path&) { return 1000u; });
    EXPECT_FALSE(short_.enoughSpace());
    // The shortfall is measured from the estimate with its margin: 107520 - 1000 = 106520 bytes,
    // or 104.0 KB. From the bare estimate it would be 99.0 KB.
    EXPECT_EQ(describePlan(short_).back(), "Verdict: NOT ENOUGH SPACE: about 104.0 KB more is needed");
}

// Values below 1024 stay whole bytes; from there on the value is divided by 1024 per unit and
// shown with one decimal, so 1536 gives 1.5 KB.
TEST(PlanFormat, BytesInBinaryUnits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {5u << 20, "5.0 MB"}, {std::uint64_t(3) << 40, "3.0 TB"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(formatBytes(value), text) << value;
}

} // namespace

// ---- the other collections: a game converted by an earlier run is counted as such ---------------

namespace {

// The collections store their games in different ways, so each case brings a function that writes
// its own two games. Only "first" gets converted; "second" is the control that must stay
// unconverted.
struct RerunPlanCase {
    std::string label;
    std::string collection;
    // Makes the games "first" and "second" of the collection below the test's folders.
    std::function<void(zubtest::CollectionTest&, const fs::path& gamesDir, const fs::path& confDir)> addGames;
    // Used twice: as the plan's answer before the run, and inside the "already converted" line
    // after it.
    std::string firstBecomes; // what the plan says "first" becomes
};
std::ostream& operator<<(std::ostream& os, const RerunPlanCase& c) { return os << c.label; }

class RerunPlan : public zubtest::CollectionTest, public ::testing::WithParamInterface<RerunPlanCase> {
protected:
    // GetParam is static and GoogleTest sets the parameter before it creates the fixture, so it
    // can be used here even though the parameter interface is constructed after CollectionTest.
    RerunPlan() : CollectionTest(GetParam().collection) {}

public:
    using CollectionTest::addRecord;
};

// Apple IIGS and ScummVM games: a launch batch naming the archive, and for ScummVM the command file.
void addStagedGame(zubtest::CollectionTest& test, const fs::path& gamesDir, const fs::path& confDir,
                   const std::string& game, const zubtest::ZipEntries& entries, const std::string& commandFile) {
    // The year in the batch's name matches the archive's name written below; the command file has
    // the bare game name, so the two batches sit side by side in one folder.
    writeFile(confDir / game / (game + " (1990).bat"), "@echo off\r\n");
    if (!commandFile.empty()) writeFile(confDir / game / (game + ".bat"), commandFile);
    writeZip(gamesDir / (game + " (1990).zip"), entries);
    // The functions of the cases receive the base type, but addRecord is made public only in
    // RerunPlan. The cast holds as long as just RerunPlan tests pass themselves in.
    static_cast<RerunPlan&>(test).addRecord(game, game + " (1990)");
}

TEST_P(RerunPlan, GamesOfAnEarlierRunAreAlreadyConverted) {
    GetParam().addGames(*this, gamesDir, confDir);
    // No function for the free space is given, and nothing in this test looks at the space
    // verdict.
    const auto before = planConversion(request({"first"}, Target::batocera), nullptr);
    ASSERT_EQ(before.games.size(), 1u);
    // Without this check a plan that called every game converted would pass for "first" after the
    // run.
    EXPECT_FALSE(before.games[0].alreadyConverted);
    EXPECT_FALSE(before.games[0].problem) << *before.games[0].problem;
    EXPECT_EQ(before.games[0].becomes, GetParam().firstBecomes);

    run({"first"});
    // A failed run has to stop the test here, or the plan below would be blamed for output that
    // was never made.
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    const auto after = planConversion(request({"first", "second"}, Target::batocera), nullptr);
    ASSERT_EQ(after.games.size(), 2u);
    EXPECT_TRUE(after.games[0].alreadyConverted);
    EXPECT_FALSE(after.games[1].alreadyConverted);
    EXPECT_EQ(after.alreadyConverted, 1);
    const auto lines = describePlan(after);
    // Position 0 means that the line starts with the game's name, so it is the right line that is
    // searched next.
    EXPECT_EQ(lines[1].find("  first: "), 0u) << lines[1];
    EXPECT_NE(lines[1].find("already converted (" + GetParam().firstBecomes + "), skipped"), std::string::npos)
        << lines[1];
    // The lines before this one are the opening line and one for each of the two games, so the
    // totals stand at index 3.
    EXPECT_NE(lines[3].find(" 1 already converted, 0 will fail"), std::string::npos) << lines[3];
}

// Ends inside an open quote on purpose: each user appends the game's folder and the closing quote.
const std::string scummvmLine = "\".\\scmvm\\scummvm.exe\" -f --path=\".\\Zub\\ZubScummVM\\";

INSTANTIATE_TEST_SUITE_P(
    Collections, RerunPlan,
    ::testing::Values(
        RerunPlanCase{"C64Dreams", C64DREAMS,
                      [](zubtest::CollectionTest& test, const fs::path& gamesDir, const fs::path&) {
                          // These games are loose files in a folder of their own, with no archive
                          // and no launch batch. The two disk sides of "first" are expected to end
                          // up under one playlist.
                          writeFile(gamesDir / "first" / "Side A.d64", "a");
                          writeFile(gamesDir / "first" / "Side B.d64", "b");
                          writeFile(gamesDir / "second" / "Game.crt", "c");
                          static_cast<RerunPlan&>(test).addRecord("first");
                          static_cast<RerunPlan&>(test).addRecord("second");
                      },
                      "first.m3u"},
        RerunPlanCase{"AppleIIGS", ZUBAPPLEIIGS,
                      [](zubtest::CollectionTest& test, const fs::path& gamesDir, const fs::path& confDir) {
                          // The two disk images are expected as two results, each with its own
                          // name in brackets. They are listed by name, Data before Game, although
                          // the archive holds them the other way round.
                          addStagedGame(test, gamesDir, confDir, "first", {{"first/Game.po", "g"}, {"first/Data.po", "d"}},
                                        "");
                          addStagedGame(test, gamesDir, confDir, "second", {{"second/S.2mg", "s"}}, "");
                      },
                      "first(Data).po, first(Game).po"},
        RerunPlanCase{"ScummVM", ZUBSCUMMVM,
                      [](zubtest::CollectionTest& test, const fs::path& gamesDir, const fs::path& confDir) {
                          // The command file has one line per language, each pointing to its own
                          // subfolder, and each line is expected to give a folder of its own.
                          // "second" has a single line that points to the game's folder itself.
                          addStagedGame(test, gamesDir, confDir, "first",
                                        {{"first/English/D.DAT", "en"}, {"first/German/D.DAT", "de"}},
                                        scummvmLine + "first\\English\" id\r\n" + scummvmLine +
                                            "first\\German\" id\r\n");
                          addStagedGame(test, gamesDir, confDir, "second", {{"second/D.DAT", "s"}},
                                        scummvmLine + "second\" id\r\n");
                      },
                      "first (English)/, first (German)/"}),
    [](const ::testing::TestParamInfo<RerunPlanCase>& info) { return info.param.label; });

} // namespace
