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
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"list.txt"}));
}

TEST_F(WholeFileWriterTest, AFailureWhileWritingLeavesTheEarlierFile) {
    const fs::path file = tmp / "gamelist.xml";
    writeFile(file, "<gameList/>");
    try {
        WholeFileWriter writer(file);
        writeFile(writer.temporary(), "<gameList><ga");
        throw std::runtime_error("the disk is full");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readFile(file), "<gameList/>");
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"gamelist.xml"}));
}

TEST_F(WholeFileWriterTest, ReplacesAReadOnlyFile) {
    const fs::path file = tmp / "RUN.BAT";
    writeFile(file, "old");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    writeFileWhole(file, "new\r\n", "the batch file");
    EXPECT_EQ(readFile(file), "new\r\n");
    EXPECT_EQ(listTree(tmp), (std::vector<std::string>{"RUN.BAT"}));
}

TEST_F(WholeFileWriterTest, ACommitWithNothingWrittenNamesTheFile) {
    WholeFileWriter writer(tmp / "missing" / "file.txt");
    try {
        writer.commit();
        FAIL() << "committed a write that never happened";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find((tmp / "missing" / "file.txt").string()), std::string::npos)
            << failure.what();
    }
}

} // namespace
