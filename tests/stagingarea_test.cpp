#include "run/stagingarea.h"

#include "base/errors.h"
#include "base/logger.h"

#include "testsupport.h"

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
