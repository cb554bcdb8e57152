#include "run/stagingarea.h"

#include "base/errors.h"
#include "base/logger.h"

#include "testsupport.h"

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

class StagingAreaTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        output = tmp / "output";
        fs::create_directories(output);
    }
    // A game written into its staging folder: its game folder, and a picture beside the others.
    fs::path stageGame(StagingArea& staging, const std::string& game, const std::string& genre) {
        const fs::path root = staging.open();
        writeFile(root / genre / (game + ".pc") / "GAME.EXE", "the game " + game);
        writeFile(root / genre / (game + ".pc") / "dosbox.cfg", "[autoexec]\r\n");
        writeFile(root / "downloaded_images" / (game + ".jpg"), "cover of " + game);
        return root;
    }
    std::ostringstream out;
    Logger logger{out};
    fs::path output;
};

TEST_F(StagingAreaTest, APlacedBatchMergesIntoTheOutputFolderAndLeavesNothingHidden) {
    writeFile(output / "downloaded_images" / "earlier.jpg", "an earlier game's cover");
    writeFile(output / "downloaded_images" / "one.jpg", "an older cover of one");
    StagingArea staging(output);
    for (const char* game : {"one", "two"}) staging.complete(stageGame(staging, game, "Action"));
    staging.complete(stageGame(staging, "three", "Puzzle"));
    EXPECT_EQ(staging.waiting(), 3u);
    EXPECT_FALSE(fs::exists(output / "Action")) << "nothing is in place before the batch is";

    staging.finish();
    EXPECT_EQ(staging.waiting(), 0u);
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"Action/", "Action/one.pc/", "Action/one.pc/GAME.EXE", "Action/one.pc/dosbox.cfg",
                                        "Action/two.pc/", "Action/two.pc/GAME.EXE", "Action/two.pc/dosbox.cfg",
                                        "Puzzle/", "Puzzle/three.pc/", "Puzzle/three.pc/GAME.EXE",
                                        "Puzzle/three.pc/dosbox.cfg", "downloaded_images/",
                                        "downloaded_images/earlier.jpg", "downloaded_images/one.jpg",
                                        "downloaded_images/three.jpg", "downloaded_images/two.jpg"}));
    EXPECT_EQ(zubtest::readFile(output / "downloaded_images" / "one.jpg"), "cover of one") << "replaced";
    EXPECT_EQ(zubtest::readFile(output / "downloaded_images" / "earlier.jpg"), "an earlier game's cover");
    EXPECT_EQ(zubtest::readFile(output / "Action" / "two.pc" / "GAME.EXE"), "the game two");
}

// A batch goes into place while the next one fills: the next one's games merge into the folders the
// batch before makes, and nothing of a batch is in place before the call after it.
TEST_F(StagingAreaTest, BatchesFollowingEachOtherMergeIntoTheSameFolders) {
    StagingArea staging(output);
    staging.complete(stageGame(staging, "one", "Action"));
    staging.place();
    EXPECT_EQ(staging.waiting(), 1u) << "still being flushed";
    staging.complete(stageGame(staging, "two", "Action"));
    staging.place();
    EXPECT_TRUE(fs::exists(output / "Action" / "one.pc" / "GAME.EXE")) << "the first batch is in place";
    EXPECT_FALSE(fs::exists(output / "Action" / "two.pc")) << "the second one is being flushed";
    staging.complete(stageGame(staging, "three", "Action"));
    staging.finish();
    EXPECT_EQ(staging.waiting(), 0u);
    EXPECT_EQ(zubtest::listTree(output / "Action"),
              (std::vector<std::string>{"one.pc/", "one.pc/GAME.EXE", "one.pc/dosbox.cfg", "three.pc/",
                                        "three.pc/GAME.EXE", "three.pc/dosbox.cfg", "two.pc/", "two.pc/GAME.EXE",
                                        "two.pc/dosbox.cfg"}));
    EXPECT_FALSE(fs::exists(output / StagingArea::folderName));
    EXPECT_FALSE(fs::exists(output / ".zubconverter-placing"));
}

// Games whose folders lie two levels deep ("pcdata/<genre>/<game>", as Emuelec's with genre
// folders) into an output folder that has neither level yet: the first game's move makes both, and
// the next games of the same genre go into the folder inside it, in the same batch or in the batch
// after it (placed while they are planned).
class NestedFolders : public StagingAreaTest, public ::testing::WithParamInterface<std::vector<size_t>> {};

TEST_P(NestedFolders, LaterGamesGoIntoTheFoldersTheFirstMakes) {
    StagingArea staging(output);
    const std::vector<std::pair<std::string, std::string>> games = {
        {"one", "Action"}, {"two", "Action"}, {"three", "Puzzle"}, {"four", "Action"}, {"five", "Puzzle"}};
    const std::vector<size_t>& placeAfter = GetParam(); // the games after which a batch is placed
    for (size_t i = 0; i < games.size(); ++i) {
        staging.complete(stageGame(staging, games[i].first, "pcdata/" + games[i].second));
        if (std::find(placeAfter.begin(), placeAfter.end(), i) != placeAfter.end()) staging.place();
    }
    staging.finish();
    std::vector<std::string> expected = {"downloaded_images/", "pcdata/", "pcdata/Action/", "pcdata/Puzzle/"};
    for (const auto& [game, genre] : games) {
        expected.push_back("downloaded_images/" + game + ".jpg");
        for (const char* file : {"/", "/GAME.EXE", "/dosbox.cfg"})
            expected.push_back("pcdata/" + genre + "/" + game + ".pc" + file);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zubtest::listTree(output), expected);
    EXPECT_EQ(zubtest::readFile(output / "pcdata" / "Action" / "four.pc" / "GAME.EXE"), "the game four");
}

INSTANTIATE_TEST_SUITE_P(Batches, NestedFolders,
                         ::testing::Values(std::vector<size_t>{}, std::vector<size_t>{0}, std::vector<size_t>{0, 1},
                                           std::vector<size_t>{1, 3}));

TEST_F(StagingAreaTest, AGameWithSomethingInItsWayIsRefusedAndTheBatchGoesOn) {
    writeFile(output / "Action", "a file where the game needs a folder");
    StagingArea staging(output);
    staging.complete(stageGame(staging, "one", "Puzzle"));
    const fs::path blocked = stageGame(staging, "two", "Action");
    try {
        staging.complete(blocked);
        FAIL() << "a file in the way was not noticed";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find((output / "Action").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(staging.waiting(), 1u);
    staging.discard(blocked);
    staging.finish();
    EXPECT_TRUE(fs::is_regular_file(output / "Action"));
    EXPECT_TRUE(fs::exists(output / "Puzzle" / "one.pc" / "GAME.EXE"));
    EXPECT_FALSE(fs::exists(output / "downloaded_images" / "two.jpg")) << "nothing of the refused game is placed";
    EXPECT_FALSE(fs::exists(output / StagingArea::folderName));
}

// A run killed before its batch was placed: the next run removes the staged games whole.
TEST_F(StagingAreaTest, GamesLeftStagedByAKilledRunAreRemoved) {
    writeFile(output / "downloaded_images" / "earlier.jpg", "an earlier game's cover");
    {
        StagingArea staging(output);
        staging.complete(stageGame(staging, "one", "Action"));
        stageGame(staging, "two", "Action"); // the game in progress
        // The process dies here.
    }
    StagingArea next(output);
    next.recover(logger);
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"downloaded_images/", "downloaded_images/earlier.jpg"}));
    EXPECT_NE(out.str().find("2 game(s) it had converted were in place"), std::string::npos) << out.str();
    next.recover(logger);
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"downloaded_images/", "downloaded_images/earlier.jpg"}));
}

// A batch cut short while it was being placed: what it had placed goes too, what was there stays.
TEST_F(StagingAreaTest, ABatchCutShortWhilePlacedIsTakenBackByTheNextRun) {
    writeFile(output / "downloaded_images" / "earlier.jpg", "an earlier game's cover");
    {
        StagingArea staging(output);
        staging.complete(stageGame(staging, "one", "Action"));
        staging.complete(stageGame(staging, "two", "Puzzle"));
        // Something takes the second game's place after it was planned: its move fails half-way
        // through the batch, as a disk that fails or a kill would leave it.
        fs::create_directories(output / "Puzzle");
        writeFile(output / "Puzzle" / "two.pc", "in the way");
        EXPECT_THROW(staging.finish(), ConversionError);
        EXPECT_TRUE(fs::exists(output / "Action" / "one.pc" / "GAME.EXE")) << "the first game was placed";
        EXPECT_TRUE(fs::exists(output / ".zubconverter-placing"));
    }
    StagingArea next(output);
    next.recover(logger);
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"Puzzle/", "Puzzle/two.pc", "downloaded_images/", "downloaded_images/earlier.jpg"}))
        << "the batch's paths are gone, and only those";
}

TEST_F(StagingAreaTest, ALinkInPlaceOfTheHiddenFolderIsRemovedNotFollowed) {
    writeFile(tmp / "elsewhere" / "keep.txt", "not the run's");
    fs::create_directory_symlink(tmp / "elsewhere", output / StagingArea::folderName);
    StagingArea staging(output);
    staging.recover(logger);
    EXPECT_FALSE(fs::exists(fs::symlink_status(output / StagingArea::folderName)));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere" / "keep.txt"));
}

TEST_F(StagingAreaTest, ABatchIsDueAtItsSizeAndNotBefore) {
    StagingArea staging(output);
    EXPECT_FALSE(staging.due()) << "an empty batch";
    for (std::size_t i = 0; i < StagingArea::batchGames; ++i) {
        EXPECT_FALSE(staging.due()) << i;
        const fs::path root = staging.open();
        writeFile(root / ("game" + std::to_string(i) + ".pc") / "GAME.EXE", "x");
        staging.complete(root);
    }
    EXPECT_TRUE(staging.due());
    staging.finish();
    EXPECT_FALSE(staging.due());
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(StagingArea::batchGames));
}

TEST_F(StagingAreaTest, PlacedPathsAreTheOutputPathsOfStagedOnes) {
    StagingArea staging(output);
    const fs::path root = staging.open();
    EXPECT_EQ(staging.placedPath(root, root / "Action" / "one.pc"), output / "Action" / "one.pc");
}

} // namespace
