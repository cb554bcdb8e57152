/*
 * Checks the settings text format in both directions: cleanString trims, parseConf and loadConf
 * turn text or a file into a Settings map, and confLine writes one setting back as a line. Tables
 * of fixed cases pin the exact text, then seeded random rounds check that written values read back
 * unchanged and that text without escapes matches a simple reference reader. The last tests cover
 * failing paths and the shipped conf-zub.conf, so changing that file's keys can break tests here
 * too. Whole maps are compared where possible, so an extra or missing key fails as well as a wrong
 * value.
 */
#include "base/conf.h"

#include "base/textfile.h"

#include "testsupport.h"

#include <random>

namespace fs = std::filesystem;
using namespace zub;

namespace {

struct CleanCase {
    std::string in;
    std::string out;
};

TEST(CleanString, TrimsTrailingBreaksAndBlanksAndAllLeadingWhiteSpace) {
    // The two ends follow different rules: a tab goes at the front but stays at the back, where
    // trimming stops at it, so "value\t \n" gives "value\t". In " \t\r\n" nothing but white space
    // remains, so the leading rule removes the tab too and the result is empty.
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

// Supplies tmp, the folder these tests write into, and gives the suite its name.
class LoadConf : public zubtest::TempDirTest {};

TEST_F(LoadConf, ReadsKeysUpToTheFirstEqualsSignAndSkipsCommentsAndLinesWithoutOne) {
    const fs::path file = tmp / "conf-zub.conf";
    zubtest::writeFile(file,
                       "# a comment = with one equals sign\r\n"
                       "collectionDir = /games/zub  \r\n"
                       "outputDir=/out\n"
                       "mountPrefix = a=b\n"              // the value holds the second "="
                       "no equals sign here\n"
                       "   # indented = read as a setting\n"
                       "empty =\n"
                       "outputDir = /out2\n"              // a repeated key keeps its last value
                       "\n"
                       "last=no line break");
    const Settings settings = loadConf(file);
    // Seven of the ten lines are settings, and the two for outputDir merge, which leaves six
    // entries. "# indented" is a key because a comment needs its "#" in the first column.
    const Settings expected = {{"collectionDir", "/games/zub"},
                               {"outputDir", "/out2"},
                               {"mountPrefix", "a=b"},
                               {"# indented", "read as a setting"},
                               {"empty", ""},
                               {"last", "no line break"}};
    EXPECT_EQ(settings, expected);
}

// The reader of files without escapes, kept here as the reference that such files must still match:
// a line splits at every "=", only a line of exactly two parts is a setting.
Settings readLikeBefore(std::string_view text) {
    Settings settings;
    for (std::string line : zub::splitTextLines(text)) {
        // Tested on the raw line, before cleanString, so an indented "#" does not start a comment
        // here either.
        if (line.starts_with('#')) continue;
        const auto parts = zub::split(line, '=');
        if (parts.size() != 2) continue;
        // Assigning through operator[] lets a later duplicate replace the earlier value, the same
        // rule loadConf is held to.
        settings[cleanString(parts[0])] = cleanString(parts[1]);
    }
    return settings;
}

// Used in both directions: the ParseConf test feeds line and expects value, while the ConfLine
// test feeds value and expects line.
struct LineCase {
    std::string line;
    std::string value; // read back under the key "k"
};

TEST(ParseConf, PlainValuesAreTakenAsTheyStandAndOnlyTheEscapedFormIsDecoded) {
    // Trimming comes before decoding, so an encoded blank such as "%20a" survives as " a".
    // Decoding is a single pass: "%2541" becomes "%41", not "A". A "%" without two hex digits
    // after it stays as it is. In "k = =x" the blank between the signs keeps the line plain, with
    // "=x" as its value.
    const std::vector<LineCase> cases = {
        // Plain lines: a "%" is an ordinary character, whatever follows it.
        {"k = C:\\Games 100%\\", "C:\\Games 100%\\"},
        {"k = https://mirror.example/Zub%20DOS%2041/?q=%25", "https://mirror.example/Zub%20DOS%2041/?q=%25"},
        {"k = %USERPROFILE%\\roms", "%USERPROFILE%\\roms"},
        {"k = %0A%0D%20", "%0A%0D%20"},
        {"k = =x", "=x"},
        {"k = a == b", "a == b"},
        {"k = x\t", "x\t"},
        {"k = ", ""},
        // Escaped lines: "==" right after the key.
        {"k == %20a%3Db%0A%0Dc%25%20", " a=b\n\rc% "},
        {"k==%41", "A"},
        {"k ==   %2541  ", "%41"},
        {"k == %e2%82%ac", "\xE2\x82\xAC"},
        {"k == 100% and %4 and %zz and %", "100% and %4 and %zz and %"},
        {"k == a == b", "a == b"},
        {"k == ", ""},
        {"k ==", ""},
    };
    for (const auto& c : cases) {
        // The line ending must never reach the value, even where a trailing tab must be kept.
        for (const char* end : {"", "\n", "\r\n"}) {
            const Settings read = parseConf(c.line + end);
            // Stops before at("k"), which would throw if the key were missing.
            ASSERT_EQ(read.size(), 1u) << c.line;
            EXPECT_EQ(read.at("k"), c.value) << "line: \"" << c.line << "\"";
        }
    }
}

// Values that need no escapes are written exactly as the older program wrote them.
TEST(ConfLine, WritesPlainValuesAsKeyEqualsValueAndEscapesOnlyWhatCannotStand) {
    // Only what reading would lose forces the escaped form: a leading tab is written as %09, but a
    // trailing tab stays plain because cleanString keeps it. Of four blanks just the outer two are
    // encoded. Once a line is escaped, its "%" must become %25, or decoding could misread it. The
    // explicit length 3 keeps the NUL inside the last string.
    const std::vector<LineCase> cases = {
        {"k = /userdata/roms/dos", "/userdata/roms/dos"},
        {"k = ", ""},
        {"k = https://host/?a=b&c=%20d", "https://host/?a=b&c=%20d"},
        {"k = #1 C:\\Games 100%\\", "#1 C:\\Games 100%\\"},
        {"k = a\tb\t", "a\tb\t"},
        {"k = Sélection été 𝄞", "Sélection été 𝄞"},
        {"k == %20/roms", " /roms"},
        {"k == /roms%20", "/roms "},
        {"k == %20", " "},
        {"k == %20%20", "  "},
        {"k == %20  %20", "    "},
        {"k == %09tab", "\ttab"},
        {"k == a%0Ab%0D%0Ac", "a\nb\r\nc"},
        {"k == 100%25 %0A", "100% \n"},
        {"k == %0B%0C", "\v\f"},
        {"k == a%7F%00", std::string("a\x7F\0", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(confLine("k", c.value), c.line);
}

std::string randomValue(std::mt19937& random) { return zubtest::randomSettingValue(random, 12, true); }

TEST(ConfLine, EveryGeneratedValueReadsBackExactly) {
    // A fixed seed repeats the same engine sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 500; ++round) {
        const std::string value = randomValue(random);
        const std::string other = randomValue(random);
        // Between two other settings, so that a value that spills onto another line is seen.
        for (const char* lineEnd : {"\n", "\r\n"}) {
            const std::string text = "# comment" + std::string(lineEnd) + confLine("first", other) + lineEnd +
                                     confLine("key", value) + lineEnd + confLine("last", "x");
            const Settings expected = {{"first", other}, {"key", value}, {"last", "x"}};
            ASSERT_EQ(parseConf(text), expected) << "text: \"" << text << "\"";
        }
    }
}

// A file without escapes (one "=" per setting line) reads exactly as before, whatever its values hold.
TEST(ParseConf, FilesWithoutEscapesReadAsBefore) {
    const std::string shipped = zubtest::readFile(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf");
    // The reference skips a line with more than one "=", so this holds only while no setting in
    // the shipped file uses "==" or has a "=" in its value.
    EXPECT_EQ(parseConf(shipped), readLikeBefore(shipped));
    EXPECT_EQ(parseConf(shipped).size(), 22u);

    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"k", "#", "%", "%41", "%20", "%25", "%0A", " ", "\t", "\n",
                                             "\r\n", "é", "x", "\\", "100%"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int line = 0; line < 4; ++line) {
            std::string before, after;
            // The count is drawn once, in the loop's initializer: a draw of 3 adds three pieces,
            // and 0 leaves the key side empty. Pieces with line breaks can split one round into
            // further lines.
            for (size_t i = random() % 5; i > 0; --i) before += pieces[random() % pieces.size()];
            for (size_t i = random() % 6; i > 0; --i) after += pieces[random() % pieces.size()];
            // The pieces hold no "=", so every line has at most one: the lines an older file gives meaning.
            text += before + (random() % 4 ? "=" : "") + after + "\n";
        }
        ASSERT_EQ(parseConf(text), readLikeBefore(text)) << "text: \"" << text << "\"";
    }
}

TEST_F(LoadConf, AMissingFileOrAFolderFailsNamingThePath) {
    // tmp itself is the folder case: it exists but cannot be read as a file.
    for (const fs::path& path : {tmp / "absent.conf", tmp}) {
        try {
            loadConf(path);
            // Reached only if loadConf returns. ADD_FAILURE records that without leaving the test,
            // so the other path is still tried.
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
                            "gameMirrorUrl", "jobs"})
        EXPECT_TRUE(settings.contains(key)) << key;
    // The 10 check boxes and the 12 keys above make 22, so a key added to the file fails here
    // until it is listed and counted. FilesWithoutEscapesReadAsBefore holds the same number.
    EXPECT_EQ(settings.size(), 22u);
    EXPECT_EQ(settings.at("collectionVersion"), "None");
    EXPECT_EQ(settings.at("conversionType"), "Batocera");
    EXPECT_EQ(settings.at("mapper"), "None");
}

} // namespace
