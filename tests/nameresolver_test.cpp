/*
 * Checks how file names written the DOS way, in any letter case and with either separator, are
 * matched to the entries on disk. The fixture builds a small tree in a temporary folder and a
 * logger that writes into a string stream. The tests then compare the returned path with the exact
 * spelling on disk, and the stream with the warning expected or its absence.
 */
#include "base/nameresolver.h"

#include "base/logger.h"

#include "testsupport.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

class NameResolverTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        base = tmp / "Blood";
        writeFile(base / "cd" / "bloodcd1.cue", "cue");
        writeFile(base / "cd" / "BLOODCD1.BIN", "bin");
        writeFile(base / "Run.Bat", "bat");
        writeFile(base / "Sub Dir" / "deep" / "File.TXT", "txt");
    }
    std::ostringstream out;
    // Built from the stream above it, so it has to be declared after it: members are initialised
    // in declaration order.
    Logger logger{out};
    fs::path base;
};

TEST_F(NameResolverTest, EachPieceIsFoundWhateverItsCase) {
    struct Case {
        std::string name;
        std::string expected; // relative to the base, as on disk
    };
    const std::vector<Case> cases = {
        {"CD\\BLOODCD1.CUE", "cd/bloodcd1.cue"},
        {"cd/BloodCD1.bin", "cd/BLOODCD1.BIN"},
        {"RUN.BAT", "Run.Bat"},
        {"run.bat", "Run.Bat"},
        {".\\sub dir\\DEEP\\file.txt", "Sub Dir/deep/File.TXT"},
        {"cd\\..\\RUN.BAT", "Run.Bat"},
        {"cd\\\\bloodcd1.cue", "cd/bloodcd1.cue"},
        {"CD", "cd"},
        // From the first piece that matches nothing, the text stays as written.
        {"CD\\MISSING\\BLOODCD1.CUE", "cd/MISSING/BLOODCD1.CUE"},
        {"NOPE.EXE", "NOPE.EXE"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Appending an empty path would add a trailing separator, and the result would no longer
        // compare equal to the base.
        fs::path expected = c.expected.empty() ? base : base / c.expected;
        EXPECT_EQ(resolveName(base, c.name, &logger), expected) << c.name;
    }
    EXPECT_EQ(out.str(), "") << "a single match needs no warning";
}

TEST_F(NameResolverTest, SeveralMatchesTakeTheExactNameElseTheFirstInByteOrderWithAWarning) {
    // Three names that differ only in case can exist side by side only on a case-sensitive file
    // system.
    writeFile(base / "two" / "GAME.EXE", "upper");
    writeFile(base / "two" / "game.exe", "lower");
    writeFile(base / "two" / "Game.exe", "mixed");
    EXPECT_EQ(resolveName(base, "two\\game.exe", &logger), base / "two" / "game.exe");
    EXPECT_EQ(out.str(), "") << "the exact name is not ambiguous";
    // No entry is spelled GAME.exe, so byte order decides: 'A' (0x41) sorts before 'a' (0x61),
    // which puts GAME.EXE first.
    EXPECT_EQ(resolveName(base, "two\\GAME.exe", &logger), base / "two" / "GAME.EXE");
    EXPECT_NE(out.str().find("3 entries of " + (base / "two").string() + " are named GAME.exe ignoring letter case; "
                             "using GAME.EXE"),
              std::string::npos)
        << out.str();
}

TEST_F(NameResolverTest, OnlyAsciiLettersFoldAndNoLoggerIsNeeded) {
    writeFile(base / "\xC3\xA9t\xC3\xA9.txt", "utf-8 é");
    EXPECT_EQ(resolveName(base, "\xC3\xA9T\xC3\xA9.TXT"), base / "\xC3\xA9t\xC3\xA9.txt");
    // The last bytes of the two letters, 0x89 and 0xA9, differ by 0x20 just as ASCII cases do, so
    // folding bytes without a range check would wrongly match them. The brackets below differ by
    // 0x20 too.
    EXPECT_EQ(resolveName(base, "\xC3\x89T\xC3\x89.TXT"), base / "\xC3\x89T\xC3\x89.TXT") << "É is not é to DOS";
    EXPECT_TRUE(sameNameIgnoringCase("Run.Bat", "RUN.BAT"));
    EXPECT_FALSE(sameNameIgnoringCase("Run.Bat", "RUN.BA"));
    EXPECT_FALSE(sameNameIgnoringCase("[", "{")) << "only letters fold";
}

TEST_F(NameResolverTest, AJoinedPathIsResolvedBelowItsBase) {
    EXPECT_EQ(resolvePath(base, base / "CD" / "BLOODCD1.CUE"), base / "cd" / "bloodcd1.cue");
    // The folder on disk is Blood, so nothing exists below this spelling and the path comes back
    // unchanged.
    EXPECT_EQ(resolvePath(tmp / "blood", tmp / "blood" / "RUN.BAT"), tmp / "blood" / "RUN.BAT")
        << "the base itself is taken as written";
    EXPECT_EQ(resolvePath(tmp / "other", base / "RUN.BAT"), base / "Run.Bat") << "a path elsewhere from its root";
    EXPECT_EQ(resolveEntry(base / "cd", "BLOODCD1.cue"), base / "cd" / "bloodcd1.cue");
    EXPECT_EQ(resolveEntry(base / "cd", "none.cue"), base / "cd" / "none.cue");
}

TEST_F(NameResolverTest, ALinkIsAnEntryLikeAnyOther) {
    fs::create_symlink("Run.Bat", base / "Link.bat");
    // The target does not exist, so a lookup that followed links would miss this entry.
    fs::create_symlink("nowhere", base / "Dangling.bat");
    EXPECT_EQ(resolveName(base, "LINK.BAT"), base / "Link.bat");
    EXPECT_EQ(resolveName(base, "dangling.bat"), base / "Dangling.bat");
}

} // namespace
