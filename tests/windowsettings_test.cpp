#include "windowsettings.h"

#include "shippedfiles.h"
#include "base/logger.h"

#include "testsupport.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using namespace zub::ui;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

class WindowSettingsFile : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        file = tmp / "conf" / "conf-zub.conf";
        backup = tmp / "conf" / "conf-zub.bak";
        fs::create_directories(file.parent_path());
    }

    // Saves the settings and reads them back as the next start does.
    WindowSettings roundTrip(const WindowSettings& settings) {
        saveWindowSettings(file, backup, shippedUIStrings(), settingsToMap(settings));
        return loadWindowSettings(file, logger);
    }

    std::vector<std::string> warnings() {
        std::vector<std::string> texts;
        for (const auto& entry : logger.takeAll())
            if (entry.level == LogLevel::Warning) texts.push_back(entry.message);
        return texts;
    }

    fs::path file, backup;
    std::ostringstream out;
    Logger logger{out};
};

TEST_F(WindowSettingsFile, TheShippedFileIsWrittenBackByteForByte) {
    const std::string shipped = readFile(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf");
    writeFile(file, shipped);
    const WindowSettings loaded = loadWindowSettings(file, logger);
    EXPECT_TRUE(warnings().empty());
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

// The settings file has no escapes: a line holding a second "=" is skipped on reading, a line break
// ends the value, and blanks around a value are trimmed. Such values come back changed.
struct LimitCase {
    std::string label;
    std::string mountPrefix;
    std::string readBack;
    std::string mapper; // read back: a line break can start another setting
    bool warned;        // the key went missing and the shipped value was taken
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.label; }

class SettingsFormatLimits : public WindowSettingsFile, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SettingsFormatLimits, ValuesTheFormatCannotHoldComeBackChanged) {
    WindowSettings settings = settingsFromMap(shippedSettings());
    settings.mountPrefix = GetParam().mountPrefix;
    const WindowSettings back = roundTrip(settings);
    EXPECT_EQ(back.mountPrefix, GetParam().readBack);
    EXPECT_EQ(back.mapper, GetParam().mapper);
    EXPECT_EQ(warnings().size(), GetParam().warned ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WindowSettings, SettingsFormatLimits,
    ::testing::Values(LimitCase{"EqualsSign", "/roms/dos=1", "/userdata/roms/dos", "None", true},
                      LimitCase{"LineBreak", "/roms\ndos", "/roms", "None", false},
                      LimitCase{"LineBreakBeforeAnotherKey", "/roms\nmapper = p2k", "/roms", "p2k", false},
                      LimitCase{"SurroundingBlanks", "  /roms/dos  ", "/roms/dos", "None", false}),
    [](const auto& info) { return info.param.label; });

TEST_F(WindowSettingsFile, AMissingFileOrBadValuesTakeTheShippedValues) {
    EXPECT_EQ(loadWindowSettings(file, logger), settingsFromMap(shippedSettings()));
    EXPECT_EQ(warnings().size(), 1u);

    writeFile(file, "conversionType = Amiga\nvsyncCfg = yes\nexpertMode = 1\n");
    const WindowSettings loaded = loadWindowSettings(file, logger);
    EXPECT_EQ(loaded.conversionType, "Batocera");
    EXPECT_FALSE(loaded.vsyncCfg);
    EXPECT_TRUE(loaded.expertMode);
    EXPECT_EQ(warnings().size(), settingsKeys.size() - 1); // 18 missing keys and 2 bad values
}

TEST_F(WindowSettingsFile, MemoryTakesTheFilterButNoOtherUnwrittenId) {
    GUIStrings strings = shippedUIStrings();
    const int next = static_cast<int>(strings.size()) + 100;
    strings["images"] = GUIString{"images", "pictures", "", next};
    Settings values = settingsToMap(settingsFromMap(shippedSettings()));
    values["filter"] = "alpha";
    values["verify"] = "x";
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
    EXPECT_EQ(text.find("filter ="), std::string::npos);
    EXPECT_EQ(text.find("verify ="), std::string::npos);
}

} // namespace
