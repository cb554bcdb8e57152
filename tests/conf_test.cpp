#include "base/conf.h"

#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;

namespace {

struct CleanCase {
    std::string in;
    std::string out;
};

TEST(CleanString, TrimsTrailingBreaksAndBlanksAndAllLeadingWhiteSpace) {
    const std::vector<CleanCase> cases = {
        {"value", "value"},
        {"  value  \r\n", "value"},
        {"\t value", "value"},
        {"value\t", "value\t"},        // trailing tabs stay
        {"value\t \n", "value\t"},
        {" \t\r\n", ""},
        {"a b  ", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanString(c.in), c.out) << "input: \"" << c.in << "\"";
}

class LoadConf : public zubtest::TempDirTest {};

TEST_F(LoadConf, ReadsOnlyLinesWithExactlyOneEqualsSign) {
    const fs::path file = tmp / "conf-zub.conf";
    zubtest::writeFile(file,
                       "# a comment = with one equals sign\r\n"
                       "collectionDir = /games/zub  \r\n"
                       "outputDir=/out\n"
                       "mountPrefix = a=b\n"              // a second "=": ignored
                       "no equals sign here\n"
                       "   # indented = read as a setting\n"
                       "empty =\n"
                       "outputDir = /out2\n"              // a repeated key keeps its last value
                       "\n"
                       "last=no line break");
    const Settings settings = loadConf(file);
    const Settings expected = {{"collectionDir", "/games/zub"},
                               {"outputDir", "/out2"},
                               {"# indented", "read as a setting"},
                               {"empty", ""},
                               {"last", "no line break"}};
    EXPECT_EQ(settings, expected);
}

TEST_F(LoadConf, AMissingFileOrAFolderFailsNamingThePath) {
    for (const fs::path& path : {tmp / "absent.conf", tmp}) {
        try {
            loadConf(path);
            ADD_FAILURE() << "no failure for " << path;
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find(path.string()), std::string::npos) << failure.what();
        }
    }
}

TEST(ShippedSettings, HoldEveryKeyWithAValueTheWindowAccepts) {
    const Settings settings = loadConf(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf");
    const std::vector<std::string> checkBoxes = {"genreSubFolders", "downloadOnDemand", "longGameFolder",
                                                 "dosboxPureZip",   "preExtractGames",  "debugMode",
                                                 "vsyncCfg",        "mapSticks",        "useKeyb2Joypad",
                                                 "expertMode"};
    for (const auto& key : checkBoxes) {
        ASSERT_TRUE(settings.contains(key)) << key;
        EXPECT_TRUE(settings.at(key) == "0" || settings.at(key) == "1") << key;
    }
    for (const char* key : {"collectionDir", "outputDir", "collectionVersion", "conversionType", "mapper",
                            "mountPrefix", "fullresolutionCfg", "rendererCfg", "outputCfg", "selectionPath",
                            "gameMirrorUrl"})
        EXPECT_TRUE(settings.contains(key)) << key;
    EXPECT_EQ(settings.size(), 21u);
    EXPECT_EQ(settings.at("collectionVersion"), "None");
    EXPECT_EQ(settings.at("conversionType"), "Batocera");
    EXPECT_EQ(settings.at("mapper"), "None");
}

} // namespace
