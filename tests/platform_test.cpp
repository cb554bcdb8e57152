/*
 * Exercises the platform layer against the real file system, real child processes and the real
 * environment, using no mocks. The fixtures work inside a folder `tmp`, where each test lays out
 * what it needs before calling the library. The lock and layout tests also start other programs,
 * because a lock held elsewhere and a program finding its own data cannot be shown within one
 * process. The remaining tests write bytes, names or variables through one call and read them back
 * through another, so both directions must agree.
 */
#include "base/platform.h"
#include "base/programfolders.h"
#include "base/errors.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include "collections/collection.h"
#include "collections/gameindex.h"

#include "testsupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

class FolderLockTest : public zubtest::TempDirTest {};

TEST_F(FolderLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock) {
    {
        // The inner block fixes the order of release: `second` is destroyed before `first`, so the
        // check after the block sees the file removed by the real holder and not by the refused
        // lock.
        FolderLock first(tmp, ".lock");
        ASSERT_EQ(first.state(), FolderLock::State::held);
        EXPECT_TRUE(fs::exists(tmp / ".lock"));
        FolderLock second(tmp, ".lock");
        EXPECT_EQ(second.state(), FolderLock::State::busy) << "a second open of the lock file in one process too";
        EXPECT_TRUE(fs::exists(tmp / ".lock")) << "a refused lock leaves the holder's file";
    }
    EXPECT_FALSE(fs::exists(tmp / ".lock"));
    // The same name must be lockable again in the same process, so nothing of the earlier holder
    // may linger.
    FolderLock again(tmp, ".lock");
    EXPECT_EQ(again.state(), FolderLock::State::held);
}

// Another process holds it (flock(1) takes the same kind of lock; with --no-fork the command it
// runs is the holder); once that process is gone, however it ended, the lock is free even though
// its file stays.
TEST_F(FolderLockTest, AnotherProcessHoldsItUntilItEnds) {
    // "locked" is printed only once flock has the lock, and `--nonblock` makes flock give up at
    // once instead of waiting if it cannot get it. The shell then replaces itself with sleep, so a
    // single process holds the lock and the signal below reaches exactly that one.
    zubtest::Child holder({"/usr/bin/flock", "--nonblock", "--no-fork", (tmp / ".lock").string(), "/bin/sh", "-c",
                         "echo locked; exec sleep 30"});
    bool locked = false;
    holder.readLines([&](const std::string& line) {
        if (line != "locked") return;
        locked = true;
        // Tried from inside the callback because the holder is known to be alive only between its
        // line and the kill.
        FolderLock attempt(tmp, ".lock");
        EXPECT_EQ(attempt.state(), FolderLock::State::busy);
        // Killing the holder also closes its end of the output, so reading need not last the 30
        // seconds of the sleep. SIGKILL cannot be caught, so the holder has no chance to remove
        // its file.
        holder.signal(SIGKILL);
    });
    // The lock goes only when the process has really ended, so the wait has to come before the
    // next attempt to take it.
    holder.wait();
    // If flock could not run, the callback would never have compared anything; this keeps the test
    // from passing on that account.
    ASSERT_TRUE(locked);
    ASSERT_TRUE(fs::exists(tmp / ".lock")) << "a killed holder leaves its lock file";
    FolderLock free(tmp, ".lock");
    EXPECT_EQ(free.state(), FolderLock::State::held);
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheFileIsAnErrorNamingIt) {
    // A missing folder is reported by an exception and not as `busy`, so a caller cannot mistake
    // it for another holder.
    EXPECT_THROW(FolderLock(tmp / "missing", ".lock"), std::runtime_error);
    // The link's target does not exist. An ordinary creating open would follow the link and make
    // `elsewhere`, so the throw shows that the link itself is refused.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "dangling");
    EXPECT_THROW(FolderLock(tmp, "dangling"), std::runtime_error) << "the lock file is never a link";
}

// Where the shipped files are found, for the layouts a program runs from. Folders end in "/";
// other entries are files.
struct DataFolderCase {
    const char* layout;
    std::vector<std::string> entries;
    // Relative to the case's own root and passed on as written, trailing separator included.
    std::string executableFolder;
    std::string expected;
};

// Together the cases fix an order of choice: a `data` folder beside the executable wins; next
// comes `../share/zubconverter`, but only for an executable in a folder named `bin` and only if it
// has a `data` folder; otherwise the answer is the executable's folder. A plain file named `data`
// counts as absent in both places.
const DataFolderCase dataFolderCases[] = {
    {"the program folder a build lays out", {"app/data/", "app/conf/", "app/gui/"}, "app", "app"},
    {"an installed copy", {"usr/bin/", "usr/share/zubconverter/data/", "usr/share/zubconverter/conf/"}, "usr/bin",
     "usr/share/zubconverter"},
    {"an installed copy named with a trailing separator", {"usr/bin/", "usr/share/zubconverter/data/"}, "usr/bin/",
     "usr/share/zubconverter"},
    {"data beside the executable wins over an install", {"usr/bin/data/", "usr/share/zubconverter/data/"}, "usr/bin",
     "usr/bin"},
    {"an install folder without data", {"usr/bin/", "usr/share/zubconverter/conf/"}, "usr/bin", "usr/bin"},
    {"an install's data that is a file", {"usr/bin/", "usr/share/zubconverter/data"}, "usr/bin", "usr/bin"},
    {"a file named data beside the executable", {"usr/bin/data", "usr/share/zubconverter/data/"}, "usr/bin",
     "usr/share/zubconverter"},
    {"an executable outside a bin folder", {"opt/zub/", "opt/share/zubconverter/data/"}, "opt/zub", "opt/zub"},
    {"nothing shipped anywhere", {"app/"}, "app", "app"},
};

class ShippedDataFolderTest : public zubtest::TempDirTest {};

TEST_F(ShippedDataFolderTest, FindsTheShippedFilesOfEachLayout) {
    for (const DataFolderCase& c : dataFolderCases) {
        SCOPED_TRACE(c.layout);
        // The position in the table names the root, so the first case uses `tmp/0` and no case
        // sees another's files. The subtraction needs `c` to be a reference into the array; a copy
        // would have an unrelated address.
        const fs::path root = tmp / std::to_string(&c - dataFolderCases);
        for (const std::string& entry : c.entries) {
            if (entry.ends_with('/')) {
                fs::create_directories(root / entry);
            } else {
                // A file entry may be the only one to mention its folder, as with
                // `usr/share/zubconverter/data`, so the parents are made first.
                fs::create_directories((root / entry).parent_path());
                zubtest::writeFile(root / entry, "x");
            }
        }
        // Paths compare element by element, so `usr/bin/../share` would differ from `usr/share`,
        // and `usr/bin/` from `usr/bin`. The result must therefore come back already normalized.
        const fs::path expected = root / c.expected;
        EXPECT_EQ(shippedDataFolder(root / c.executableFolder), expected.lexically_normal());
    }
}

// Copies the built command-line program into a layout and lets it build the game index of a
// collection: the index lands beside the program only in a portable program folder, else in the
// user's cache folder, and an installed copy writes nothing beside itself.
TEST_F(ShippedDataFolderTest, TheProgramWritesWhereItsLayoutSays) {
    const fs::path collection = tmp / "collection";
    zubtest::copySample("ZubDOS", collection);
    // Only the name is used, as the folder is what differs between the layouts.
    const fs::path indexName = gameIndexPath("", ZUBDOS).filename();
    // The folders are relative to `tmp`. For the first two layouts the executable and data folders
    // are the same, which is what makes a program folder; the marker alone then decides between
    // `app/data` and the user's cache.
    struct Layout {
        const char* name;
        const char* executableFolder;
        const char* dataFolder;
        bool marker;
        const char* cacheHome; // XDG_CACHE_HOME, or empty for unset
        const char* indexFolder;
    };
    const fs::path home = tmp / "home";
    for (const Layout& layout :
         {Layout{"portable program folder", "app", "app", true, "", "app/data"},
          Layout{"program folder without the marker", "bare", "bare", false, "", "home/.cache/zubconverter/indexes"},
          Layout{"installed", "root/usr/bin", "root/usr/share/zubconverter", false, "xdg-cache",
                 "xdg-cache/zubconverter/indexes"},
          Layout{"installed, relative XDG_CACHE_HOME", "root2/usr/bin", "root2/usr/share/zubconverter", false,
                 "relative", "home/.cache/zubconverter/indexes"}}) {
        SCOPED_TRACE(layout.name);
        // Two layouts expect their index under `home/.cache`. Without emptying `home` each round,
        // the index left by the earlier one would satisfy the check for the later one.
        fs::remove_all(home);
        fs::create_directories(home);
        zubtest::ScopedEnvironment environment;
        environment.set("HOME", home.string());
        // The variables of whoever runs the tests must not steer the child, so those not under
        // test are removed before it starts.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) environment.unset(name);
        // "relative" is turned into `relative/cache` and handed over without `tmp`, so it stays a
        // relative path, which the program has to ignore in favour of `home/.cache`. Other values
        // become absolute paths below `tmp`.
        if (*layout.cacheHome)
            environment.set("XDG_CACHE_HOME", std::string(layout.cacheHome) == "relative"
                                                  ? std::string("relative/cache")
                                                  : (tmp / layout.cacheHome).string());
        else
            environment.unset("XDG_CACHE_HOME");
        fs::create_directories(tmp / layout.executableFolder);
        fs::create_directories(tmp / layout.dataFolder / "data");
        if (layout.marker) zubtest::writeFile(tmp / layout.dataFolder / portableMarkerName, "");
        // The program is copied and not run where it was built, since the folder it runs from is
        // the thing being varied.
        fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter-cli", tmp / layout.executableFolder / "zubconverter-cli");
        zubtest::Child child({(tmp / layout.executableFolder / "zubconverter-cli").string(), "list", "--collection",
                            collection.string()});
        // The output is read to its end before waiting, as a child with more to print than the
        // pipe holds would otherwise block.
        std::vector<std::string> names;
        const auto errors = child.readLines([&names](const std::string& line) { names.push_back(line); });
        ASSERT_EQ(child.wait(), 0) << (errors.empty() ? "" : errors.front());
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(fs::is_regular_file(tmp / layout.indexFolder / indexName));
        // The portable layout is exempt because `data` beside the program is just where its index
        // belongs.
        if (!layout.marker) {
            EXPECT_FALSE(fs::exists(tmp / layout.dataFolder / "data" / indexName)) << "written beside the program";
        }
    }
    // The test never makes this folder itself, so only the program could have created it.
    EXPECT_FALSE(fs::exists(tmp / "root/usr/bin/data")) << "an installed copy writes nothing beside itself";
}

// ---- Files opened natively, paths as UTF-8 text ---------------------------------------------------

class NativeFileTest : public zubtest::TempDirTest {};

TEST_F(NativeFileTest, WritesAndReadsBytesAsTheyAreAtAnyOffset) {
    // Bytes a text-mode file would change: CR LF, a lone LF, 0x1A (the end of a text file on
    // Windows) and NUL.
    const std::string bytes = std::string("a\r\nb\nc\x1A" "d", 8) + std::string(1, '\0') + "end";
    // `bytes` is 8 + 1 + 3 = 12 long. The literal is split after `\x1A` because `d` is a hex digit
    // and would be read as part of the escape.
    const fs::path file = tmp / "bytes.bin";
    {
        NativeFile out(file, NativeFile::Mode::replace);
        ASSERT_TRUE(out.isOpen()) << out.error();
        ASSERT_TRUE(out.writeAll(bytes.data(), bytes.size())) << out.error();
        // Set after the last write, since writing more would move the time on again; the stamp
        // read below shows that closing keeps it.
        out.setModificationTime(1000000000);
        ASSERT_TRUE(out.close()) << out.error();
    }
    EXPECT_EQ(zubtest::readFile(file), bytes);
    NativeFile in(file, NativeFile::Mode::read);
    ASSERT_TRUE(in.isOpen()) << in.error();
    const FileStamp stamp = in.stamp();
    EXPECT_TRUE(stamp.regular);
    EXPECT_EQ(stamp.size, bytes.size());
    EXPECT_EQ(stamp.seconds, 1000000000);
    char buffer[16] = {};
    // Offset 5 is the `c`, so four bytes give `c`, 0x1A, `d` and NUL.
    ASSERT_EQ(in.readAt(buffer, 4, 5), 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("c\x1A" "d\0", 4));
    // Of 12 bytes only 2 lie after offset 10. Reading at offset 12 gives 0, which means the end
    // and not a failure.
    ASSERT_EQ(in.readAt(buffer, sizeof buffer, bytes.size() - 2), 2) << "a read past the end is short";
    EXPECT_EQ(in.readAt(buffer, sizeof buffer, bytes.size()), 0);
    std::string sequential;
    // Starts at the first byte although `readAt` was called before, so positioned reads must not
    // move the sequential position. `n` is signed, so a negative result would end the loop as well
    // as 0.
    for (std::int64_t n; (n = in.read(buffer, 3)) > 0;) sequential.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(sequential, bytes);
}

TEST_F(NativeFileTest, ReplacingEmptiesAFileAndOverwritesAReadOnlyOne) {
    const fs::path file = tmp / "old.txt";
    zubtest::writeFile(file, "a longer earlier content");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    NativeFile out(file, NativeFile::Mode::replace);
    ASSERT_TRUE(out.isOpen()) << out.error();
    ASSERT_TRUE(out.writeAll("new", 3));
    ASSERT_TRUE(out.close());
    // The new content is shorter on purpose: without emptying, the file would read "newonger
    // earlier content".
    EXPECT_EQ(zubtest::readFile(file), "new");
}

TEST_F(NativeFileTest, AFileThatCannotBeOpenedSaysWhy) {
    NativeFile missing(tmp / "missing", NativeFile::Mode::read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.error().empty());
    // Replacing creates a file but not the folders above it.
    NativeFile inMissingFolder(tmp / "no" / "such" / "file", NativeFile::Mode::replace);
    EXPECT_FALSE(inMissingFolder.isOpen());
    EXPECT_FALSE(inMissingFolder.error().empty());
}

// Names in several scripts: a file made under the name that UTF-8 text gives is listed under the
// same text, and reads back through every helper that takes a path.
TEST_F(NativeFileTest, NamesInAnyScriptGoThroughUtf8Text) {
    // The emoji lie above U+FFFF and take two units in UTF-16, so a conversion working unit by
    // unit would break them.
    for (const std::string name : {"café", "Ёжик в тумане", "東方見聞録", "🎮 game", "mixed Ä 中 😀.txt"}) {
        SCOPED_TRACE(name);
        const fs::path file = tmp / pathOfUtf8(name);
        EXPECT_EQ(utf8Of(file.filename()), name);
        {
            NativeFile out(file, NativeFile::Mode::replace);
            ASSERT_TRUE(out.isOpen()) << out.error();
            ASSERT_TRUE(out.writeAll(name.data(), name.size()));
            ASSERT_TRUE(out.close());
        }
        bool listed = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
            if (utf8Of(entry.path().filename()) == name) listed = true;
        EXPECT_TRUE(listed);
        EXPECT_EQ(readBinaryFile(file), name);
        fs::remove(file);
    }
}

TEST(PlatformTest, FoldersAreMadeOneAtATimeAndRemovedOnlyWhenEmpty) {
    // There is no `tmp` here, and the seed can be the same from run to run, so whatever an earlier
    // run left is removed first.
    const fs::path base = fs::temp_directory_path() / ("zub-folders-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(base);
    fs::create_directories(base);
    EXPECT_TRUE(makeOneFolder(base / "one"));
    // Successful calls need not reset errno, so it is cleared to make sure that EEXIST comes from
    // this call. That value lets a caller tell a folder already there from a real failure.
    errno = 0;
    EXPECT_FALSE(makeOneFolder(base / "one"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(makeOneFolder(base / "missing" / "two")) << "the parent must exist";
    zubtest::writeFile(base / "one" / "file", "x");
    // Refusal must leave the contents alone, unlike a recursive removal.
    EXPECT_FALSE(removeEmptyFolder(base / "one"));
    EXPECT_TRUE(fs::is_regular_file(base / "one" / "file"));
    fs::remove(base / "one" / "file");
    EXPECT_TRUE(removeEmptyFolder(base / "one"));
    EXPECT_FALSE(fs::exists(base / "one"));
    fs::remove_all(base);
}

TEST(PlatformTest, EnvironmentVariablesAreUtf8Text) {
    zubtest::ScopedEnvironment environment;
    environment.set("ZUB_TEST_VARIABLE", "Ёжик café");
    EXPECT_EQ(environmentVariable("ZUB_TEST_VARIABLE"), std::optional<std::string>("Ёжик café"));
    environment.unset("ZUB_TEST_VARIABLE");
    EXPECT_EQ(environmentVariable("ZUB_TEST_VARIABLE"), std::nullopt);
}

struct EncodingCase {
    const char* from;
    std::string bytes;
    std::string utf8;
};

// The encodings the detector names for the batch files of real collections, both ways.
TEST(PlatformTest, ConvertsBetweenTheEncodingsTheDetectorNames) {
    // The same Russian word appears under three encodings with different bytes, so mixing them up
    // cannot pass. Byte 0x80 as the euro sign likewise tells WINDOWS-1252 from ISO-8859-1.
    const EncodingCase cases[] = {
        {"UTF-8", "caf\xC3\xA9", "café"},
        {"ASCII", "plain", "plain"},
        {"WINDOWS-1252", "caf\xE9 \x80", "café €"},
        {"ISO-8859-1", "caf\xE9", "café"},
        {"cp437", "\x82t\x82 \xB3", "été │"},
        {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"WINDOWS-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B", "日本"},
        {"cp949", "\xC7\xD1\xB1\xB9", "한국"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(convertEncoding(c.bytes, c.from, "UTF-8"), c.utf8);
        EXPECT_EQ(convertEncoding(c.utf8, "UTF-8", c.from), c.bytes);
    }
}

TEST(PlatformTest, TextNotValidInAnEncodingIsAnError) {
    // 0xE9 announces a three-byte UTF-8 sequence, but the text ends there.
    EXPECT_THROW(convertEncoding("caf\xE9", "UTF-8", "UTF-16LE"), ConversionError) << "not UTF-8";
    EXPECT_THROW(convertEncoding("caf\xE9", "ASCII", "UTF-8"), ConversionError);
    // Characters the target lacks must raise an error, not be replaced by a substitute.
    EXPECT_THROW(convertEncoding("日本", "UTF-8", "WINDOWS-1252"), ConversionError) << "not representable";
    EXPECT_THROW(convertEncoding("x", "NO-SUCH-ENCODING", "UTF-8"), ConversionError);
    EXPECT_EQ(convertEncoding("", "UTF-8", "cp437"), "");
}

TEST(PlatformTest, TheDefaultTextEncodingConvertsText) {
    const std::string encoding = defaultTextEncoding();
    EXPECT_FALSE(encoding.empty());
    // The encoding depends on the system, so the test uses plain ASCII letters and a round trip
    // instead of fixed bytes.
    EXPECT_EQ(convertEncoding(convertEncoding("plain text", "UTF-8", encoding), encoding, "UTF-8"), "plain text");
}

TEST(PlatformTest, AZipEntryRecordsAPlainFileMode) {
    const fs::path file = fs::temp_directory_path() / "zub-mode-test";
    zubtest::writeFile(file, "x");
    // Sets the bits exactly, so the umask in force has no influence on the expected mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::optional<std::uint32_t> mode = unixModeOf(file);
    ASSERT_TRUE(mode);
    // 0100000 marks a regular file, and 0644 is read and write for the owner (0600) plus read for
    // group (040) and others (04).
    EXPECT_EQ(*mode, 0100644u);
    fs::remove(file);
    EXPECT_EQ(unixModeOf(file), std::nullopt);
}

} // namespace
