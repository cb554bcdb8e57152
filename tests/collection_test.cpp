/*
 * Builds small folder trees under a temporary folder and checks which collection they are
 * recognised as, which hint a wrongly chosen folder gives, and which batch file launches a game.
 * Further tests compare the paths, tokens and IDs derived from a collection version using a
 * literal root, without creating folders. Two table-driven suites take a list of folders or files
 * and an expected optional result, where an empty optional means that nothing may be found.
 */
#include "collections/collection.h"

#include "testsupport.h"

#include <ostream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

class CollectionDetection : public zubtest::TempDirTest {
protected:
    // Missing parents are created too and an existing folder is accepted, so a list can name two
    // leaves under the same Zub folder in either order.
    void makeFolders(const std::vector<std::string>& folders) {
        for (const auto& folder : folders) fs::create_directories(tmp / folder);
    }
};

struct DetectionCase {
    std::string label;
    std::vector<std::string> folders;
    // Holds the version constant to be detected, or nullopt for a layout that must be turned down.
    std::optional<std::string> expected;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its label instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const DetectionCase& c) { return os << c.label; }

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class DetectionTable : public CollectionDetection, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionTable, DetectsTheFirstMatchingCollection) {
    makeFolders(GetParam().folders);
    EXPECT_EQ(validCollectionPath(tmp), GetParam().expected);
}

// A match needs three parts: a configuration folder, a metadata folder (xml/all or Data/Platforms)
// and Images. The No... cases leave out one part each; Zub/ZubDOS without !dos is not enough, for
// example. Where two collections match, ZubDOS wins over Win3x and C64 Dreams although its folder
// is listed second. Labels become test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DetectionTable,
    ::testing::Values(
        DetectionCase{"Dos", {"Zub/ZubDOS/!dos", "xml/all", "Images"}, ZUBDOS},
        DetectionCase{"DosAndWin3xPrefersDos", {"Zub/ZubWin3x/!win3x", "Zub/ZubDOS/!dos", "xml/all", "Images"}, ZUBDOS},
        DetectionCase{"Win3x", {"Zub/ZubWin3x/!win3x", "xml/all", "Images"}, ZUBWIN3X},
        DetectionCase{"AppleIIGS", {"Zub/ZubAppleIIGS/!appleiigs", "Data/Platforms", "Images"}, ZUBAPPLEIIGS},
        DetectionCase{"ScummVM", {"Zub/ZubScummVM/!ScummVM", "xml/all", "Images"}, ZUBSCUMMVM},
        DetectionCase{"C64Dreams", {"C64 Dreams/Games", "Data/Platforms", "Images"}, C64DREAMS},
        DetectionCase{"C64DreamsLosesToDos", {"C64 Dreams/Games", "Zub/ZubDOS/!dos", "Data/Platforms", "Images"}, ZUBDOS},
        DetectionCase{"NoImages", {"Zub/ZubDOS/!dos", "xml/all"}, std::nullopt},
        DetectionCase{"NoMetadata", {"Zub/ZubDOS/!dos", "Images"}, std::nullopt},
        DetectionCase{"NoConfigurationFolder", {"Zub/ZubDOS", "xml/all", "Images"}, std::nullopt},
        DetectionCase{"WrongCase", {"zub/zubdos/!DOS", "xml/all", "Images"}, std::nullopt},
        DetectionCase{"Empty", {}, std::nullopt}),
    [](const auto& info) { return info.param.label; });

// A plain file and a missing path both have to give an empty result and not an exception.
TEST_F(CollectionDetection, AFileIsNoCollection) {
    zubtest::writeFile(tmp / "file", "x");
    EXPECT_EQ(validCollectionPath(tmp / "file"), std::nullopt);
    EXPECT_EQ(validCollectionPath(tmp / "does not exist"), std::nullopt);
}

// A folder chosen one level too high, or up to three too low, names the collection folder to choose.
TEST_F(CollectionDetection, AFolderNextToACollectionNamesIt) {
    // The one real collection lies two levels below the test folder. games/other is its sibling,
    // neither above nor inside it, so it must get no hint.
    makeFolders({"games/ZubDOS/Zub/ZubDOS/!dos", "games/ZubDOS/xml/all", "games/ZubDOS/Images", "games/other",
                 "elsewhere/deep/deeper/deepest/last"});
    const fs::path collection = tmp / "games" / "ZubDOS";
    struct Case {
        std::string chosen;
        std::optional<std::string> hint;
    };
    // The !dos case is the deepest that still gets a hint: !dos, ZubDOS and Zub are three steps
    // below the collection. Images/ ends with a slash, for which parent_path() merely drops the
    // slash, so it checks that this costs no level.
    for (const Case& c :
         {Case{"games", "this folder holds ZubDOS/, a ZubDOS v6 collection: choose " + collection.string()},
          Case{"games/ZubDOS/Zub", "this folder is inside the ZubDOS v6 collection " + collection.string() +
                                       ": choose that folder"},
          Case{"games/ZubDOS/Zub/ZubDOS/!dos",
               "this folder is inside the ZubDOS v6 collection " + collection.string() + ": choose that folder"},
          Case{"games/ZubDOS/Images/", "this folder is inside the ZubDOS v6 collection " + collection.string() +
                                           ": choose that folder"},
          Case{"games/other", std::nullopt}, Case{"elsewhere/deep/deeper/deepest/last", std::nullopt},
          Case{"does not exist", std::nullopt}}) {
        // The cases share one expectation, so the trace tells which chosen folder failed.
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(collectionFolderHint(tmp / c.chosen), c.hint);
    }
}

TEST_F(CollectionDetection, MetadataFolderFallsBackToDataPlatforms) {
    // Must run before xml/all is created: Data/Platforms is the answer even when neither folder
    // exists, and xml/all takes over once it is there.
    EXPECT_EQ(getCollectionMetadataDir(tmp), tmp / "Data" / "Platforms");
    makeFolders({"xml/all"});
    EXPECT_EQ(getCollectionMetadataDir(tmp), tmp / "xml" / "all");
}

TEST(CollectionPaths, FolderOperations) {
    const fs::path c = "/coll";
    EXPECT_EQ(getCollectionGamesDir(c, ZUBDOS), fs::path("/coll/Zub/ZubDOS"));
    EXPECT_EQ(getCollectionGamesConfDir(c, ZUBWIN3X), fs::path("/coll/Zub/ZubWin3x/!win3x"));
    EXPECT_EQ(getCollectionUpdateDir(c, ZUBDOS), fs::path("/coll/Zub/Update/!dos"));
    // Compared as text, because the closing slash is part of the expected value.
    EXPECT_EQ(getCollectionGamesConfDir(c, C64DREAMS).string(), "/coll/C64 Dreams/Games/");
    EXPECT_EQ(getCollectionRootDirToken(C64DREAMS), "C64 Dreams");
    EXPECT_EQ(getCollectionGamesDirToken(ZUBSCUMMVM), "ZubScummVM");
    EXPECT_EQ(getCollectionMetadataID(ZUBWIN3X), "Windows 3x");
    EXPECT_EQ(getCollectionPicID(C64DREAMS), "C64 Dreams");
    // The metadata ID and the picture ID of C64 Dreams differ, Games against C64 Dreams, so one
    // can't stand in for the other.
    EXPECT_EQ(getCollectionMetadataID(C64DREAMS), "Games");
    // C64 Dreams has no update folder and "ZubDOS v5" is an unknown version; both are refused with
    // an exception instead of yielding a made-up path.
    EXPECT_THROW(getCollectionUpdateDir(c, C64DREAMS), std::invalid_argument);
    EXPECT_THROW(getCollectionGamesDir(c, "ZubDOS v5"), std::invalid_argument);
}

TEST(PathText, LocalOSPathAndLinesThatContain) {
#ifdef _WIN32
    EXPECT_EQ(localOSPath(R"(a\b\c)"), R"(a\b\c)");
#else
    // Backslashes are converted one by one: the doubled one becomes two slashes and is not
    // collapsed.
    EXPECT_EQ(localOSPath(R"(a\b\\c/d)"), "a/b//c/d");
#endif
    const std::vector<std::string> lines = {"12:Game (1990).zip\n", "13:Other.zip\n", "14:Game (1990).zip.bak\r\n"};
    // The text is matched literally and anywhere in the line, so the .bak line counts and the
    // brackets are no pattern. Hits keep their order and their line ends.
    EXPECT_EQ(lines_that_contain("Game (1990).zip", lines),
              (std::vector<std::string>{"12:Game (1990).zip\n", "14:Game (1990).zip.bak\r\n"}));
    EXPECT_TRUE(lines_that_contain("absent", lines).empty());
}

struct LaunchBatchCase {
    std::vector<std::string> files;
    // The batch file's name without its extension, or nullopt when no file qualifies.
    std::optional<std::string> expected;
};
std::ostream& operator<<(std::ostream& os, const LaunchBatchCase& c) {
    for (const std::string& file : c.files) os << "[" << file << "]";
    return os;
}

class LaunchBatchTable : public zubtest::TempDirTest, public ::testing::WithParamInterface<LaunchBatchCase> {};

TEST_P(LaunchBatchTable, FirstBatchByNameLeavingOutHelpers) {
    const fs::path folder = tmp / "mygame";
    fs::create_directories(folder);
    // The files share the same content, so the choice can rest on nothing but their names.
    for (const std::string& file : GetParam().files) zubtest::writeFile(folder / file, "@echo off\r\n");
    EXPECT_EQ(findLaunchBatchName(folder), GetParam().expected);
}

// Names are compared in sorted order, so a.bat beats b.bat although it is written later. Install
// and exception batches are skipped in different letter cases. A batch named like the folder is a
// last resort: mygame.bat loses to zzz.bat, yet is taken when it stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchBatchTable,
    ::testing::Values(LaunchBatchCase{{"My Game (1990).bat", "dosbox.conf"}, "My Game (1990)"},
                      LaunchBatchCase{{"INSTALL.BAT", "Exception.bat", "Game.BAT"}, "Game"},
                      LaunchBatchCase{{"install.bat", "readme.txt"}, std::nullopt},
                      LaunchBatchCase{{"b.bat", "a.bat"}, "a"},
                      // the ScummVM command file is named like the folder
                      LaunchBatchCase{{"mygame.bat", "My Game (1990).bat"}, "My Game (1990)"},
                      LaunchBatchCase{{"mygame.bat", "zzz.bat"}, "zzz"},
                      LaunchBatchCase{{"mygame.bat"}, "mygame"}));

} // namespace
