/*
 * Checks unpacking and writing of ZIP archives against real files on disk. Archives come from test
 * helpers, from libzip directly, from the zip command or from the writer under test; they are then
 * unpacked into the fixture's temporary folder and compared with the known content or with what
 * the unzip command makes of them. Damaged archives are built by changing bytes of good ones, and
 * the error text is searched for the archive and entry names. Generated contents depend on size
 * and seed alone, so a test can recompute the expected bytes instead of keeping them. The zip,
 * unzip and touch commands must be on the path, since several tests run them through the shell.
 */
#include "base/ziparchive.h"

#include "base/zipdirectory.h"

#include "testsupport.h"

#include <zip.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

struct EntryCase {
    std::string name;
    std::optional<std::string> expected; // generic form of the relative path; absent: refused
};

// GoogleTest prints a failing parameter with this operator. This suite has no name generator, so
// the entry name shows up in the output but not in the test's name, which may hold letters, digits
// and underscores alone.
std::ostream& operator<<(std::ostream& os, const EntryCase& c) { return os << c.name; }

class SafeEntryPath : public ::testing::TestWithParam<EntryCase> {};

// An absent expectation means the name must be refused. An empty one is different: "./" is
// accepted and names the folder itself, so the result must hold a path that happens to be empty.
TEST_P(SafeEntryPath, StaysInsideTheFolder) {
    const auto result = safeEntryPath(GetParam().name);
    if (!GetParam().expected) {
        EXPECT_EQ(result, std::nullopt) << GetParam().name;
    } else {
        // Fatal on purpose: the next line dereferences the result, which would be undefined for an
        // empty optional.
        ASSERT_TRUE(result) << GetParam().name;
        EXPECT_EQ(result->generic_string(), *GetParam().expected);
    }
}

// Both slashes separate parts, so "game\DATA\A.DAT" gives "game/DATA/A.DAT", and "." and doubled
// slashes drop out. Two dots are refused as a whole part that climbs out, yet are plain characters
// inside "a..b" or "c..". A leading slash of either kind is refused, and so is a drive prefix,
// even in "c:evil.txt" where no slash follows the colon.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeEntryPath,
    ::testing::Values(EntryCase{"game/GAME.EXE", "game/GAME.EXE"}, EntryCase{"game\\DATA\\A.DAT", "game/DATA/A.DAT"},
                      EntryCase{"./game//x.txt", "game/x.txt"}, EntryCase{"game/", "game"}, EntryCase{"./", ""},
                      EntryCase{"a..b/c..", "a..b/c.."}, EntryCase{"Café (1990)/Read Me.txt", "Café (1990)/Read Me.txt"},
                      EntryCase{"../evil.txt", std::nullopt}, EntryCase{"game/../../evil.txt", std::nullopt},
                      EntryCase{"game\\..\\..\\evil.txt", std::nullopt}, EntryCase{"/etc/passwd", std::nullopt},
                      EntryCase{"\\evil.txt", std::nullopt}, EntryCase{"C:\\evil.txt", std::nullopt},
                      EntryCase{"c:evil.txt", std::nullopt}, EntryCase{"..", std::nullopt}));

class ZipExtraction : public zubtest::TempDirTest {};

TEST_F(ZipExtraction, ExtractsFoldersAndFilesOverwritingExistingOnes) {
    // Three megabytes and 17 bytes, so the last piece is a partial one for a buffer of any power
    // of two above 16. The pattern repeats after 251 bytes (0, 138, 25, ...), a prime length that
    // does not line up with such buffers, so a block lost, doubled or written to the wrong place
    // changes the content.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    writeZip(tmp / "game.zip", {{"game/", ""}, {"game/GAME.EXE", "MZ"}, {"game/DATA/BIG.DAT", big},
                                {"game/empty.txt", ""}, {"game/sub/deeper/", ""}});
    // The old content is longer than the new "MZ", so a file overwritten without being cut would
    // keep a tail of it. It is also made read-only, which stops an ordinary user from simply
    // opening it for writing.
    writeFile(tmp / "out" / "game" / "GAME.EXE", "older and longer content");
    fs::permissions(tmp / "out" / "game" / "GAME.EXE", fs::perms::owner_read, fs::perm_options::replace);

    extractZip(tmp / "game.zip", tmp / "out");
    EXPECT_EQ(zubtest::listTree(tmp / "out"),
              (std::vector<std::string>{"game/", "game/DATA/", "game/DATA/BIG.DAT", "game/GAME.EXE", "game/empty.txt",
                                        "game/sub/", "game/sub/deeper/"}));
    EXPECT_EQ(readFile(tmp / "out" / "game" / "GAME.EXE"), "MZ");
    EXPECT_EQ(readFile(tmp / "out" / "game" / "DATA" / "BIG.DAT"), big);
    EXPECT_EQ(fs::file_size(tmp / "out" / "game" / "empty.txt"), 0u);
}

TEST_F(ZipExtraction, KeepsModificationTimes) {
    fs::create_directories(tmp / "src" / "g");
    writeFile(tmp / "src" / "g" / "OLD.TXT", "old");
    // The source file gets a time decades back, so a file that just kept its moment of extraction
    // could not pass the two-second comparison below.
    ASSERT_EQ(std::system(("touch -t 199406011200.00 '" + (tmp / "src" / "g" / "OLD.TXT").string() + "'").c_str()), 0);
    // The change of folder happens in the child shell and leaves the test's own working folder
    // alone. It makes the entry names start at "g/", which is where the extracted file is looked
    // for.
    ASSERT_EQ(std::system(("cd '" + (tmp / "src").string() + "' && zip -q -r ../made.zip g").c_str()), 0);
    extractZip(tmp / "made.zip", tmp / "out");
    struct stat original {};
    struct stat extracted {};
    ASSERT_EQ(::stat((tmp / "src" / "g" / "OLD.TXT").c_str(), &original), 0);
    ASSERT_EQ(::stat((tmp / "out" / "g" / "OLD.TXT").c_str(), &extracted), 0);
    // ZIP times have a two-second resolution.
    EXPECT_LE(std::llabs(static_cast<long long>(original.st_mtime) - extracted.st_mtime), 2);
}

// The harmless entry comes first in the archive. Since the output folder must not exist
// afterwards, all names have to be checked before the first entry is written; checking each one
// just before unpacking it would leave GOOD.TXT behind.
TEST_F(ZipExtraction, EscapingEntryIsRefusedBeforeAnythingIsWritten) {
    for (const std::string bad : {"../evil.txt", "game/..\\..\\evil.txt", "/tmp/zub-evil.txt", "C:\\evil.txt"}) {
        const fs::path archive = tmp / "slip.zip";
        writeZip(archive, {{"game/GOOD.TXT", "good"}, {bad, "evil"}});
        // The output lies two levels down so that an escape would land inside the temporary
        // folder, where it can be seen: "../evil.txt" from "inner/out" would become
        // "inner/evil.txt", and one more level up would be "evil.txt" in the temporary folder
        // itself.
        const fs::path out = tmp / "inner" / "out";
        try {
            extractZip(archive, out);
            FAIL() << "extracted " << bad;
        } catch (const ZipError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(archive.string()), std::string::npos) << message;
            EXPECT_NE(message.find(bad), std::string::npos) << message;
        }
        EXPECT_FALSE(fs::exists(out)) << bad;
        EXPECT_FALSE(fs::exists(tmp / "inner" / "evil.txt"));
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/zub-evil.txt"));
    }
}

TEST_F(ZipExtraction, BrokenArchivesFailNamingTheArchive) {
    writeZip(tmp / "good.zip", {{"g/A.TXT", std::string(100000, 'a')}, {"g/B.TXT", std::string(5000, 'b')}});
    const std::string bytes = readFile(tmp / "good.zip");
    // A ZIP file ends with its central directory and end record, so the first half alone has lost
    // the list of entries.
    writeFile(tmp / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    writeFile(tmp / "notzip.zip", "this is not an archive at all, just text");
    writeFile(tmp / "empty.zip", "");
    // Flip bytes inside the first entry's compressed data: the CRC check must catch it.
    std::string corrupt = bytes;
    // The local header takes 30 bytes and the name "g/A.TXT" seven more, so without an extra field
    // the data starts at byte 37 and the range 60 to 89 lies within it. The headers and the
    // central directory stay intact, so the archive still opens and fails while the entry is read.
    for (size_t i = 60; i < 90; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    writeFile(tmp / "corrupt.zip", corrupt);
    // "absent.zip" is never created and stands for an archive that cannot be opened at all. Each
    // archive has its own output folder, so what one failed run may leave cannot affect the next.
    for (const std::string name : {"truncated.zip", "notzip.zip", "empty.zip", "corrupt.zip", "absent.zip"}) {
        try {
            extractZip(tmp / name, tmp / ("out-" + name));
            FAIL() << "extracted " << name;
        } catch (const ZipError& e) {
            EXPECT_NE(std::string(e.what()).find((tmp / name).string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipExtraction, WriterOutputIsReadByRealUnzip) {
    writeFile(tmp / "src.bin", std::string(70000, 'z'));
    {
        // The three ways of adding an entry are mixed in one archive: a bare folder, a file from
        // disk kept uncompressed, and data from memory. The archive is complete once close() has
        // returned, and the inner block also ends the writer before other programs open the file.
        ZipWriter writer(tmp / "made.zip");
        writer.addDirectory("GAME/");
        writer.addFile("GAME/SRC.BIN", tmp / "src.bin", false);
        writer.addData("GAME/Read Me (v1).txt", "hello\r\n", true);
        writer.close();
    }
    // The integrity test runs first, so a malformed archive is reported as such rather than as a
    // difference in content. std::system gives 0 when the shell ran and the command ended with
    // success.
    ASSERT_EQ(std::system(("unzip -tqq '" + (tmp / "made.zip").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("unzip -qq '" + (tmp / "made.zip").string() + "' -d '" + (tmp / "unzipped").string() + "'").c_str()), 0);
    EXPECT_EQ(readFile(tmp / "unzipped" / "GAME" / "SRC.BIN"), std::string(70000, 'z'));
    EXPECT_EQ(readFile(tmp / "unzipped" / "GAME" / "Read Me (v1).txt"), "hello\r\n");

    extractZip(tmp / "made.zip", tmp / "ours");
    EXPECT_EQ(zubtest::listTree(tmp / "ours"), zubtest::listTree(tmp / "unzipped"));
}

// Archives above a few megabytes are extracted by several threads; the result must not differ.
class LargeZipExtraction : public zubtest::TempDirTest {
protected:
    // A linear congruential generator working modulo 2^32, where unsigned overflow is well
    // defined. The top byte of the state is used because the low bits of such a generator repeat
    // after short periods. Seed 1 makes the state 1103527590, whose top byte is 65.
    static std::string noise(size_t size, unsigned seed) {
        std::string data(size, '\0');
        unsigned x = seed;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        return data;
    }
    // Forty files of 200000 bytes make 8 million bytes of data that hardly compresses, enough for
    // the threaded way of unpacking. File i lies in folder i % 5 and has i as its seed, so file 8
    // is "game/dir3/file8.dat" with content noise(200000, 8); other tests rely on this rule to
    // name a file and recompute its bytes.
    zubtest::ZipEntries manyFiles() {
        zubtest::ZipEntries entries;
        for (int i = 0; i < 40; ++i)
            entries.emplace_back("game/dir" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat",
                                 noise(200000, static_cast<unsigned>(i)));
        return entries;
    }
};

TEST_F(LargeZipExtraction, MatchesRealUnzip) {
    writeZip(tmp / "big.zip", manyFiles());
    extractZip(tmp / "big.zip", tmp / "ours");
    ASSERT_EQ(std::system(("unzip -qq '" + (tmp / "big.zip").string() + "' -d '" + (tmp / "theirs").string() + "'").c_str()), 0);
    const auto files = zubtest::listTree(tmp / "ours");
    EXPECT_EQ(files, zubtest::listTree(tmp / "theirs"));
    // Folders end with a slash in the listing and have no content to compare.
    for (const auto& file : files)
        if (file.back() != '/') {
            EXPECT_EQ(readFile(tmp / "ours" / file), readFile(tmp / "theirs" / file)) << file;
        }
}

TEST_F(LargeZipExtraction, LaterDuplicateWinsAndReadOnlyFilesAreOverwritten) {
    auto entries = manyFiles();
    // With backslashes this is a different stored name but the same path as file 1, so duplicates
    // have to be found by the resolved path. It is also far smaller than the first copy: were both
    // unpacked by different threads, the order of finishing could decide which one stays.
    entries.emplace_back("game\\dir1\\file1.dat", "second copy");
    writeZip(tmp / "dup.zip", entries);
    writeFile(tmp / "out" / "game" / "dir2" / "file2.dat", "old");
    fs::permissions(tmp / "out" / "game" / "dir2" / "file2.dat", fs::perms::owner_read, fs::perm_options::replace);
    extractZip(tmp / "dup.zip", tmp / "out");
    EXPECT_EQ(readFile(tmp / "out" / "game" / "dir1" / "file1.dat"), "second copy");
    EXPECT_EQ(readFile(tmp / "out" / "game" / "dir2" / "file2.dat"), noise(200000, 2));
}

TEST_F(LargeZipExtraction, FileWhereAFolderIsNeededFails) {
    auto entries = manyFiles();
    // Files 3, 8, 13 and so on need "game/dir3" as a folder, and this entry wants a file there.
    // Which step meets the clash first may depend on the order of work, so any standard exception
    // is accepted.
    entries.emplace_back("game/dir3", "a file named like a folder");
    writeZip(tmp / "clash.zip", entries);
    EXPECT_THROW(extractZip(tmp / "clash.zip", tmp / "out"), std::exception);
}

// Names that differ only by letter case are one name on a case-insensitive disk (the FAT cards the
// output goes to): folders merge under the spelling the archive gives first, and of files the later
// entry alone is unpacked, its clash with the earlier one answered; archives large enough to be
// shared out to threads alike.
struct LetterCaseCase {
    std::string label;
    zubtest::ZipEntries entries;
    std::vector<std::string> tree; // what the entries give, in the "case" tree
    std::vector<std::pair<std::string, std::string>> contents;
    // Pairs of the replaced entry and the one that replaced it, in archive order. Both are spelled
    // as in the archive, not as the merged path on disk: "CASE/DATA/level.dat" is reported that
    // way although it is unpacked to "case/Data/level.dat".
    std::vector<CaseClash> clashes;
    bool large = false; // among the many files of a large archive
};
// The label also becomes part of the test's name through PrintToStringParamName, so it must be
// unique and consist of letters, digits and underscores.
std::ostream& operator<<(std::ostream& os, const LetterCaseCase& c) { return os << c.label; }

// The parameter comes from WithParamInterface because the fixture is already a test class;
// TestWithParam would bring in a second Test base.
class ZipLetterCase : public LargeZipExtraction, public ::testing::WithParamInterface<LetterCaseCase> {};

TEST_P(ZipLetterCase, UnpacksAsACaseInsensitiveDiskWould) {
    const LetterCaseCase& c = GetParam();
    zubtest::ZipEntries entries = c.large ? manyFiles() : zubtest::ZipEntries{};
    // The entries of the case follow the many files, so their order among themselves, which
    // decides the winner and the folder spelling, is the same in small and large archives.
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    writeZip(tmp / "case.zip", entries);
    EXPECT_EQ(extractZip(tmp / "case.zip", tmp / "out"), c.clashes);
    std::vector<std::string> tree = zubtest::listTree(tmp / "out");
    // Drops the folder "game/" and all below it, so a case lists its own tree alone whether or not
    // the many files were added.
    std::erase_if(tree, [](const std::string& path) { return path.starts_with("game/"); });
    EXPECT_EQ(tree, c.tree);
    for (const auto& [path, content] : c.contents) EXPECT_EQ(readFile(tmp / "out" / path), content) << path;
    if (c.large) {
        EXPECT_EQ(readFile(tmp / "out" / "game" / "dir3" / "file8.dat"), noise(200000, 8));
    }
}

// Clashes form a chain: of a.txt, A.TXT and A.txt the second replaces the first and the third the
// second, giving two pairs and one file. The same spelling twice, also with a backslash, is
// replaced without a clash, and folders merge without one. In the large archive the earlier file
// has three megabytes and the later one five bytes, so the winner must not depend on which is
// finished first. Expected trees are in byte order, with capitals before small letters.
INSTANTIATE_TEST_SUITE_P(
    Names, ZipLetterCase,
    ::testing::Values(
        LetterCaseCase{"LaterFileKept",
                       {{"case/HELLO.COM", "first"}, {"case/hello.com", "second"}},
                       {"case/", "case/hello.com"},
                       {{"case/hello.com", "second"}},
                       {{"case/HELLO.COM", "case/hello.com"}}},
        LetterCaseCase{"FoldersMerge",
                       {{"case/DATA/A.TXT", "a"}, {"case/data/B.TXT", "b"}, {"case/Data/", ""}, {"CASE/data/sub/", ""}},
                       {"case/", "case/DATA/", "case/DATA/A.TXT", "case/DATA/B.TXT", "case/DATA/sub/"},
                       {{"case/DATA/A.TXT", "a"}, {"case/DATA/B.TXT", "b"}},
                       {}},
        LetterCaseCase{"FilesInFoldersOfOtherCase",
                       {{"case/Data/LEVEL.DAT", "1"}, {"CASE/DATA/level.dat", "2"}, {"Case/data/OTHER.DAT", "3"}},
                       {"case/", "case/Data/", "case/Data/OTHER.DAT", "case/Data/level.dat"},
                       {{"case/Data/level.dat", "2"}, {"case/Data/OTHER.DAT", "3"}},
                       {{"case/Data/LEVEL.DAT", "CASE/DATA/level.dat"}}},
        LetterCaseCase{"ThreeSpellingsLastKept",
                       {{"case/a.txt", "1"}, {"case/A.TXT", "2"}, {"case/A.txt", "3"}},
                       {"case/", "case/A.txt"},
                       {{"case/A.txt", "3"}},
                       {{"case/a.txt", "case/A.TXT"}, {"case/A.TXT", "case/A.txt"}}},
        LetterCaseCase{"SameNameTwiceIsNoClash",
                       {{"case/a.txt", "1"}, {"case\\a.txt", "2"}},
                       {"case/", "case/a.txt"},
                       {{"case/a.txt", "2"}},
                       {}},
        LetterCaseCase{"LargeArchive",
                       {{"case/BIG.DAT", std::string(3 << 20, 'b')}, {"case/big.dat", "small"}, {"Case/Other.dat", "o"}},
                       {"case/", "case/Other.dat", "case/big.dat"},
                       {{"case/big.dat", "small"}},
                       {{"case/BIG.DAT", "case/big.dat"}},
                       true}),
    ::testing::PrintToStringParamName());

TEST_F(LargeZipExtraction, CorruptEntryIsNamed) {
    writeZip(tmp / "big.zip", manyFiles());
    std::string bytes = readFile(tmp / "big.zip");
    // The stored name of the 21st entry, then damage inside its data.
    const size_t at = bytes.find("game/dir0/file20.dat");
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at + 200; i < at + 400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x33);
    writeFile(tmp / "bad.zip", bytes);
    try {
        extractZip(tmp / "bad.zip", tmp / "out");
        FAIL() << "extracted a corrupt archive";
    } catch (const ZipError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("file20.dat"), std::string::npos) << message;
        EXPECT_NE(message.find((tmp / "bad.zip").string()), std::string::npos) << message;
    }
}

// Without close() the destructor must give up the archive: nothing may appear under its name,
// though an entry was already added.
TEST_F(ZipExtraction, UnwrittenWriterLeavesNoArchive) {
    {
        ZipWriter writer(tmp / "never.zip");
        writer.addData("A.TXT", "a");
    }
    EXPECT_FALSE(fs::exists(tmp / "never.zip"));
}

// ---- Writing -------------------------------------------------------------------------------------

// Pseudo-random bytes: they do not compress.
std::string randomBytes(size_t size, unsigned seed) {
    std::string data(size, '\0');
    // The xorshift steps below turn a state of zero into zero for ever. Using seed + 1 keeps seed
    // 0 away from that, and the odd multiplier spreads neighbouring seeds over all 64 bits.
    std::uint64_t x = 0x9e3779b97f4a7c15ull * (seed + 1);
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return data;
}

// Text of numbered lines: compresses well, and no two megabytes are alike.
std::string textBytes(size_t size, unsigned seed) {
    std::string data;
    data.reserve(size + 64);
    for (unsigned line = 0; data.size() < size; ++line)
        data += "line " + std::to_string(line * 7 + seed) + " of the level table, value " +
                std::to_string((line * 2654435761u + seed) % 1000) + "\r\n";
    data.resize(size);
    return data;
}

struct ArchivedEntry {
    std::string name;
    zip_uint16_t method;
    zip_uint64_t size;
    zip_uint64_t compressedSize;
};

// The entries of an archive in their order, as libzip reads them.
std::vector<ArchivedEntry> entriesOf(const fs::path& archive) {
    int code = 0;
    // zip_discard closes the archive without writing anything back, and also runs when an
    // exception leaves the function. The deleter is not called for a null pointer, so a failed
    // open may simply throw.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(archive.c_str(), ZIP_RDONLY, &code), zip_discard);
    if (!za) throw std::runtime_error("cannot open " + archive.string());
    std::vector<ArchivedEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st);
        // The name in the stat belongs to the open archive; building the entry copies it into a
        // string that outlives the archive.
        entries.push_back({st.name, st.comp_method, st.size, st.comp_size});
    }
    return entries;
}

bool passesUnzipTest(const fs::path& archive) {
    return std::system(("unzip -tqq '" + archive.string() + "' >/dev/null").c_str()) == 0;
}

// ---- Damaged entries -----------------------------------------------------------------------------

// Little-endian fields of a ZIP header.
std::uint32_t field32(const std::string& bytes, size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down: 78 56 34 12 in the file becomes 0x12345678. Without the
    // cast to unsigned char, a byte from 0x80 up could be sign-extended and set all the higher
    // bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}
void setField32(std::string& bytes, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The first kind changes the entry's data and leaves the headers right. The others leave the data
// intact and change one field of the central directory, so they are noticed only if the unpacked
// bytes are checked against that record.
enum class Damage { FlippedData, CentralCrc, CentralSizeLarger, CentralSizeSmaller };

struct DamageCase {
    std::string name;
    // A function rather than a string, so that the megabytes are made when the test runs and not
    // for all cases at registration.
    std::function<std::string()> content;
    zip_int32_t method;
    Damage damage;
    std::string reason; // in the message; empty: any reason
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

class DamagedEntry : public zubtest::TempDirTest, public ::testing::WithParamInterface<DamageCase> {};

// Whichever way an entry is read (small deflated ones in one piece, large ones streamed, stored ones
// copied), damaged data or a central directory that lies about it fails with the archive, the entry
// and the reason, like an entry read by libzip itself.
TEST_P(DamagedEntry, FailsNamingArchiveEntryAndReason) {
    const std::string content = GetParam().content();
    const fs::path good = tmp / "good.zip";
    {
        int code = 0;
        zip_t* za = zip_open(good.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(za, nullptr);
        // The last argument 0 leaves the buffer with the caller, and libzip reads it no earlier
        // than zip_close. So the content must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(za, "GAME/LEVEL.DAT", src, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), GetParam().method, 6), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    std::string bytes = readFile(good);
    // Makes sure the case tests the way of reading it is meant for: with another method the damage
    // could still be found, but by different code.
    ASSERT_EQ(entriesOf(good).at(0).method, GetParam().method);
    // The data follows the 30 fixed bytes of the local header, the name and the extra field, whose
    // lengths are little-endian 16-bit values at offsets 26 and 28. "GAME/LEVEL.DAT" has 14 bytes,
    // so without an extra field the data starts at 44.
    const size_t dataStart = 30 + (static_cast<unsigned char>(bytes[26]) | static_cast<unsigned char>(bytes[27]) << 8) +
                             (static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8);
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    switch (GetParam().damage) {
    case Damage::FlippedData:
        // Changes 64 bytes from the middle of the data on, well away from the headers on both
        // sides.
        for (size_t i = 0; i < 64; ++i) bytes[dataStart + (central - dataStart) / 2 + i] ^= 0x5A;
        break;
    case Damage::CentralCrc:
        // The CRC-32 is at offset 16 of a central directory record. One changed bit is enough, and
        // the data still unpacks without trouble, so the comparison at the end is what must fail.
        setField32(bytes, central + 16, field32(bytes, central + 16) ^ 0x00010000u);
        break;
    case Damage::CentralSizeLarger:
        // Offset 24 holds the uncompressed size. For the 200000-byte text the record now promises
        // 201000 bytes, so the data ends too early; the opposite case promises 199000 and has data
        // left over.
        setField32(bytes, central + 24, field32(bytes, central + 24) + 1000);
        break;
    case Damage::CentralSizeSmaller:
        setField32(bytes, central + 24, field32(bytes, central + 24) - 1000);
        break;
    }
    const fs::path bad = tmp / "bad.zip";
    writeFile(bad, bytes);
    try {
        extractZip(bad, tmp / "out");
        FAIL() << "extracted a damaged archive";
    } catch (const ZipError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(bad.string()), std::string::npos) << message;
        EXPECT_NE(message.find("GAME/LEVEL.DAT"), std::string::npos) << message;
        if (!GetParam().reason.empty()) {
            EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        }
    }
    // The undamaged archive reads back as it was written.
    extractZip(good, tmp / "again");
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of content.
    EXPECT_TRUE(readFile(tmp / "again" / "GAME" / "LEVEL.DAT") == content);
}

// The reason is fixed where the data itself can be read to its end. Flipped bytes in a deflated
// stream may break the decoder before any CRC is compared, so the reason is left open there;
// stored data has no structure to break, and the CRC alone shows the change.
INSTANTIATE_TEST_SUITE_P(
    Ways, DamagedEntry,
    ::testing::Values(
        DamageCase{"small_deflated_flipped", [] { return textBytes(200000, 1); }, ZIP_CM_DEFLATE, Damage::FlippedData, ""},
        DamageCase{"small_deflated_crc", [] { return textBytes(200000, 1); }, ZIP_CM_DEFLATE, Damage::CentralCrc, "CRC error"},
        DamageCase{"small_deflated_larger", [] { return textBytes(200000, 1); }, ZIP_CM_DEFLATE, Damage::CentralSizeLarger, ""},
        DamageCase{"small_deflated_smaller", [] { return textBytes(200000, 1); }, ZIP_CM_DEFLATE, Damage::CentralSizeSmaller, ""},
        DamageCase{"large_deflated_flipped", [] { return textBytes(9 << 20, 2); }, ZIP_CM_DEFLATE, Damage::FlippedData, ""},
        DamageCase{"large_deflated_crc", [] { return textBytes(9 << 20, 2); }, ZIP_CM_DEFLATE, Damage::CentralCrc, "CRC error"},
        DamageCase{"large_deflated_larger", [] { return textBytes(9 << 20, 2); }, ZIP_CM_DEFLATE, Damage::CentralSizeLarger, ""},
        DamageCase{"large_deflated_smaller", [] { return textBytes(9 << 20, 2); }, ZIP_CM_DEFLATE, Damage::CentralSizeSmaller, ""},
        DamageCase{"stored_flipped", [] { return randomBytes(3 << 20, 3); }, ZIP_CM_STORE, Damage::FlippedData, "CRC error"},
        DamageCase{"stored_crc", [] { return randomBytes(3 << 20, 3); }, ZIP_CM_STORE, Damage::CentralCrc, "CRC error"},
        DamageCase{"stored_larger", [] { return randomBytes(3 << 20, 3); }, ZIP_CM_STORE, Damage::CentralSizeLarger, ""}),
    [](const auto& info) { return info.param.name; });

// Entries we do not unpack ourselves still go through libzip: another compression method reads
// back, an encrypted entry fails naming the archive (there is no password to give).
TEST_F(ZipExtraction, OtherMethodsAndEncryptionGoThroughLibzip) {
    writeFile(tmp / "src" / "GAME" / "README.TXT", textBytes(50000, 9));
    ASSERT_EQ(std::system(("cd '" + (tmp / "src").string() +
                           "' && zip -q -r -Z bzip2 ../bzip2.zip GAME && zip -q -r -P secret ../locked.zip GAME")
                              .c_str()),
              0);
    // The folder entry "GAME/" comes first, so the file is the last entry. The check proves that
    // the zip command really used the other method.
    ASSERT_EQ(entriesOf(tmp / "bzip2.zip").back().method, ZIP_CM_BZIP2);
    extractZip(tmp / "bzip2.zip", tmp / "out");
    EXPECT_TRUE(readFile(tmp / "out" / "GAME" / "README.TXT") == textBytes(50000, 9));
    try {
        extractZip(tmp / "locked.zip", tmp / "locked");
        FAIL() << "extracted an encrypted entry";
    } catch (const ZipError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find((tmp / "locked.zip").string()), std::string::npos) << message;
        EXPECT_NE(message.find("GAME/README.TXT"), std::string::npos) << message;
    }
}

struct WrittenCase {
    std::string name;
    std::function<std::string()> content;
    zip_uint16_t method; // how zipFolder keeps it
};

std::ostream& operator<<(std::ostream& os, const WrittenCase& c) { return os << c.name; }

class ZipFolderEntry : public zubtest::TempDirTest, public ::testing::WithParamInterface<WrittenCase> {};

// Each kind of file comes back byte for byte, through our reader and through Info-ZIP's, kept the
// way that costs least: what compresses is deflated, large incompressible data is stored.
TEST_P(ZipFolderEntry, IsKeptTheCheapWayAndReadsBack) {
    const std::string content = GetParam().content();
    writeFile(tmp / "game" / "DATA" / "FILE.BIN", content);
    zipFolder(tmp / "game", tmp / "game.zip");

    const auto entries = entriesOf(tmp / "game.zip");
    // The zipped folder itself gets no entry: names start below "game", and the folder "DATA/"
    // comes before the file in it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "DATA/");
    EXPECT_EQ(entries[1].name, "DATA/FILE.BIN");
    EXPECT_EQ(entries[1].method, GetParam().method);
    EXPECT_EQ(entries[1].size, content.size());
    if (GetParam().method == ZIP_CM_STORE) {
        EXPECT_EQ(entries[1].compressedSize, content.size());
    }
    ASSERT_TRUE(passesUnzipTest(tmp / "game.zip"));
    ASSERT_EQ(std::system(("unzip -qq '" + (tmp / "game.zip").string() + "' -d '" + (tmp / "theirs").string() + "'").c_str()), 0);
    EXPECT_TRUE(readFile(tmp / "theirs" / "DATA" / "FILE.BIN") == content);
    extractZip(tmp / "game.zip", tmp / "ours");
    EXPECT_TRUE(readFile(tmp / "ours" / "DATA" / "FILE.BIN") == content);
}

// The empty file is the exception among small ones, as it is expected to be stored. The mixed case
// starts with five megabytes that do not compress, so judging a large file by its beginning alone
// would store it and miss the gain from the text that follows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ZipFolderEntry,
    ::testing::Values(
        WrittenCase{"empty", [] { return std::string(); }, ZIP_CM_STORE},
        WrittenCase{"small_text", [] { return textBytes(70000, 1); }, ZIP_CM_DEFLATE},
        // Small files are deflated whatever they hold (stored blocks when nothing is gained).
        WrittenCase{"small_random", [] { return randomBytes(300000, 2); }, ZIP_CM_DEFLATE},
        WrittenCase{"large_random", [] { return randomBytes(9 << 20, 3); }, ZIP_CM_STORE},
        // Larger than the pieces and than what the workers may hold ahead: many pieces, one stream.
        WrittenCase{"large_text", [] { return textBytes(40 << 20, 4); }, ZIP_CM_DEFLATE},
        // A CD image: packed media first, then plain data; deflated, the media in stored blocks.
        WrittenCase{"large_mixed", [] { return randomBytes(5 << 20, 5) + textBytes(3 << 20, 5) + randomBytes(1 << 20, 6); },
                    ZIP_CM_DEFLATE}),
    [](const auto& info) { return info.param.name; });

// A game folder of a large level file and many small ones comes out no larger than Info-ZIP's.
TEST_F(ZipExtraction, GameFolderIsNoLargerThanInfoZipAtLevelSix) {
    writeFile(tmp / "game" / "LEVELS.DAT", textBytes(12 << 20, 7));
    for (int i = 0; i < 100; ++i)
        writeFile(tmp / "game" / "TEXT" / ("T" + std::to_string(i) + ".TXT"), textBytes(20000 + 97 * static_cast<size_t>(i), static_cast<unsigned>(i)));
    zipFolder(tmp / "game", tmp / "ours.zip");
    // Run from inside the folder with "." so that the names start at the same level as in our
    // archive. Names count in the size of an archive, so a prefix would make the other one larger
    // and the comparison too easy.
    ASSERT_EQ(std::system(("cd '" + (tmp / "game").string() + "' && zip -q -r -6 ../theirs.zip .").c_str()), 0);
    EXPECT_LE(fs::file_size(tmp / "ours.zip"), fs::file_size(tmp / "theirs.zip"));
}

// Hundreds of files deflated on several threads: the archive lists the folder in sorted order, as
// one thread writing one entry after the other would, and every file reads back.
TEST_F(ZipExtraction, ManyFilesZippedInParallelKeepOrderAndContent) {
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        // Spreads the files over 21 folders, with neighbours in the loop going to different ones,
        // so the order of creation is far from the sorted order expected in the archive.
        const std::string dir = "D" + std::to_string(i % 7) + "/S" + std::to_string(i % 3);
        const std::string name = dir + "/F" + std::to_string(i) + ".DAT";
        // Sizes run from 0 to 49 * 3001 = 147049 bytes, and every 50th file is empty. Threads
        // therefore finish in an order unlike that of the entries, which the writer must restore.
        const size_t size = static_cast<size_t>(i % 50) * 3001;
        writeFile(tmp / "game" / name, i % 4 == 0 ? randomBytes(size, static_cast<unsigned>(i))
                                                   : textBytes(size, static_cast<unsigned>(i)));
    }
    writeFile(tmp / "game" / "BIG.BIN", textBytes(6 << 20, 99));
    zipFolder(tmp / "game", tmp / "game.zip");

    std::vector<std::string> names;
    for (const auto& entry : entriesOf(tmp / "game.zip")) names.push_back(entry.name);
    EXPECT_EQ(names, zubtest::listTree(tmp / "game"));
    ASSERT_TRUE(passesUnzipTest(tmp / "game.zip"));
    extractZip(tmp / "game.zip", tmp / "out");
    const auto files = zubtest::listTree(tmp / "game");
    // Fatal, because the loop below opens these files in both trees and a missing one would only
    // add confusing failures.
    ASSERT_EQ(zubtest::listTree(tmp / "out"), files);
    for (const auto& file : files)
        if (file.back() != '/') {
            EXPECT_TRUE(readFile(tmp / "out" / file) == readFile(tmp / "game" / file)) << file;
        }
}

struct VanishedCase {
    std::string name;
    size_t size;
};

std::ostream& operator<<(std::ostream& os, const VanishedCase& c) { return os << c.name; }

class ZipWriterFailure : public zubtest::TempDirTest, public ::testing::WithParamInterface<VanishedCase> {};

// Files are read when the archive is written: one gone by then fails the archive, naming the file,
// and leaves no archive behind.
TEST_P(ZipWriterFailure, FileGoneBeforeCloseIsNamed) {
    writeFile(tmp / "KEEP.TXT", textBytes(10000, 1));
    writeFile(tmp / "GONE.DAT", textBytes(GetParam().size, 2));
    {
        // The inner block destroys the writer before the folder is checked, so cleaning up in
        // close() and in the destructor both count.
        ZipWriter writer(tmp / "out.zip");
        writer.addFile("KEEP.TXT", tmp / "KEEP.TXT");
        writer.addFile("GONE.DAT", tmp / "GONE.DAT");
        // Removed between adding and closing: addFile has seen the file, and close() is the first
        // to miss it. The good file was added before it, so the failure comes with part of the
        // archive already accounted for.
        fs::remove(tmp / "GONE.DAT");
        try {
            writer.close();
            FAIL() << "wrote an archive without its file";
        } catch (const ZipError& e) {
            EXPECT_NE(std::string(e.what()).find((tmp / "GONE.DAT").string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find((tmp / "out.zip").string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(tmp / "out.zip"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZipWriterFailure,
                         ::testing::Values(VanishedCase{"whole", 50000}, VanishedCase{"in_pieces", 6 << 20}),
                         [](const auto& info) { return info.param.name; });

} // namespace

namespace {

constexpr std::uint64_t megabyte = 1 << 20;

struct StopCase {
    std::string label;
    bool deflated; // the entry deflated, else stored
};
std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.label; }

class ZipStop : public zubtest::TempDirTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // An archive of one large entry of zeros, "big/ZEROS.BIN", and the entry's size.
    std::uint64_t bigArchive(const fs::path& archive) {
        // The stored archive is written directly by the helper as a sparse file; the deflated one
        // is made by zipFolder from a sparse source, which is removed again. The two have
        // different sizes, so the caller must use the returned one.
        if (!GetParam().deflated) {
            zubtest::writeSparseZerosZip(archive, "big/ZEROS.BIN", 48 * megabyte);
            return 48 * megabyte;
        }
        zubtest::writeSparseZeros(tmp / "source" / "big" / "ZEROS.BIN", 24 * megabyte);
        zipFolder(tmp / "source", archive);
        fs::remove_all(tmp / "source");
        return 24 * megabyte;
    }
};

// Unpacking asks the stop check every few megabytes; told to stop, it writes nothing more.
TEST_P(ZipStop, UnpackingAsksFromTimeToTimeAndStopsWhenTold) {
    const fs::path archive = tmp / "big.zip";
    const std::uint64_t size = bigArchive(archive);

    int asked = 0;
    // Returning false means go on. The bounds below allow one question per one to eight megabytes
    // of content: 6 to 48 questions for 48 megabytes, 3 to 24 for 24.
    extractZip(archive, tmp / "whole", [&asked] {
        ++asked;
        return false;
    });
    EXPECT_EQ(fs::file_size(tmp / "whole" / "big" / "ZEROS.BIN"), size);
    EXPECT_GE(static_cast<std::uint64_t>(asked), size / (8 * megabyte)) << "asked too rarely";
    EXPECT_LE(static_cast<std::uint64_t>(asked), size / megabyte) << "asked too often";
    fs::remove_all(tmp / "whole");

    const fs::path unpacked = tmp / "part" / "big" / "ZEROS.BIN";
    asked = 0;
    std::uintmax_t writtenWhenStopped = 0;
    try {
        extractZip(archive, tmp / "part", [&] {
            // Notes the size of the output at each question; the last value is from the moment of
            // the stop. file_size throws for a missing file, so this also needs the output file to
            // exist by the first question.
            writtenWhenStopped = fs::file_size(unpacked);
            return ++asked == 2;
        });
        FAIL() << "the unpacking went on to the end";
    } catch (const ConversionStopped& stopped) {
        EXPECT_EQ(std::string(stopped.what()), "stopped while unpacking " + archive.string());
    }
    EXPECT_EQ(asked, 2);
    EXPECT_GT(writtenWhenStopped, 0u);
    // The partly written file may stay, but it must not have grown since the answer to stop. A
    // buffer flushed after that answer would show here.
    EXPECT_EQ(fs::file_size(unpacked), writtenWhenStopped) << "written after the stop";
}

// Writing an archive asks the stop check every few megabytes; told to stop, it leaves no archive
// and no temporary file behind.
TEST_P(ZipStop, WritingAsksFromTimeToTimeAndStopsWhenTold) {
    const std::uint64_t size = 48 * megabyte;
    zubtest::writeSparseZeros(tmp / "in" / "ZEROS.BIN", size);

    int asked = 0;
    {
        ZipWriter zip(tmp / "whole.zip");
        zip.addFile("ZEROS.BIN", tmp / "in" / "ZEROS.BIN", GetParam().deflated);
        zip.close([&asked] {
            ++asked;
            return false;
        });
    }
    const ZipDirectory written(tmp / "whole.zip");
    ASSERT_EQ(written.entries().size(), 1u);
    EXPECT_EQ(written.entries()[0].size, size);
    EXPECT_GE(static_cast<std::uint64_t>(asked), size / (8 * megabyte)) << "asked too rarely";
    EXPECT_LE(static_cast<std::uint64_t>(asked), size / megabyte) << "asked too often";
    // The final check lists the whole temporary folder, so this archive has to go first.
    fs::remove(tmp / "whole.zip");

    asked = 0;
    {
        // The block ends the writer before the folder is listed, so a temporary file still held by
        // it would have been removed by then or is found as a leftover.
        ZipWriter zip(tmp / "out.zip");
        zip.addFile("ZEROS.BIN", tmp / "in" / "ZEROS.BIN", GetParam().deflated);
        try {
            zip.close([&asked] { return ++asked == 2; });
            FAIL() << "the archive was written to the end";
        } catch (const ConversionStopped& stopped) {
            EXPECT_EQ(std::string(stopped.what()), "stopped while writing " + (tmp / "out.zip").string());
        }
    }
    EXPECT_EQ(asked, 2);
    // Lists everything instead of asking for "out.zip" alone, because the name of a temporary file
    // is not known here. Just the input may remain.
    EXPECT_EQ(zubtest::listTree(tmp), (std::vector<std::string>{"in/", "in/ZEROS.BIN"}));
}

INSTANTIATE_TEST_SUITE_P(Entries, ZipStop,
                         ::testing::Values(StopCase{"Stored", false}, StopCase{"Deflated", true}),
                         [](const auto& info) { return info.param.label; });

} // namespace
