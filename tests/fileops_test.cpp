/*
 * Checks two ways of putting files in place without losing what is there: replacing one file
 * through a temporary copy, and moving a folder over another. The writer tests mostly put content
 * into the copy themselves, then commit or let the writer go out of scope, and compare both the
 * file and the folder listing. The merging tests lay out a source and a destination tree from
 * lists, move one onto the other and compare the result.
 */
#include "base/fileops.h"

#include "base/errors.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::listTree;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

using WholeFileWriterTest = zubtest::TempDirTest;

// The file is replaced only once the write is committed; until then readers see the earlier file
// whole, and a write given up leaves nothing beside it.
TEST_F(WholeFileWriterTest, ReplacesTheFileOnlyOnCommit) {
    const fs::path file = tmp / "list.txt";
    writeFile(file, "earlier");
    {
        // The block ends without a commit, so the destructor has to remove the copy; the checks
        // after the brace depend on that.
        WholeFileWriter writer(file);
        EXPECT_EQ(writer.temporary(), tmp / "list.txt.partial");
        writeFile(writer.temporary(), "half of the new");
        EXPECT_EQ(readFile(file), "earlier");
    }
    EXPECT_EQ(readFile(file), "earlier");
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"list.txt"})) << "the abandoned write left its copy";

    WholeFileWriter writer(file);
    writeFile(writer.temporary(), "the new content");
    writer.commit();
    EXPECT_EQ(readFile(file), "the new content");
    // The writer is still in scope here, so it is the commit and not the destructor that has taken
    // the temporary copy away.
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"list.txt"}));
}

TEST_F(WholeFileWriterTest, AFailureWhileWritingLeavesTheEarlierFile) {
    const fs::path file = tmp / "gamelist.xml";
    writeFile(file, "<gameList/>");
    try {
        WholeFileWriter writer(file);
        writeFile(writer.temporary(), "<gameList><ga");
        // Unwinding destroys the writer before the handler is entered, so the checks below see the
        // folder after its cleanup.
        throw std::runtime_error("the disk is full");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readFile(file), "<gameList/>");
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"gamelist.xml"}));
}

TEST_F(WholeFileWriterTest, ReplacesAReadOnlyFile) {
    const fs::path file = tmp / "RUN.BAT";
    writeFile(file, "old");
    // Takes the write bits away from everyone, so opening the file to overwrite it in place would
    // be refused to an ordinary user.
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    writeFileWhole(file, "new\r\n", "the batch file");
    EXPECT_EQ(readFile(file), "new\r\n");
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"RUN.BAT"}));
}

TEST_F(WholeFileWriterTest, ACommitWithNothingWrittenNamesTheFile) {
    // The parent folder does not exist either, yet construction stands outside the try block and
    // must succeed; the failure is due only at the commit.
    WholeFileWriter writer(tmp / "missing" / "file.txt");
    try {
        writer.commit();
        FAIL() << "committed a write that never happened";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find((tmp / "missing" / "file.txt").string()), std::string::npos)
            << failure.what();
    }
}

// ---- moveMerging ---------------------------------------------------------------------------------

struct MoveMergingCase {
    const char* name;
    NameMatch match;
    std::vector<std::pair<std::string, std::string>> there; // path below "to" (folders end in "/"), content
    std::vector<std::pair<std::string, std::string>> moved;  // the same below "from"
    // Lists folders too, with empty content, so a folder that the move left out or added shows up.
    zubtest::TreeContents expected;                          // "to" afterwards
};
std::ostream& operator<<(std::ostream& os, const MoveMergingCase& c) { return os << c.name; }

class MoveMerging : public zubtest::TempDirTest, public ::testing::WithParamInterface<MoveMergingCase> {
protected:
    // Creates the root even for an empty list, so "IntoNothing" merges into an existing empty
    // folder. The parents of a file need no entry of their own.
    static void lay(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& entries) {
        fs::create_directories(root);
        for (const auto& [path, content] : entries) {
            if (path.ends_with('/'))
                fs::create_directories(root / path);
            else
                writeFile(root / path, content);
        }
    }
};

TEST_P(MoveMerging, LaysTheFolderOverWhatIsThere) {
    const MoveMergingCase& c = GetParam();
    lay(tmp / "to", c.there);
    lay(tmp / "from", c.moved);
    moveMerging(tmp / "from", tmp / "to", c.match);
    EXPECT_FALSE(fs::exists(tmp / "from"));
    EXPECT_EQ(zubtest::treeBytes(tmp / "to"), c.expected);
}

// With any case, DATA/A.TXT lands on data/a.txt: the name there stays and the content becomes
// "new". SUB has no counterpart, so it keeps its own spelling as data/SUB/C.TXT. The exact case
// that expects both DATA and data needs a file system that tells letter cases apart.
INSTANTIATE_TEST_SUITE_P(
    Files, MoveMerging,
    ::testing::Values(
        MoveMergingCase{"IntoNothing", NameMatch::exact, {}, {{"A/B.TXT", "b"}}, {{"A/", ""}, {"A/B.TXT", "b"}}},
        MoveMergingCase{"ReplacesAFileAndKeepsTheOthers",
                        NameMatch::exact,
                        {{"GAME.EXE", "old"}, {"SAVE.DAT", "kept"}},
                        {{"GAME.EXE", "new"}},
                        {{"GAME.EXE", "new"}, {"SAVE.DAT", "kept"}}},
        MoveMergingCase{"ExactNamesKeepBothLetterCases",
                        NameMatch::exact,
                        {{"data/", ""}, {"data/a.txt", "a"}},
                        {{"DATA/B.TXT", "b"}},
                        {{"DATA/", ""}, {"DATA/B.TXT", "b"}, {"data/", ""}, {"data/a.txt", "a"}}},
        MoveMergingCase{"AnyCaseLandsOnTheNamesThere",
                        NameMatch::anyCase,
                        {{"data/", ""}, {"data/a.txt", "old"}, {"data/keep.txt", "k"}},
                        {{"DATA/A.TXT", "new"}, {"DATA/SUB/C.TXT", "c"}},
                        {{"data/", ""}, {"data/a.txt", "new"}, {"data/keep.txt", "k"}, {"data/SUB/", ""},
                         {"data/SUB/C.TXT", "c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file SOUND and the folder sound match under anyCase but cannot be merged. The message gives
// each path in the spelling of its own side.
TEST_F(MoveMerging, AFileWhereAFolderGoesFailsNamingBothPaths) {
    lay(tmp / "to", {{"SOUND", "a file"}});
    lay(tmp / "from", {{"sound/", ""}, {"sound/x.voc", "x"}});
    try {
        moveMerging(tmp / "from", tmp / "to", NameMatch::anyCase);
        ADD_FAILURE() << "a folder was moved onto a file";
    } catch (const ConversionError& failure) {
        EXPECT_EQ(std::string(failure.what()), "cannot move " + (tmp / "from" / "sound").string() + " to " +
                                                   (tmp / "to" / "SOUND").string() + ": something else has that name");
    }
    EXPECT_EQ(readFile(tmp / "to" / "SOUND"), "a file");
}

} // namespace
