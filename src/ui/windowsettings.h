#pragma once

// The window's settings: the values its controls start from, and the settings file that Save
// rewrites. Nothing here needs a window.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "targets/conversionconf.h"
#include "base/conf.h"
#include "base/programfolders.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zub {
class Logger;
}

namespace zub::ui {

// One value per settings key; check boxes are true when the file holds "1".
struct WindowSettings {
    std::string collectionDir;
    std::string outputDir;
    std::string collectionVersion = "None";
    std::string conversionType = std::string(targetName(Target::batocera));
    bool genreSubFolders = false;
    bool downloadOnDemand = false;
    bool longGameFolder = false;
    bool dosboxPureZip = false;
    bool preExtractGames = false;
    bool debugMode = false;
    bool vsyncCfg = false;
    std::string mapper = "None";
    bool mapSticks = false;
    bool useKeyb2Joypad = false;
    bool expertMode = false;
    std::string mountPrefix;
    std::string fullresolutionCfg;
    std::string rendererCfg;
    std::string outputCfg;
    std::string selectionPath;
    std::string gameMirrorUrl = defaultGameMirrorUrl;
    int jobs = 0; // games converted at once in expert mode; 0: one per core

    bool operator==(const WindowSettings&) const = default;
};

// The most games the window converts at once.
inline constexpr int maxJobs = 64;

// Settings keys the window needs, in the order of the shipped settings file, and which of them are
// check boxes.
extern const std::vector<std::string> settingsKeys;
extern const std::vector<std::string> checkBoxKeys;
// UI string ids that Save never writes into the settings file.
extern const std::vector<std::string> neverWrittenIds;

// The settings as key/value texts ("1" / "0" for check boxes), and back. settingsFromMap throws
// std::out_of_range when a key is missing.
Settings settingsToMap(const WindowSettings& settings);
WindowSettings settingsFromMap(const Settings& map);

// The settings file that Save writes in the settings folder, and its backup.
std::filesystem::path settingsFile(const std::filesystem::path& settingsDir, const std::string& setKey);
std::filesystem::path settingsBackupFile(const std::filesystem::path& settingsDir, const std::string& setKey);
// The settings file the window starts from: the user's, or the shipped one until a first Save.
std::filesystem::path settingsToRead(const ProgramFolders& folders, const std::string& setKey);

// Reads the settings file. A missing or unreadable file, a missing key, a check box that is neither
// "1" nor "0" and an unknown conversion type take the shipped value, each with a warning. The
// result holds every key of settingsKeys, and any other key the file has.
Settings readSettingsFile(const std::filesystem::path& file, Logger& logger);
WindowSettings loadWindowSettings(const std::filesystem::path& file, Logger& logger);

// The text Save writes: the UI strings in file order, each row's help as "# " comment lines and,
// when `values` holds its id, the line confLine writes for it ("id = value" for any value that
// needs no escapes), so that loadConf reads every value back exactly. Ids of neverWrittenIds are
// left out.
std::string settingsFileText(const GUIStrings& strings, const Settings& values);

// Replaces the settings file: the old file becomes the backup (keeping its time), then the new text
// is written through a temporary file. Throws std::runtime_error naming the file and the reason.
void writeSettingsFile(const std::filesystem::path& file, const std::filesystem::path& backup,
                       const std::string& text);
void saveWindowSettings(const std::filesystem::path& file, const std::filesystem::path& backup,
                        const GUIStrings& strings, const Settings& values);

// The values the window last used, kept between starts without Save: every settings key, and the
// window's layout under `layoutKeys`. The settings file is left alone; it keeps the saved values.
extern const std::vector<std::string> layoutKeys;
std::filesystem::path lastUsedFile(const std::filesystem::path& settingsDir, const std::string& setKey);
// Writes `values` (the settings keys and layout keys it holds) through a temporary file. Throws
// std::runtime_error naming the file and the reason.
void writeLastUsed(const std::filesystem::path& file, const Settings& values);
// Lays the last-used values over `settings` when `lastUsed` is newer than `settingsFile` (a settings
// file edited or saved after the window closed wins). A value the settings file would refuse is
// skipped with a warning; an unreadable file is a warning. Answers whether it applied the file.
bool applyLastUsed(Settings& settings, const std::filesystem::path& lastUsed,
                   const std::filesystem::path& settingsFile, Logger& logger);

// Save's update of the settings held in memory: every UI string id (also "filter") that `values`
// holds.
void updateSettingsInMemory(Settings& configuration, const GUIStrings& strings, const Settings& values);

} // namespace zub::ui
