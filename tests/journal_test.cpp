#include "shell/journal.h"

#include "shell/logger.h"

#include "testsupport.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

class JournalTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        output = tmp / "output";
        fs::create_directories(output);
    }
    std::ostringstream out;
    Logger logger{out};
    fs::path output;
};

TEST_F(JournalTest, ARunKilledMidStepLeavesWhatTheNextRunRemoves) {
    writeFile(output / "done.pc" / "GAME.EXE", "an earlier game");
    {
        Journal journal(output, ".journal");
        journal.begin("game", {output / "game.pc", output / "done.pc"});
        EXPECT_EQ(journal.paths(), std::vector<fs::path>{output / "game.pc"}) << "what exists is not the step's";
        writeFile(output / "game.pc" / "GAME.EXE", "half");
        journal.add(output / "game.zip");
        writeFile(output / "game.zip.Ab12Cd", "the zip library's temporary file");
        writeFile(output / "game.zip.keep", "a name of another shape");
        writeFile(output / "..hidden", "");
        // The process dies here: the journal stays on disk.
    }
    ASSERT_TRUE(fs::exists(output / ".journal"));
    Journal next(output, ".journal");
    EXPECT_EQ(next.recover(logger), "game");
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"..hidden", "done.pc/", "done.pc/GAME.EXE", "game.zip.keep"}));
    EXPECT_EQ(next.recover(logger), "") << "nothing is left to recover";
}

TEST_F(JournalTest, AJournalNamingPathsOutsideTheOutputRemovesNothingThere) {
    writeFile(tmp / "precious.txt", "keep");
    writeFile(output / ".journal", "game\n" + (tmp / "precious.txt").string() + "\n" + (output / "..").string() +
                                       "\n" + (output / "x" / ".." / ".." / "precious.txt").string() + "\n");
    Journal journal(output, ".journal");
    journal.recover(logger);
    EXPECT_EQ(zubtest::readFile(tmp / "precious.txt"), "keep");
    EXPECT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output / ".journal"));
}

TEST_F(JournalTest, ACompleteStepLeavesNoJournal) {
    Journal journal(output, ".journal");
    journal.begin("game", {output / "game.pc"});
    fs::create_directories(output / "game.pc");
    journal.end();
    EXPECT_FALSE(fs::exists(output / ".journal"));
    EXPECT_TRUE(fs::exists(output / "game.pc"));
    EXPECT_EQ(Journal(output, ".journal").recover(logger), "");
}

} // namespace
