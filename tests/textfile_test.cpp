#include "base/textfile.h"

#include "testsupport.h"

#include <stdexcept>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

class ReadBinaryFile : public zubtest::TempDirTest {};

// Every byte comes back, whatever the size (several read blocks, NUL and CR bytes included).
TEST_F(ReadBinaryFile, ReturnsEveryByte) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300001}}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) % 256);
        writeFile(tmp / "file.bin", content);
        EXPECT_TRUE(readBinaryFile(tmp / "file.bin") == content) << size;
    }
}

// A file that cannot be read is an error naming it, never an empty or shorter text.
TEST_F(ReadBinaryFile, UnreadableFileFailsNamingIt) {
    fs::create_directories(tmp / "a folder");
    for (const fs::path& path : {tmp / "absent.txt", tmp / "a folder"}) {
        try {
            const std::string text = readBinaryFile(path);
            ADD_FAILURE() << "read " << text.size() << " bytes from " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
}

} // namespace

namespace {

class WholeFileTest : public zubtest::TempDirTest {};

TEST_F(WholeFileTest, AFileIsReplacedOnlyOnceCompletelyWritten) {
    const fs::path file = tmp / "index.csv";
    zubtest::writeFile(file, "old");
    writeFileWhole(file, std::string("new\0bytes", 9), "the index");
    EXPECT_EQ(zubtest::readFile(file), std::string("new\0bytes", 9));
    // A folder in the way: the write fails, naming what it writes, and leaves no partial file.
    fs::create_directories(tmp / "taken" / "inside");
    try {
        writeFileWhole(tmp / "taken", "text", "the index");
        ADD_FAILURE() << "a folder was replaced";
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(fs::exists(tmp / "taken.partial"));
    EXPECT_TRUE(fs::is_directory(tmp / "taken" / "inside"));
    try {
        writeFileWhole(tmp / "missing" / "index.csv", "text", "the index");
        ADD_FAILURE() << "a file was written into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write the index " + (tmp / "missing").string()),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
