/*
 * Checks the file names built from a set key and the loading of the GUI text table. The table is
 * read twice: from small CSV texts that the fixture writes into a temporary folder, which pin down
 * the parsing rules, and from the file in the resources folder, which must hold the ids listed
 * here. Loaded rows live in a map keyed by id, so a row's place in the file survives only as a
 * number in the row, and guiStringsInOrder sorts by it.
 */
#include "collections/uistrings.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

// A placeholder that occurs twice is replaced twice, so the replacement must not stop at the first
// match.
TEST(SettingsFileNames, FollowTheSetKey) {
    EXPECT_EQ(getKeySetString("a-{setKey}-{setKey}", "zub"), "a-zub-zub");
    EXPECT_EQ(getConfFilename("zub"), "conf-zub.conf");
    EXPECT_EQ(getConfBakFilename("zub"), "conf-zub.bak");
    EXPECT_EQ(getGuiStringsFilename("zub"), "gui-en-zub.csv");
}

class UIStrings : public zubtest::TempDirTest {
protected:
    // Writes the text where loadUIStrings looks for it: the loader gets the root folder and the
    // bare file name and adds the "gui" folder itself.
    GUIStrings load(const std::string& text) {
        zubtest::writeFile(tmp / "gui" / "gui-en-zub.csv", text);
        return loadUIStrings(tmp, "gui-en-zub.csv");
    }
};

// The header here has three fields as well, so it must be skipped for its position and not for its
// shape. Rows with two or four fields are dropped, while "save;Save;" counts as three with an
// empty help text.
TEST_F(UIStrings, TakeThreeFieldRowsAfterTheHeaderInOrder) {
    const GUIStrings strings = load("header;that has;three fields\r\n"
                                    "verify;Verify;Checks the paths  \r\n"
                                    "four;fields;are;skipped\r\n"
                                    "two;fields\r\n"
                                    " spaced ; Label ;First line#nsecond line\t \n"
                                    "save;Save;\n"
                                    "verify;Check;Later row wins\n");
    // The last member is the position among accepted rows: the first "verify" takes 0, " spaced "
    // 1, "save" 2, and the second "verify" replaces the first with 3. Blanks around id and label
    // stay. At the end of a line the space goes but the tab before it stays, and "#n" becomes a
    // line break.
    const GUIStrings expected = {
        {"verify", {"verify", "Check", "Later row wins", 3}},
        {" spaced ", {" spaced ", " Label ", "First line\nsecond line\t", 1}},
        {"save", {"save", "Save", "", 2}},
    };
    EXPECT_EQ(strings, expected);
    const auto rows = guiStringsInOrder(strings);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, " spaced ");
    EXPECT_EQ(rows[2].id, "verify");
}

TEST_F(UIStrings, AMissingFileFailsNamingThePath) {
    try {
        loadUIStrings(tmp, "gui-en-zub.csv");
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find((tmp / "gui" / "gui-en-zub.csv").string()), std::string::npos);
    }
}

TEST(ShippedUIStrings, EveryRowIsTakenAndEveryIdIsThere) {
    const fs::path file = fs::path(ZUB_RESOURCES_DIR) / "gui" / "gui-en-zub.csv";
    const GUIStrings strings = loadUIStrings(fs::path(ZUB_RESOURCES_DIR), "gui-en-zub.csv");
    // One row per line after the header.
    std::istringstream lines(zubtest::readFile(file));
    std::size_t rows = 0;
    // A line break at the end of the file adds no extra row, since getline then fails without
    // yielding a line. A blank line would be counted and make the comparison below fail.
    for (std::string line; std::getline(lines, line);) ++rows;
    ASSERT_GT(rows, 1u);
    // A row with the wrong number of fields or a repeated id makes the map smaller than the line
    // count, so this catches both.
    EXPECT_EQ(strings.size(), rows - 1);
    for (const char* id : {"collectionDir", "selectCollectionDir", "outputDir", "selectOutputDir", "collectionVersion",
                           "conversionType", "genreSubFolders", "converterSettings", "downloadOnDemand",
                           "longGameFolder", "dosboxPureZip", "preExtractGames", "dosboxBasicSettings", "debugMode",
                           "vsyncCfg", "mapper", "mapSticks", "useKeyb2Joypad", "dosboxExpertSettings", "expertMode",
                           "mountPrefix", "fullresolutionCfg", "rendererCfg", "outputCfg", "filter", "selectionPath",
                           "selectSelectionPath", "leftList", "selectall", "right", "left", "rightList",
                           "unselectall", "loadCustom", "saveCustom", "verify", "save", "proceed", "gameMirrorUrl"}) {
        // Must be an ASSERT: at() below would throw for a missing id.
        ASSERT_TRUE(strings.contains(id)) << id;
        EXPECT_FALSE(strings.at(id).label.empty()) << id;
        EXPECT_FALSE(strings.at(id).help.empty()) << id;
    }
}

} // namespace
