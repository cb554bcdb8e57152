/*
 * Tests a journal that lists the paths a step is about to create or remove, so that the next run
 * can clean up after one that was killed. A kill is played by letting a Journal go out of scope
 * without end(), which leaves its file in the output folder. A second Journal on the same folder
 * and file name then calls recover(), which removes what was listed, deletes the journal and
 * answers the step's name. Other tests hand recover() journals written by hand, whose paths must
 * not be followed.
 */
#include "base/journal.h"

#include "base/errors.h"
#include "base/logger.h"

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
        // The output lies one level below the temporary folder, so a test can also place files
        // outside the output and check that recovery leaves them alone.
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
        // begin() drops paths that are already there: done.pc exists, so of the two paths given
        // just game.pc is listed, and the earlier game survives recovery.
        journal.begin("game", {output / "game.pc", output / "done.pc"});
        EXPECT_EQ(journal.paths(), std::vector<fs::path>{output / "game.pc"}) << "what exists is not the step's";
        writeFile(output / "game.pc" / "GAME.EXE", "half");
        // The path is added before the file is written; the other way round, a kill between the
        // two would leave a file that no journal names.
        journal.add(output / "game.zip");
        writeFile(output / "game.zip", "half an archive");
        // This name begins with a listed one, so a removal that matched by prefix would take it
        // too.
        writeFile(output / "game.zip.keep", "a name of another shape");
        writeFile(output / "..hidden", "");
        // The process dies here: the journal stays on disk.
    }
    // Names the user gave beside the listed ones, of any shape, are not the step's.
    writeFile(output / "game.pc.backup" / "SAVE.DAT", "the user's copy of a save");
    writeFile(output / "game.zip.Ab12Cd", "a name like a temporary file's");
    ASSERT_TRUE(fs::exists(output / ".journal"));
    Journal next(output, ".journal");
    EXPECT_EQ(next.recover(logger), "game");
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"..hidden", "done.pc/", "done.pc/GAME.EXE", "game.pc.backup/",
                                        "game.pc.backup/SAVE.DAT", "game.zip.Ab12Cd", "game.zip.keep"}));
    // Each removal is named.
    for (const char* removed : {"game.pc", "game.zip"})
        EXPECT_NE(out.str().find("removed " + (output / removed).string() + ", left incomplete"), std::string::npos)
            << out.str();
    EXPECT_EQ(next.recover(logger), "") << "nothing is left to recover";
}

// A folder the step made to fill goes once what the step put into it is gone, and only then.
TEST_F(JournalTest, AFolderTheStepMadeKeepsWhatOthersPutThere) {
    {
        Journal journal(output, ".journal");
        journal.begin("the run", {});
        // The folders are listed ahead of what goes into them. Since cd is gone in the end,
        // recovery must look at a whenEmpty folder after removing the entries inside it; games
        // still holds mine.zip by then and stays.
        journal.add({{output / "games", Journal::Removal::whenEmpty}, {output / "games" / "a.zip", Journal::Removal::whole}});
        journal.add({{output / "cd", Journal::Removal::whenEmpty}, {output / "cd" / "game", Journal::Removal::whole}});
        writeFile(output / "games" / "a.zip", "the run's");
        writeFile(output / "cd" / "game" / "GAME.CUE", "the run's");
        // The process dies here; then the user puts a file of their own into one of the folders.
    }
    writeFile(output / "games" / "mine.zip", "the user's");
    Journal next(output, ".journal");
    EXPECT_EQ(next.recover(logger), "the run");
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"games/", "games/mine.zip"}));
    EXPECT_NE(out.str().find((output / "games").string() + " was made by the stopped run, but holds what it did not "
                             "put there: left in place with that"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("removed " + (output / "cd").string() + ", left empty"), std::string::npos) << out.str();
}

TEST_F(JournalTest, AJournalThatIsALinkIsNotReadThrough) {
    // The link's target is a well-formed journal naming the existing folder keep, so reading
    // through the link would cost the user that folder. The last line would show up in the output
    // if the text were quoted in a message.
    writeFile(tmp / "secret.txt", "zubconverter journal 2\nstep game\npath keep\nsecret words\n");
    writeFile(output / "keep" / "mine.txt", "keep");
    fs::create_symlink(tmp / "secret.txt", output / ".journal");
    Journal journal(output, ".journal");
    journal.recover(logger);
    EXPECT_EQ(zubtest::readFile(output / "keep" / "mine.txt"), "keep");
    EXPECT_EQ(out.str().find("secret words"), std::string::npos) << out.str();
    EXPECT_EQ(zubtest::readFile(tmp / "secret.txt"), "zubconverter journal 2\nstep game\npath keep\nsecret words\n");
    // symlink_status looks at the link itself. Plain exists() on the path would follow it to
    // secret.txt, which is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(output / ".journal")));
}

// A removal listed before it starts: a run killed half-way leaves the rest for the next run to remove.
TEST_F(JournalTest, ARemovalCutShortIsFinishedByTheNextRun) {
    writeFile(output / "old.pc" / "GAME.EXE", "an earlier conversion");
    writeFile(output / "old.conf", "its configuration");
    writeFile(output / "other.pc" / "GAME.EXE", "another game");
    {
        Journal journal(output, ".journal");
        journal.beginRemoving("removing old", {output / "old.pc", output / "old.conf"});
        EXPECT_EQ(journal.paths(), (std::vector<fs::path>{output / "old.pc", output / "old.conf"}))
            << "existing paths are listed";
        // One of the two listed paths is gone when the next run starts, so recovery has to pass
        // over a missing path and go on.
        fs::remove(output / "old.conf");
        // The process dies here.
    }
    Journal next(output, ".journal");
    EXPECT_EQ(next.recover(logger), "removing old");
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"other.pc/", "other.pc/GAME.EXE"}));
}

TEST_F(JournalTest, AJournalNamingPathsOutsideTheOutputRemovesNothingThere) {
    writeFile(tmp / "precious.txt", "keep");
    writeFile(output / "keep" / "mine.txt", "keep");
    fs::create_directory_symlink(tmp, output / "link");
    // The path lines name a file above the output, the parent folder, the output itself, an
    // absolute path, a climb through a missing folder and through an existing one, and a file
    // behind a link that leads outside. Recovery still answers the step's name and drops the
    // journal.
    writeFile(output / ".journal", "zubconverter journal 2\nstep game\npath ../precious.txt\npath ..\npath .\npath " +
                                       (tmp / "precious.txt").string() + "\npath x/../../precious.txt\npath " +
                                       "keep/../../precious.txt\npath link/precious.txt\n");
    Journal journal(output, ".journal");
    EXPECT_EQ(journal.recover(logger), "game");
    EXPECT_EQ(zubtest::readFile(tmp / "precious.txt"), "keep");
    EXPECT_EQ(zubtest::readFile(output / "keep" / "mine.txt"), "keep");
    EXPECT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output / ".journal"));
}

// A title may hold a line break: the path must come back whole, not as two paths, one of which
// could be a folder of the user's.
TEST_F(JournalTest, AnyFileNameReadsBackAsItWasWritten) {
    writeFile(output / "snes" / "mario.sfc", "the user's game");
    writeFile(output / "Hello.pc" / "save.dat", "the user's save");
    // Split at its line break, the first name would give snes and Hello.pc, both folders of the
    // user's. "a%0Ab.pc" already looks like an escape and must not come back as a line break, and
    // "path snes" looks like a journal line.
    const std::vector<std::string> names = {"snes\nHello.pc", "snes\r\nHello.pc", "100% done.pc", "a%0Ab.pc",
                                            "tab\there.pc", "path snes", "\x7f.pc"};
    for (const std::string& name : names) {
        {
            Journal journal(output, ".journal");
            journal.begin("the game " + name, {output / name});
            writeFile(output / name / "GAME.EXE", "half");
        }
        std::ostringstream said;
        Logger log{said};
        EXPECT_EQ(Journal(output, ".journal").recover(log), "the game " + name);
        EXPECT_FALSE(fs::exists(output / name)) << name;
        EXPECT_EQ(zubtest::readFile(output / "snes" / "mario.sfc"), "the user's game") << name;
        EXPECT_EQ(zubtest::readFile(output / "Hello.pc" / "save.dat"), "the user's save") << name;
    }
}

// The output folder typed one way in the killed run and another in the next (relative, absolute,
// through a link) is the same folder.
TEST_F(JournalTest, TheNextRunMayNameTheOutputFolderAnotherWay) {
    const zubtest::ScopedWorkingFolder inTmp(tmp);
    fs::create_directory_symlink(output, tmp / "alias");
    for (const fs::path& later : {fs::absolute(output), tmp / "alias", fs::path("output/./"), fs::path("alias")}) {
        {
            Journal journal(fs::path("output"), ".journal");
            journal.begin("game", {fs::path("output") / "game.pc"});
            writeFile(output / "game.pc" / "GAME.EXE", "half");
        }
        Journal next(later, ".journal");
        EXPECT_EQ(next.recover(logger), "game") << later;
        EXPECT_FALSE(fs::exists(output / "game.pc")) << later;
    }
}

TEST_F(JournalTest, AJournalOfAnOlderFormatRemovesNothing) {
    writeFile(output / "snes" / "mario.sfc", "the user's game");
    // No heading line comes first here, unlike in the journals above. The folder named exists and
    // lies inside the output, so a check of its place alone would let it be removed.
    writeFile(output / ".journal", "game\n" + (output / "snes").string() + "\n");
    std::ostringstream said;
    Logger log{said};
    Journal(output, ".journal").recover(log);
    EXPECT_EQ(zubtest::readFile(output / "snes" / "mario.sfc"), "the user's game");
    EXPECT_FALSE(fs::exists(output / ".journal"));
    EXPECT_NE(said.str().find("nothing was removed"), std::string::npos) << said.str();
}

TEST_F(JournalTest, APathOutsideTheOutputIsNeverListed) {
    Journal journal(output, ".journal");
    EXPECT_THROW(journal.begin("game", {tmp / "elsewhere"}), ConversionError);
    journal.begin("game", {});
    // Compared as text this path starts with the output folder, so the ".." has to be resolved
    // before the check. The refused begin() above did not spoil the journal for the next one.
    EXPECT_THROW(journal.add(output / ".." / "elsewhere"), ConversionError);
    EXPECT_EQ(journal.paths(), std::vector<fs::path>{});
}

TEST(JournalLine, EscapingRoundTrips) {
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    // "%%41" shows that the percent sign needs escaping as well: written as it is, %41 would be
    // read back as another character. The last text holds all 256 byte values, the zero byte and
    // both line breaks among them.
    for (const std::string& text : {std::string(), std::string("plain"), std::string("%%41"), every}) {
        const std::string line = escapeLine(text);
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos);
        EXPECT_EQ(unescapeLine(line), text);
    }
    EXPECT_EQ(unescapeLine("%4"), "%4") << "a cut escape stays as it is";
}

TEST_F(JournalTest, ACompleteStepLeavesNoJournal) {
    Journal journal(output, ".journal");
    journal.begin("game", {output / "game.pc"});
    fs::create_directories(output / "game.pc");
    // end() deletes the journal and leaves the game in place, so a later recover() finds nothing
    // and answers an empty string.
    journal.end();
    EXPECT_FALSE(fs::exists(output / ".journal"));
    EXPECT_TRUE(fs::exists(output / "game.pc"));
    EXPECT_EQ(Journal(output, ".journal").recover(logger), "");
}

} // namespace
