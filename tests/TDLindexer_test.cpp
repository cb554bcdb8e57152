/*
 * Checks TDLindexer from the bottom up: parameterised suites and plain tests cover the digest,
 * title, DOS name and index format functions in memory, then the TDLindexerRun fixture drives the
 * complete index step inside a temporary folder. In the fixture, addGame and addExtras put zips
 * under output/games, addGame also fills nameMap, and run hands that state to TDLindexer::index
 * and collects the logged lines in messages. The tests then compare the index files, the copied
 * tree and those lines with expected values. The last test reads a 402-entry result back through a
 * separate reader.
 */
#include "mister/TDLindexer.h"

#include "base/logger.h"
#include "base/platform.h"

#include "tdlreader.h"
#include "testsupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// Gives two lower-case digits per byte, so 16 bytes become 32 characters that can be compared with
// a digest written as text. The buffer holds the two digits and snprintf's terminating NUL.
std::string hex(const std::array<std::uint8_t, 16>& digest) {
    std::string out;
    char buffer[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        out += buffer;
    }
    return out;
}

// Turns pairs of hex digits into raw bytes, so "eb01" becomes the two bytes eb and 01. The bound i
// + 1 < size drops an unpaired last digit, and a pair that does not start with a hex digit makes
// std::stoi throw.
std::string unhex(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    return out;
}

// Matches a whole logged line, so leading spaces and the full wording count. A test that knows
// just part of a line has to search for the substring itself, as the one for cut titles does.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- MD5 -----------------------------------------------------------------------------------------

struct Md5Case {
    std::string input;
    std::string digest;
};
// GoogleTest prints a parameter through this operator when a case fails. Inputs longer than 16
// characters are shortened, and the byte count then tells the runs of 'a' apart.
std::ostream& operator<<(std::ostream& os, const Md5Case& c) {
    return os << '"' << (c.input.size() > 16 ? c.input.substr(0, 16) + "..." : c.input) << "\" (" << c.input.size()
              << " bytes)";
}

class TDLindexerMd5 : public ::testing::TestWithParam<Md5Case> {};

TEST_P(TDLindexerMd5, KnownDigests) {
    EXPECT_EQ(hex(TDLindexer::md5(GetParam().input)), GetParam().digest);
}

// The lengths sit around MD5's 64-byte block. Padding needs one marker byte and eight length
// bytes, so 55 bytes just fit one block (55 + 1 + 8 = 64), 56 spill into a second, 64 fill a block
// and leave the padding to the next, and the 80 digits carry data into a second block.
INSTANTIATE_TEST_SUITE_P(
    TDLVectors, TDLindexerMd5,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
                      Md5Case{std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
                      Md5Case{std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
                      Md5Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"}));

// ---- Titles and DOS names ------------------------------------------------------------------------

struct TitleCase {
    std::string fileName;
    std::string title;
};
std::ostream& operator<<(std::ostream& os, const TitleCase& c) { return os << c.fileName; }

class TDLindexerTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TDLindexerTitle, EscapesEverythingOutsideAscii) {
    EXPECT_EQ(TDLindexer::title(GetParam().fileName), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    TDLNames, TDLindexerTitle,
    ::testing::Values(TitleCase{"Cafe and Bar No. 1 (1991).zip", "Cafe and Bar No. 1 (1991)"},
                      TitleCase{"Caf\xc3\xa9 (1991).zip", "Caf\\xe9 (1991)"},
                      TitleCase{"\xce\xa9mega.zip", "\\u03a9mega"},
                      TitleCase{"Smile \xf0\x9f\x98\x80.zip", "Smile \\U0001f600"},
                      TitleCase{"Broken \xff.zip", "Broken \\xff"},
                      TitleCase{"No extension", "No extension"},
                      TitleCase{"Two.dots.zip", "Two.dots"},
                      TitleCase{".zip", ""}));

// An empty dosName means that no DOS name can be found for the file, which the whole step reports
// as an unknown game.
struct DosNameCase {
    std::string fileName;
    std::optional<std::string> dosName;
};
std::ostream& operator<<(std::ostream& os, const DosNameCase& c) { return os << c.fileName; }

class TDLindexerDosName : public ::testing::TestWithParam<DosNameCase> {};

TEST_P(TDLindexerDosName, ExtraZipsAndMappedGames) {
    // Keys are the zip names without ".zip" and values are the lower-case short names. The names
    // starting with "(" have no entry here, so their DOS names must come from the file name
    // itself.
    const std::map<std::string, std::string> nameMap{{"Cafe and Bar No. 1 (1991)", "cafebar"},
                                                     {"Long Name", "longname"},
                                                     {"Twice", "twice"}};
    EXPECT_EQ(TDLindexer::dosName(GetParam().fileName, nameMap), GetParam().dosName);
}

// For a name starting with "(", the bracket stays, other punctuation and spaces go, and the
// upper-cased rest is cut to eight characters in all: "(a-1 b)" gives "(A1B" and "(Manually Added
// Games)" gives "(MANUALL". Other names are looked up in the map, and "Twice.zip.zip" must lose
// both extensions to find "Twice".
INSTANTIATE_TEST_SUITE_P(
    TDLNames, TDLindexerDosName,
    ::testing::Values(DosNameCase{"(Manually Added Games).zip", "(MANUALL.ZIP"},
                      DosNameCase{"(Utilities and System Files).zip", "(UTILITI.ZIP"},
                      DosNameCase{"(a-1 b).zip", "(A1B.ZIP"},
                      DosNameCase{"Cafe and Bar No. 1 (1991).zip", "CAFEBAR.ZIP"},
                      DosNameCase{"Long Name.zip", "LONGNAME.ZIP"},
                      DosNameCase{"Twice.zip.zip", "TWICE.ZIP"},
                      DosNameCase{"Unknown (1990).zip", std::nullopt}));

TEST(TDLindexerFormats, FilesIndexPadsAndCutsNames) {
    const std::string index = TDLindexer::filesIndex({"A.ZIP", "LONGNAME.ZIP", "THIRTEENCHARS"});
    // Two bytes of count are followed by 14-byte records: a two-byte number, low byte first, and a
    // 12-byte name. Three names give 2 + 3 * 14 = 44 bytes.
    ASSERT_EQ(index.size(), 2u + 3 * 14);
    EXPECT_EQ(index.substr(0, 2), std::string("\x03\x00", 2));
    // The literal is split because a hex escape takes in all hex digits after it, and the A of
    // "A.ZIP" would become part of \x00. The explicit length of 14 keeps the embedded NULs: 2
    // number bytes, 5 letters and 7 of padding.
    EXPECT_EQ(index.substr(2, 14), std::string("\x00\x00" "A.ZIP\0\0\0\0\0\0\0", 14));
    EXPECT_EQ(index.substr(16, 14), std::string("\x01\x00" "LONGNAME.ZIP", 14));
    // The 13-character name loses its last letter. A full 12-character field has no NUL to end it,
    // so a reader must rely on the field width.
    EXPECT_EQ(index.substr(30, 14), std::string("\x02\x00" "THIRTEENCHAR", 14));
}

TEST(TDLindexerFormats, EmptyIndexes) {
    // Both index files still carry their two-byte zero count when there are no entries, while the
    // name list is plain text and becomes an empty string.
    EXPECT_EQ(TDLindexer::filesIndex({}), std::string("\0\0", 2));
    EXPECT_EQ(TDLindexer::titlesIndex({}), std::string("\0\0", 2));
    EXPECT_EQ(TDLindexer::nameMapping({}, {}), "");
}

// ---- The whole step ------------------------------------------------------------------------------

// Runs the indexer the way the MiSTer finishing does: a program folder holding distro.zip, an output
// folder with the zips in "games", and the test's folder as the working folder (where nothing may
// be written).
class TDLindexerRun : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        // The base class goes first because the paths below are built from tmp.
        TempDirTest::SetUp();
        output = tmp / "output";
        program = tmp / "program";
        games = output / "games";
        fs::create_directories(games);
        writeZip(program / "data" / "mister" / "distro.zip",
                 {{"distro/", ""}, {"distro/TDL.EXE", "launcher"}, {"distro/docs/README.TXT", "read me"}});
        inTmp.emplace(tmp);
    }
    void TearDown() override {
        EXPECT_FALSE(fs::exists(tmp / "name_mapping.txt")) << "written into the working folder";
        // Ends the working-folder scope before the base class tears down the temporary folder.
        inTmp.reset();
        TempDirTest::TearDown();
    }

    void addExtras() {
        writeZip(games / "(Manually Added Games).zip", {{"MANUAL/", ""}, {"MANUAL/HOWTO.TXT", "put games here"}});
        writeZip(games / "(Utilities and System Files).zip", {{"UTIL/", ""}, {"UTIL/TOOL.TXT", "tools"}});
    }
    // Writes the zip and registers it under the same name without ".zip". A test that wants an
    // unknown game writes the zip itself and leaves nameMap alone.
    void addGame(const std::string& misterName, const std::string& shortName) {
        writeZip(games / (misterName + ".zip"), {{"1_Start.bat", "run " + shortName + "\r\n"}});
        nameMap[misterName] = shortName;
    }
    // When index throws, the assignment to messages is not reached, so a test that expects a
    // failure and wants its log must call takeMessages itself.
    void run(bool debug = false, bool preExtract = false) {
        TDLindexer::index(output, program / "data" / "mister", program / "data" / "mister", nameMap, debug, preExtract, logger);
        messages = zubtest::takeMessages(logger);
    }
    // Runs unzip's integrity test, whose exit status is 0 when it finds no errors. The output is
    // read and discarded before waiting for the child.
    int unzipTest(const fs::path& zip) {
        zubtest::Child child({"/usr/bin/unzip", "-t", zip.string()});
        child.readLines([](const std::string&) {});
        return child.wait();
    }

    fs::path output, program, games;
    std::optional<zubtest::ScopedWorkingFolder> inTmp;
    std::map<std::string, std::string> nameMap;
    // Must stay declared before logger, which is constructed from it, since members are
    // initialised in declaration order.
    std::ostringstream out;
    Logger logger{out};
    std::vector<std::string> messages;
};

TEST_F(TDLindexerRun, WorkedExampleByteForByte) {
    writeZip(games / "(Manually Added Games).zip", {{"MANUAL/HOWTO.TXT", "put games here"}});
    addGame("Cafe and Bar No. 1 (1991)", "cafebar");
    run();

    const fs::path distro = program / "data" / "mister" / "distro";
    // The indexes are produced in the unpacked distribution under the program folder. The output
    // tree must hold identical copies, as compared further down.
    const std::string files = readFile(distro / "FILES.IDX");
    EXPECT_EQ(files, std::string("\x02\x00"
                                 "\x00\x00(MANUALL.ZIP"
                                 "\x01\x00"
                                 "CAFEBAR.ZIP\0",
                                 30));
    const std::string titles = readFile(distro / "TITLES.IDX");
    // A title record is a two-byte number, a 16-byte MD5, a length byte and the text, so 19 bytes
    // plus the title. Here that is 10 bytes of header, 19 + 22 and 19 + 25, which makes 95.
    ASSERT_EQ(titles.size(), 95u);
    // After the count comes one four-byte offset per title, counted from the start of the file,
    // low byte first. Two titles make the header 2 + 2 * 4 = 10 bytes, so the first record starts
    // at 0x0a and the second at 10 + 41 = 51, or 0x33. The length bytes 0x16 and 0x19 are 22 and
    // 25.
    const std::string expected = std::string("\x02\x00\x0a\x00\x00\x00\x33\x00\x00\x00", 10) +
                                 std::string("\x00\x00", 2) + unhex("eb01ebdccfffd134b73c9a7a1ddbc250") + "\x16" +
                                 "(Manually Added Games)" + std::string("\x01\x00", 2) +
                                 unhex("66e12c6393dc6175bdb8cf013e3d17f9") + "\x19" + "Cafe and Bar No. 1 (1991)";
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(readFile(output / "name_mapping.txt"),
              "(MANUALL.ZIP ;(Manually Added Games)\r\nCAFEBAR.ZIP ;Cafe and Bar No. 1 (1991)\r\n");

    EXPECT_EQ(zubtest::listTree(output / "tdlprocessed"),
              (std::vector<std::string>{"FILES.IDX", "TDL.EXE", "TITLES.IDX", "docs/", "docs/README.TXT", "files/",
                                        "files/(MANUALL.ZIP", "files/CAFEBAR.ZIP", "games/"}));
    EXPECT_EQ(readFile(output / "tdlprocessed" / "FILES.IDX"), files);
    EXPECT_EQ(readFile(output / "tdlprocessed" / "TITLES.IDX"), titles);
    EXPECT_EQ(readFile(output / "tdlprocessed" / "files" / "CAFEBAR.ZIP"),
              readFile(games / "Cafe and Bar No. 1 (1991).zip"));
    for (const char* name : {"(MANUALL.ZIP", "CAFEBAR.ZIP"})
        EXPECT_EQ(unzipTest(output / "tdlprocessed" / "files" / name), 0) << name;
    // The source zip stays in place: games are copied into the tree under their DOS names, not
    // moved.
    EXPECT_TRUE(fs::exists(games / "Cafe and Bar No. 1 (1991).zip"));
    EXPECT_FALSE(fs::exists(output / "games-data"));

    EXPECT_TRUE(contains(messages, "  unzipping distro.zip"));
    EXPECT_TRUE(contains(messages, "  Converting to DOS-friendly 8.3 filenames"));
    EXPECT_TRUE(contains(messages, "  Generating files index..."));
    EXPECT_TRUE(contains(messages, "  Generating titles index..."));
    EXPECT_TRUE(contains(messages, "  Copying games zip from " + games.string() + " to " +
                                       (output / "tdlprocessed").string() + ", this might take a while..."));
    EXPECT_TRUE(contains(messages, "  All games indexed"));
    // The file count is logged in debug runs alone; the next test turns debug on and expects it.
    EXPECT_FALSE(contains(messages, "  Indexing 2 files"));
}

TEST_F(TDLindexerRun, SortingNamesUnknownsAndDebugLines) {
    addExtras();
    addGame("Beta", "beta");
    // The short name differs from the title's order on purpose: "apple" must sort after "Alpha"
    // whatever its case, and by the long name, not by "alphaone".
    addGame("apple", "alphaone");
    addGame("Alpha", "alpha");
    addGame("Caf\xc3\xa9", "cafe");
    // Sorts between "apple" and "Beta" but has no entry in nameMap, so it must be left out of the
    // indexes without using up a number.
    writeZip(games / "Apricot (1990).zip", {{"A.TXT", "not converted in this run"}});
    fs::create_directories(games / "sub");
    // A zip in a subfolder is found too, and takes its place by file name: "Blue" lands between
    // "Beta" and "Café", where ordering by path would have put it last.
    writeZip(games / "sub" / "Blue.zip", {{"B.TXT", "b"}});
    nameMap["Blue"] = "blue";
    run(true);

    EXPECT_EQ(readFile(output / "name_mapping.txt"), "(MANUALL.ZIP ;(Manually Added Games)\r\n"
                                                  "(UTILITI.ZIP ;(Utilities and System Files)\r\n"
                                                  "ALPHA.ZIP ;Alpha\r\n"
                                                  "ALPHAONE.ZIP ;apple\r\n"
                                                  "BETA.ZIP ;Beta\r\n"
                                                  "BLUE.ZIP ;Blue\r\n"
                                                  "CAFE.ZIP ;Caf\\xe9\r\n");
    const std::string files = readFile(program / "data" / "mister" / "distro" / "FILES.IDX");
    ASSERT_EQ(files.size(), 2u + 7 * 14);
    EXPECT_EQ(files.substr(0, 2), std::string("\x07\x00", 2));
    // An 8-letter short name fills its field; the index numbers run on past the unknown zip.
    EXPECT_EQ(files.substr(2 + 3 * 14, 14), std::string("\x03\x00" "ALPHAONE.ZIP", 14));
    EXPECT_EQ(files.substr(2 + 4 * 14, 14), std::string("\x04\x00" "BETA.ZIP\0\0\0\0", 14));
    const std::string titles = readFile(program / "data" / "mister" / "distro" / "TITLES.IDX");
    // The last title, "Caf\xe9" in its escaped form, has 7 characters, so its record starts 19 + 7
    // bytes before the end of the file.
    const std::size_t lastRecord = titles.size() - 19 - 7;
    // Entry 6 of the offset table lies at byte 2 + 6 * 4 = 26. The file is far smaller than 64 KB,
    // so the two upper bytes of the offset are zero.
    EXPECT_EQ(titles.substr(2 + 6 * 4, 4), std::string({static_cast<char>(lastRecord & 0xff),
                                                        static_cast<char>(lastRecord >> 8), 0, 0}));
    EXPECT_EQ(titles.substr(lastRecord + 18), "\x07" "Caf\\xe9");
    EXPECT_EQ(titles.substr(lastRecord + 2, 16), unhex("cffcebac6b8819bd06967b347eb3b26e")); // MD5 of "Caf\\xe9"

    EXPECT_FALSE(fs::exists(output / "tdlprocessed" / "files" / "APRICOT.ZIP"));
    EXPECT_EQ(zubtest::listTree(output / "tdlprocessed" / "files"),
              (std::vector<std::string>{"(MANUALL.ZIP", "(UTILITI.ZIP", "ALPHA.ZIP", "ALPHAONE.ZIP", "BETA.ZIP",
                                        "BLUE.ZIP", "CAFE.ZIP"}));
    EXPECT_TRUE(contains(messages, "    Unknown game Apricot (1990).zip no corresponding shortname found"));
    // Counts the zips found, the unknown one included: two extras, four from addGame, Apricot and
    // Blue. The indexes hold seven.
    EXPECT_TRUE(contains(messages, "  Indexing 8 files"));
    EXPECT_TRUE(contains(messages, "    BETA.ZIP"));
    EXPECT_TRUE(contains(messages, "    (UTILITI.ZIP"));
}

TEST_F(TDLindexerRun, KeepsAnUnpackedDistributionAndCutsLongTitles) {
    // A distro folder that already exists is used as it is. The archive from SetUp is not unpacked
    // over it, so TDL.EXE must be missing from the result.
    writeFile(program / "data" / "mister" / "distro" / "OWN.EXE", "already unpacked");
    // 100 letters "é" make a 204-byte file name and a 400-character title.
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "\xc3\xa9";
    addGame(longName, "long");
    std::string cut;
    // The limit is 255 bytes, the most a length byte can hold. 63 escapes of 4 characters make
    // 252, and the 3 left over take the start of the next one, so the cut may fall inside an
    // escape.
    for (int i = 0; i < 63; ++i) cut += "\\xe9";
    cut += "\\xe";
    run();
    EXPECT_FALSE(contains(messages, "  unzipping distro.zip"));
    EXPECT_EQ(zubtest::listTree(output / "tdlprocessed"),
              (std::vector<std::string>{"FILES.IDX", "OWN.EXE", "TITLES.IDX", "files/", "files/LONG.ZIP", "games/"}));
    const std::string titles = readFile(output / "tdlprocessed" / "TITLES.IDX");
    ASSERT_EQ(titles.size(), 2u + 4 + 19 + 255);
    // The cast matters where char is signed, because the byte 0xff would otherwise read as -1. The
    // single record starts at byte 6, after the count and one offset, and its length byte follows
    // 18 bytes later.
    EXPECT_EQ(static_cast<unsigned char>(titles[6 + 18]), 255u);
    EXPECT_EQ(titles.substr(6 + 19), cut);
    EXPECT_EQ(titles.substr(6 + 2, 16), unhex("e0748573d0174adc0c6953c8c66651b8")); // MD5 of the cut title
    EXPECT_EQ(readFile(output / "name_mapping.txt"), "LONG.ZIP ;" + cut + "\r\n");
    // The cut title is used in both the titles index and the name list, yet the warning may appear
    // just once.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("cut to 255 bytes") != std::string::npos; }),
              1);
}

TEST_F(TDLindexerRun, PreExtractionMovesGameFoldersAndUnpacksTheExtras) {
    addExtras();
    addGame("Cafe (1991)", "cafebar");
    addGame("Dune (1992)", "dune");
    // The folder carries the long name and must end up as games/CAFEBAR. Dune gets no folder,
    // which is logged without stopping the run, and its zip is still copied.
    writeFile(output / "games-data" / "Cafe (1991)" / "1_Start.bat", "cafe\r\n");
    // Matches no indexed game, so it is not moved and disappears when games-data is removed at the
    // end.
    writeFile(output / "games-data" / "Leftover" / "X.TXT", "x");
    run(false, true);

    const fs::path tdlGames = output / "tdlprocessed" / "games";
    // The two extras have no folder in games-data; their contents come from unpacking their zips
    // into folders named after the DOS name without ".ZIP".
    EXPECT_EQ(zubtest::listTree(tdlGames),
              (std::vector<std::string>{"(MANUALL/", "(MANUALL/MANUAL/", "(MANUALL/MANUAL/HOWTO.TXT", "(UTILITI/",
                                        "(UTILITI/UTIL/", "(UTILITI/UTIL/TOOL.TXT", "CAFEBAR/",
                                        "CAFEBAR/1_Start.bat"}));
    EXPECT_TRUE(contains(messages, "  Pre-extracted game data no found for DUNE.ZIP / Dune (1992).zip"));
    EXPECT_FALSE(fs::exists(output / "games-data"));
    EXPECT_TRUE(fs::exists(output / "tdlprocessed" / "files" / "DUNE.ZIP"));
}

TEST_F(TDLindexerRun, WithoutPreExtractionGamesDataIsLeftAlone) {
    addGame("Cafe (1991)", "cafebar");
    writeFile(output / "games-data" / "Cafe (1991)" / "1_Start.bat", "cafe\r\n");
    run();
    EXPECT_TRUE(fs::exists(output / "games-data" / "Cafe (1991)" / "1_Start.bat"));
    EXPECT_TRUE(fs::is_empty(output / "tdlprocessed" / "games"));
}

TEST_F(TDLindexerRun, AnEarlierTreeWithFilesEndsTheRun) {
    addGame("Cafe (1991)", "cafebar");
    // The "files" subfolder is what leads to TdlOutputExists. The next test creates tdlprocessed
    // without it and expects a file system error instead.
    fs::create_directories(output / "tdlprocessed" / "files");
    EXPECT_THROW(run(), TdlOutputExists);
    // run() was left by the exception before it could collect the log.
    messages = zubtest::takeMessages(logger);
    EXPECT_TRUE(contains(messages, "  Output directory " + (output / "tdlprocessed").string() +
                                       " already exists.\n"
                                       "Please specify a non-existent directory for the destination."));
    EXPECT_FALSE(contains(messages, "  All games indexed"));
    EXPECT_TRUE(fs::is_empty(output / "tdlprocessed" / "files"));
    // The index files and the name list are written before the check.
    EXPECT_TRUE(fs::exists(output / "name_mapping.txt"));
}

TEST_F(TDLindexerRun, AnEarlierTreeWithoutFilesIsAFileSystemFailure) {
    addGame("Cafe (1991)", "cafebar");
    fs::create_directories(output / "tdlprocessed");
    EXPECT_THROW(run(), fs::filesystem_error);
}

TEST_F(TDLindexerRun, AMissingDistributionArchiveIsAFailure) {
    // No unpacked distro folder exists at this point either, so the step has nothing to build the
    // tree from and must fail before creating it.
    fs::remove(program / "data" / "mister" / "distro.zip");
    addGame("Cafe (1991)", "cafebar");
    EXPECT_ANY_THROW(run());
    EXPECT_FALSE(fs::exists(output / "tdlprocessed"));
}

TEST_F(TDLindexerRun, FileCountLimits) {
    // Unknown names keep the copies out; only the counts matter here.
    const std::string slower = "  Warning: This many files may cause the DOS TDL to operate slower than normal\n"
                               "  due to the titles index not being able to be cached in memory.  TDL will still\n"
                               "  run, but might require a very fast I/O device for acceptable speed.";
    const std::string fatal = "  Fatal: Current design of DOS TDL does not support more than 32767 files.";
    const fs::path filesIdx = program / "data" / "mister" / "distro" / "FILES.IDX";
    struct Step {
        std::size_t total;
        bool warned;
        bool indexed;
    };
    // Lives outside the loop so that the zips add up from step to step: the second step adds one
    // file to the first 16383 instead of writing them all again.
    std::size_t present = 0;
    for (const Step& step : {Step{16383, false, true}, Step{16384, true, true}, Step{32767, true, true},
                             Step{32768, false, false}}) {
        SCOPED_TRACE(step.total);
        // An output tree left by the previous step would end the run with TdlOutputExists. The
        // index and the name list go as well, so that finding them afterwards proves this run
        // wrote them.
        fs::remove_all(output / "tdlprocessed");
        fs::remove(filesIdx);
        fs::remove(output / "name_mapping.txt");
        for (; present < step.total; ++present) writeFile(games / ("u" + std::to_string(present) + ".zip"), "");
        run();
        EXPECT_EQ(contains(messages, slower), step.warned);
        // Too many files end the step with a logged line and no exception, and nothing is written.
        // The slowness warning is not given in that case, although 32768 is above its threshold
        // too.
        EXPECT_EQ(contains(messages, fatal), !step.indexed);
        EXPECT_EQ(fs::exists(filesIdx), step.indexed);
        EXPECT_EQ(fs::exists(output / "tdlprocessed"), step.indexed);
        EXPECT_EQ(fs::exists(output / "name_mapping.txt"), step.indexed);
    }
}

TEST_F(TDLindexerRun, ScanTreeListsLinksToFoldersWithoutFollowingThem) {
    writeFile(games / "a.zip", "");
    writeFile(games / "deep" / "er" / "b.zip", "");
    fs::create_directories(tmp / "elsewhere");
    writeFile(tmp / "elsewhere" / "c.zip", "");
    fs::create_directory_symlink(tmp / "elsewhere", games / "link");
    std::vector<fs::path> found = TDLindexer::scantree_files(games);
    // Directory iteration has no guaranteed order, so the result is sorted before comparing.
    std::sort(found.begin(), found.end());
    // The link itself is listed as an entry, but c.zip behind it is not. Files in nested real
    // folders are found at any depth.
    EXPECT_EQ(found, (std::vector<fs::path>{games / "a.zip", games / "deep" / "er" / "b.zip", games / "link"}));
}

// A reader written apart from the indexer parses the index files of a large run back.
TEST_F(TDLindexerRun, IndependentReaderParsesManyFiles) {
    addExtras();
    std::vector<std::pair<std::string, std::string>> expected; // sort key, "DOSNAME;title"
    expected.emplace_back("(manually added games).zip", "(MANUALL.ZIP;(Manually Added Games)");
    expected.emplace_back("(utilities and system files).zip", "(UTILITI.ZIP;(Utilities and System Files)");
    // Each word of the names and how it shows in a title.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"Quest", "Quest"},         {"\xc3\x89t\xc3\xa9", "\\xc9t\\xe9"}, {"Zork", "Zork"},
        {"alien", "alien"},         {"\xe2\x98\x85Star", "\\u2605Star"},  {"Dungeon", "Dungeon"}};
    // The names differ from each other in their ASCII letters only, so lower-casing those orders them
    // as the indexer does.
    const auto sortKey = [](std::string name) {
        // Changes A to Z alone and leaves the bytes of multi-byte letters as they are. String
        // comparison treats bytes as unsigned, so names starting with É or ★ sort after those
        // starting with an ASCII letter.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name;
    };
    for (int i = 0; i < 400; ++i) {
        const auto& [word, titleWord] = words[i % words.size()];
        const std::string rest = " " + std::to_string(i) + " (19" + std::to_string(80 + i % 20) + ")";
        const std::string misterName = word + rest;
        // Mixes short and full-width DOS names: multiples of 3 give eight letters, such as
        // game1000, and the others five, such as g1007. The number i keeps all 400 apart. For i =
        // 7 the expected line is "G1007.ZIP;\xc9t\xe9 7 (1987)".
        const std::string shortName = (i % 3 == 0 ? "game" : "g") + std::to_string(1000 + i);
        addGame(misterName, shortName);
        std::string upper = shortName;
        // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        expected.emplace_back(sortKey(misterName + ".zip"), upper + ".ZIP;" + titleWord + rest);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    run();

    const zubtest::TdlIndexRead read = zubtest::readTdlIndex(output / "tdlprocessed");
    EXPECT_EQ(read.status, 0) << ::testing::PrintToString(read.errors);
    const std::vector<std::string>& lines = read.entries;
    // Stops here on a wrong count, since the loop below indexes both lists by the same i. The
    // total of 402 also needs both bytes of the count field.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i].second) << i;
    EXPECT_EQ(zubtest::listTree(output / "tdlprocessed" / "files").size(), expected.size());
    EXPECT_EQ(unzipTest(output / "tdlprocessed" / "files" / "GAME1000.ZIP"), 0);
}

} // namespace
