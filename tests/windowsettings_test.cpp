/*
 * Checks that the window's settings survive the trip from struct to key map to text file and back.
 * The fixture gives the tests a settings file and a backup path in a temporary directory, plus a
 * logger whose warnings show whether anything was refused on reading. Most tests compare whole
 * WindowSettings objects after roundTrip, so damage to a neighbouring key is caught as well as
 * damage to the key under test. Others look at the text itself, at the separate file of last used
 * values, which counts only when newer than the settings file, and at the settings kept in memory.
 */
#include "windowsettings.h"

#include "shippedfiles.h"
#include "uitext.h"
#include "base/logger.h"

#include "testsupport.h"

#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using namespace zub::ui;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

class WindowSettingsFile : public zubtest::TempDirTest {
protected:
    // The base set-up runs first because the paths are built from tmp. Only the directory is
    // created, so a test starts without a settings file unless it writes one.
    void SetUp() override {
        TempDirTest::SetUp();
        file = tmp / "conf" / "conf-zub.conf";
        backup = tmp / "conf" / "conf-zub.bak";
        fs::create_directories(file.parent_path());
    }

    // Saves the settings and reads them back as the next start does.
    WindowSettings roundTrip(const WindowSettings& settings) {
        // Reading uses the fixture's logger, so a value that was written but refused on reading
        // leaves a warning for warnings() to find.
        saveWindowSettings(file, backup, shippedUIStrings(), settingsToMap(settings));
        return loadWindowSettings(file, logger);
    }

    // Taking the entries empties the logger, so each call reports only what was logged since the
    // last one. Tests that count warnings in a loop rely on this; entries of other levels are
    // dropped.
    std::vector<std::string> warnings() {
        std::vector<std::string> texts;
        for (const auto& entry : logger.takeAll())
            if (entry.level == LogLevel::Warning) texts.push_back(entry.message);
        return texts;
    }

    fs::path file, backup;
    // Must stay declared before logger, which is constructed with it: members are built in this
    // order and destroyed in reverse.
    std::ostringstream out;
    Logger logger{out};
};

TEST_F(WindowSettingsFile, TheShippedFileIsWrittenBackByteForByte) {
    const std::string shipped = readFile(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf");
    writeFile(file, shipped);
    const WindowSettings loaded = loadWindowSettings(file, logger);
    EXPECT_TRUE(warnings().empty());
    // Compares the generated text before any save, so a difference in formatting shows up
    // separately from a fault in writing the file.
    EXPECT_EQ(settingsFileText(shippedUIStrings(), settingsToMap(loaded)), shipped);
    EXPECT_EQ(roundTrip(loaded), loaded);
    EXPECT_EQ(readFile(file), shipped);
    EXPECT_EQ(readFile(backup), shipped);
}

TEST_F(WindowSettingsFile, EveryValueComesBack) {
    WindowSettings changed;
    changed.collectionDir = "/games/Zub DOS (v6)";
    changed.outputDir = "C:\\out\\batocera #1";
    changed.collectionVersion = ZUBWIN3X;
    // Has to be a known target, because an unknown one is replaced on loading, as "Amiga" becomes
    // "Batocera" in a later test. In the same way jobs below must stay within 0 to 64.
    changed.conversionType = "OpenDingux/Esoteric";
    changed.genreSubFolders = changed.downloadOnDemand = changed.longGameFolder = changed.dosboxPureZip = true;
    changed.preExtractGames = changed.debugMode = changed.vsyncCfg = changed.mapSticks = true;
    changed.useKeyb2Joypad = changed.expertMode = true;
    changed.mapper = "mapper.map";
    changed.mountPrefix = "/media/SD card/roms;dos";
    changed.fullresolutionCfg = "1920x1080";
    changed.rendererCfg = "opengl";
    changed.outputCfg = "overlay";
    changed.selectionPath = "/home/me/Sélection été.txt";
    changed.gameMirrorUrl = "https://mirror.example/zub/?a#b";
    changed.jobs = 12;
    EXPECT_EQ(roundTrip(changed), changed);
    EXPECT_TRUE(warnings().empty());
    // Each check box alone, so that no two keys are mixed up.
    for (bool WindowSettings::*box :
         {&WindowSettings::genreSubFolders, &WindowSettings::downloadOnDemand, &WindowSettings::longGameFolder,
          &WindowSettings::dosboxPureZip, &WindowSettings::preExtractGames, &WindowSettings::debugMode,
          &WindowSettings::vsyncCfg, &WindowSettings::mapSticks, &WindowSettings::useKeyb2Joypad,
          &WindowSettings::expertMode}) {
        WindowSettings one = settingsFromMap(shippedSettings());
        one.*box = true;
        EXPECT_EQ(roundTrip(one), one);
    }
}

// The text settings a user types freely: each must come back whatever it holds.
const std::vector<std::string WindowSettings::*> freeTextKeys = {
    &WindowSettings::collectionDir,     &WindowSettings::outputDir,   &WindowSettings::mountPrefix,
    &WindowSettings::fullresolutionCfg, &WindowSettings::rendererCfg, &WindowSettings::outputCfg,
    &WindowSettings::selectionPath,     &WindowSettings::gameMirrorUrl};

// One awkward value and the label that becomes part of its test name. GoogleTest needs such names
// to be unique and made of letters, digits or underscores only.
struct SpecialCase {
    std::string label;
    std::string value;
};

// GoogleTest prints parameters through this operator; giving the label keeps line breaks and tabs
// in the value out of the test listing.
std::ostream& operator<<(std::ostream& os, const SpecialCase& c) { return os << c.label; }

class SpecialValues : public WindowSettingsFile, public ::testing::WithParamInterface<SpecialCase> {};

// The value goes into one key at a time while the others keep their shipped values. If
// "/roms\nmapper = p2k" were written raw, its second half would read as a mapper line, and
// comparing the whole struct would reveal it.
TEST_P(SpecialValues, ComeBackUnchangedInEveryTextSettingWithoutDisturbingTheOthers) {
    for (std::string WindowSettings::*key : freeTextKeys) {
        WindowSettings settings = settingsFromMap(shippedSettings());
        settings.*key = GetParam().value;
        EXPECT_EQ(roundTrip(settings), settings) << GetParam().label;
        EXPECT_TRUE(warnings().empty());
    }
}

// The cases aim at what the line format gives meaning to: the equals sign, line ends, blanks at
// either end, a leading hash and percent signs. "%20%41 " combines two of them: its last blank
// forces the escaped form, in which the percent signs it already had must not be taken for
// escapes.
INSTANTIATE_TEST_SUITE_P(
    WindowSettings, SpecialValues,
    ::testing::Values(SpecialCase{"EqualsSign", "/roms/dos=1"},
                      SpecialCase{"QueryString", "https://host/?a=b&c==d"},
                      SpecialCase{"StartsWithEqualsSign", "=x="},
                      SpecialCase{"LineBreak", "/roms\ndos"},
                      SpecialCase{"LineBreakBeforeAnotherKey", "/roms\nmapper = p2k"},
                      SpecialCase{"CarriageReturns", "\r/roms\r\n\r"},
                      SpecialCase{"SurroundingBlanks", "  /roms/dos  "},
                      SpecialCase{"LeadingTabAndTrailingTab", "\t/roms\t"},
                      SpecialCase{"HashAtStart", "# not a comment"},
                      SpecialCase{"LineBreakThenHash", "a\n# b = c"},
                      SpecialCase{"Percents", "100% %41 %2 %%25 %0A%"},
                      SpecialCase{"PercentsAndABlankAtTheEnd", "%20%41 "},
                      SpecialCase{"OnlyBlanks", "   "},
                      SpecialCase{"Empty", ""},
                      SpecialCase{"MultiByte", " Sélection été 漢字 𝄞\n"}),
    [](const auto& info) { return info.param.label; });

// The generator is passed by reference so that each call continues the sequence; a copy would
// yield the same value every time.
std::string randomValue(std::mt19937& random) { return zubtest::randomSettingValue(random, 9); }

TEST_F(WindowSettingsFile, GeneratedValuesComeBackThroughTheFile) {
    // A fixed seed repeats the same sequence on every run, so a failing round can be reproduced.
    std::mt19937 random(1234567);
    // 63 saves of the 8 text settings: 504 values, each beside 7 other generated values.
    for (int round = 0; round < 63; ++round) {
        WindowSettings settings = settingsFromMap(shippedSettings());
        for (std::string WindowSettings::*key : freeTextKeys) settings.*key = randomValue(random);
        // Flips from round to round, so a save that silently left the previous file in place could
        // not pass.
        settings.expertMode = round % 2 == 1;
        ASSERT_EQ(roundTrip(settings), settings) << "file:\n" << readFile(file);
        ASSERT_TRUE(warnings().empty());
    }
}

// The values the window last used come back through their own file, laid over the saved settings,
// and the layout's opaque texts with them; the settings file is not written.
TEST_F(WindowSettingsFile, GeneratedLastUsedValuesComeBackOverTheSavedSettings) {
    std::mt19937 random(7654321);
    saveWindowSettings(file, backup, shippedUIStrings(), shippedSettings());
    // Kept to prove after the loop that writing and applying last used values never touched the
    // settings file.
    const std::string saved = readFile(file);
    const fs::path lastUsed = lastUsedFile(file.parent_path(), "zub");
    for (int round = 0; round < 40; ++round) {
        WindowSettings settings = settingsFromMap(shippedSettings());
        for (std::string WindowSettings::*key : freeTextKeys) settings.*key = randomValue(random);
        settings.vsyncCfg = round % 2 == 0;
        // Walks through the known targets and wraps round at the end of the list, since an
        // arbitrary text would not be accepted here.
        settings.conversionType = targetNames()[static_cast<size_t>(round) % targetNames().size()];
        Settings values = settingsToMap(settings);
        // This key is added to the map by hand and compared separately below, because comparing
        // the WindowSettings structs does not cover it.
        values["windowGeometry"] = randomValue(random);
        writeLastUsed(lastUsed, values);
        // The times are set explicitly, since two files written in quick succession may get equal
        // times on a coarse file system clock. One second newer makes the last used values win.
        fs::last_write_time(lastUsed, fs::last_write_time(file) + std::chrono::seconds(1));
        Settings read = readSettingsFile(file, logger);
        ASSERT_TRUE(applyLastUsed(read, lastUsed, file, logger));
        ASSERT_EQ(settingsFromMap(read), settings) << "file:\n" << readFile(lastUsed);
        ASSERT_EQ(read.at("windowGeometry"), values.at("windowGeometry"));
        ASSERT_TRUE(warnings().empty());
    }
    EXPECT_EQ(readFile(file), saved);
    // Saved after the window last closed: the settings file wins.
    fs::last_write_time(lastUsed, fs::last_write_time(file) - std::chrono::seconds(1));
    Settings read = readSettingsFile(file, logger);
    EXPECT_FALSE(applyLastUsed(read, lastUsed, file, logger));
    // A refused file must leave the map exactly as it was read, with no values partly laid over
    // it.
    EXPECT_EQ(read, readSettingsFile(file, logger));
    // None yet.
    fs::remove(lastUsed);
    EXPECT_FALSE(applyLastUsed(read, lastUsed, file, logger));
}

// Files written before values could hold escapes read as they did, and Save writes them back
// unchanged: a literal "%" in a path or a percent-encoded web address stays as it is.
TEST_F(WindowSettingsFile, AFileWithoutEscapesReadsAsWrittenAndIsWrittenBackUnchanged) {
    std::string text = readFile(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf");
    const std::vector<std::pair<std::string, std::string>> replaced = {
        {"outputDir = \n", "outputDir = C:\\Games 100%\\out #2\n"},
        {"selectionPath = \n", "selectionPath = /home/me/%41 list%.txt\n"},
        {"mountPrefix = /userdata/roms/dos\n", "mountPrefix = %USERPROFILE%\\roms\n"},
        {"gameMirrorUrl = https://downloads.zubconverter.org/public/Games/Zub/ZubDOS_v6r2/Zub/ZubDOS/",
         "gameMirrorUrl = https://mirror.example/Zub%20DOS%25/%0A/"}};
    for (const auto& [from, to] : replaced) {
        // Stops if the shipped file no longer holds the expected line; otherwise replace would be
        // called with npos and throw.
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
    }
    writeFile(file, text);
    const WindowSettings loaded = loadWindowSettings(file, logger);
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(loaded.outputDir, "C:\\Games 100%\\out #2");
    // A line with a single equals sign is taken literally: "%41" does not become "A", and the
    // "%0A" in the address below does not become a line break.
    EXPECT_EQ(loaded.selectionPath, "/home/me/%41 list%.txt");
    EXPECT_EQ(loaded.mountPrefix, "%USERPROFILE%\\roms");
    EXPECT_EQ(loaded.gameMirrorUrl, "https://mirror.example/Zub%20DOS%25/%0A/");
    EXPECT_EQ(settingsFileText(shippedUIStrings(), settingsToMap(loaded)), text);
}

// Only values that cannot stand as they are take the escaped form; the other lines stay readable.
TEST_F(WindowSettingsFile, OnlyValuesThatNeedItAreEscapedInTheFile) {
    WindowSettings settings = settingsFromMap(shippedSettings());
    // Blanks at both ends and a line break force the escaped form: each outer blank becomes %20
    // and the break %0A. The doubled equals sign marks the line as escaped, so the reader knows to
    // decode it.
    settings.mountPrefix = " /roms\ndos ";
    settings.gameMirrorUrl = "https://host/?a=b";
    // A blank inside the value and a percent sign are no reason to escape.
    settings.outputDir = "/out 100%";
    // Called only for the file it writes; the settings it returns are covered by other tests.
    roundTrip(settings);
    const std::string text = readFile(file);
    const std::string end = lineSeparator;
    for (const std::string line : {"mountPrefix == %20/roms%0Ados%20", "gameMirrorUrl = https://host/?a=b",
                                   "outputDir = /out 100%", "rendererCfg = auto"})
        EXPECT_NE(text.find(end + line + end), std::string::npos) << line << " in\n" << text;
}

TEST_F(WindowSettingsFile, AMissingFileOrBadValuesTakeTheShippedValues) {
    EXPECT_EQ(loadWindowSettings(file, logger), settingsFromMap(shippedSettings()));
    // A missing file gives one warning in all, not one for each key.
    EXPECT_EQ(warnings().size(), 1u);

    // An unknown target and "yes" for a check box are refused, while "1" counts as true.
    writeFile(file, "conversionType = Amiga\nvsyncCfg = yes\nexpertMode = 1\n");
    const WindowSettings loaded = loadWindowSettings(file, logger);
    EXPECT_EQ(loaded.conversionType, "Batocera");
    EXPECT_FALSE(loaded.vsyncCfg);
    EXPECT_TRUE(loaded.expertMode);
    // Three keys are present, so size - 3 warnings come from missing keys and 2 from the bad
    // values, which makes size - 1.
    EXPECT_EQ(warnings().size(), settingsKeys.size() - 1); // the missing keys and 2 bad values
}

// The games at once: a whole number from 0 (one per core) to the window's most; anything else is
// the shipped 0, with a warning.
TEST_F(WindowSettingsFile, GamesAtOnceAreAWholeNumberInRange) {
    const Settings shipped = shippedSettings();
    EXPECT_EQ(shipped.at("jobs"), "0");
    // An empty optional marks a value that must be refused. The list includes both sides of the
    // upper limit, 64 and 65, and a number too large for a 32-bit int.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"0", 0}, {"1", 1}, {"8", 8}, {"64", 64}, {"65", std::nullopt}, {"-1", std::nullopt},
        {"two", std::nullopt}, {"2.5", std::nullopt}, {"", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [value, jobs] : cases) {
        SCOPED_TRACE(value);
        std::string text;
        // Writes every shipped key and changes only jobs, so a missing key cannot add to the
        // warnings counted below.
        for (const auto& [key, shippedValue] : shipped) text += key + " = " + (key == "jobs" ? value : shippedValue) + "\n";
        writeFile(file, text);
        EXPECT_EQ(loadWindowSettings(file, logger).jobs, jobs.value_or(0));
        // The optional is tested for holding a value, not for being non-zero: the accepted "0"
        // expects no warning although it loads the same number as a refused value.
        EXPECT_EQ(warnings().size(), jobs ? 0u : 1u);
    }
}

TEST_F(WindowSettingsFile, MemoryTakesTheFilterButNoOtherUnwrittenId) {
    GUIStrings strings = shippedUIStrings();
    // A number above those of the shipped strings, so that the added entry is expected as the last
    // line of the text.
    const int next = static_cast<int>(strings.size()) + 100;
    strings["images"] = GUIString{"images", "pictures", "", next};
    Settings values = settingsToMap(settingsFromMap(shippedSettings()));
    values["filter"] = "alpha";
    values["verify"] = "x";
    // The numbered fields of one group are gathered under its id and joined with a bar: "front"
    // and "title" become images = front|title.
    values["pictures #1"] = "front";
    values["pictures #2"] = "title";
    Settings memory;
    updateSettingsInMemory(memory, strings, values);
    EXPECT_EQ(memory.at("filter"), "alpha");
    EXPECT_FALSE(memory.contains("verify"));
    EXPECT_EQ(memory.at("images"), "front|title");
    EXPECT_EQ(memory.at("rendererCfg"), "auto");

    const std::string text = settingsFileText(strings, values);
    EXPECT_TRUE(text.ends_with("images = front|title\n")) << text;
    // The filter lives in memory only: updateSettingsInMemory keeps it, but the text for the file
    // leaves it out, just like the unknown id.
    EXPECT_EQ(text.find("filter ="), std::string::npos);
    EXPECT_EQ(text.find("verify ="), std::string::npos);
}

} // namespace
