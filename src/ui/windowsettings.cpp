/*
 * Reads, checks and writes the window's settings, which move between three forms: text lines in a
 * file, a key-to-value map, and the WindowSettings struct. Reading fills missing or unusable
 * entries from the shipped settings, so the conversion to the struct can count on each key being
 * there. Two files are written: the settings file, laid out by the UI strings rows and backed up
 * first, and a plainer last-used file. At start the last-used values can be laid over the
 * settings, but only when that file is the newer one. Both writes go through a temporary file and
 * a rename.
 */
#include "windowsettings.h"

#include "base/fileops.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "shippedfiles.h"
#include "uitext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub::ui {

// These keys have to match settingsToMap and settingsFromMap. A new key also needs a value in the
// shipped settings, because readSettingsFile fetches it with at(), which throws when it is absent.
const std::vector<std::string> settingsKeys = {
    "collectionDir",    "outputDir",      "collectionVersion", "conversionType",  "genreSubFolders",
    "downloadOnDemand", "longGameFolder", "dosboxPureZip",     "preExtractGames", "debugMode",
    "vsyncCfg",         "mapper",         "mapSticks",         "useKeyb2Joypad",  "expertMode",
    "mountPrefix",      "fullresolutionCfg", "rendererCfg",    "outputCfg",       "selectionPath",
    "gameMirrorUrl",    "jobs"};
// valueProblem accepts only "1" and "0" for these keys.
const std::vector<std::string> checkBoxKeys = {"genreSubFolders", "downloadOnDemand", "longGameFolder",
                                               "dosboxPureZip",   "preExtractGames",  "debugMode",
                                               "vsyncCfg",        "mapSticks",        "useKeyb2Joypad",
                                               "expertMode"};
// Ids of rows that have no line in the settings file, mostly buttons and lists.
// updateSettingsInMemory makes an exception for "filter".
const std::vector<std::string> neverWrittenIds = {
    "verify",     "save",      "proceed",         "confirm",   "left",
    "right",      "leftList",  "rightList",       "filter",    "selectall",
    "unselectall", "loadCustom", "saveCustom",    "selectOutputDir", "selectCollectionDir",
    "selectSelectionPath"};

// Kept in the last-used file beside the settings. valueProblem is not applied to them, and
// readSettingsFile does not ask for them.
const std::vector<std::string> layoutKeys = {"windowGeometry", "mainSplitter", "selectionSplitter"};

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string tick(bool value) { return value ? "1" : "0"; }

// The value of a UI strings row: the `images` row joins two values named after its label.
std::optional<std::string> rowValue(const GUIString& row, const Settings& values) {
    auto find = [&values](const std::string& id) -> std::optional<std::string> {
        const auto found = values.find(id);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    if (row.id != "images") return find(row.id);
    // With the label "Art", the values "Art #1" = "a" and "Art #2" = "b" give "a|b". Without the
    // second the result is "a"; without the first there is no value, even if the second exists.
    std::optional<std::string> value = find(row.label + " #1");
    if (value) {
        if (const auto second = find(row.label + " #2")) *value += "|" + *second;
    }
    return value;
}

void writeAll(const fs::path& file, const std::string& text) {
    // Binary mode keeps the line separators already in the text unchanged.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    out << text;
    // Buffered text may reach the disk only on close, so the state is tested after it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": the write failed");
}

// Writes the text under a temporary name beside the file, then renames it over the file: a failed
// write leaves the file as it was. The temporary file does not outlive a failure.
void replaceThroughPartial(const fs::path& file, const std::string& text) {
    fs::path partial = file;
    // += appends to the file name itself, "x.conf" becoming "x.conf.partial", where / would add a
    // folder level. Being in the same folder, the rename does not have to cross file systems.
    partial += ".partial";
    try {
        writeAll(partial, text);
        fs::rename(partial, file);
    } catch (...) {
        std::error_code ec;
        // The error code form keeps a failed removal from throwing in place of the first error,
        // which is passed on below.
        fs::remove(partial, ec);
        throw;
    }
}

// Why a settings value cannot be used, in the words of a warning.
// The number of games at once a settings value gives: a whole number from 0 to maxJobs.
std::optional<int> jobsValue(const std::string& value) {
    // Only one or two digits pass, so std::stoi can neither fail nor overflow: "8" gives 8, while
    // "", "-1", "4x" and "007" are refused. A maxJobs above 99 would need a longer limit here.
    if (value.empty() || value.size() > 2 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int jobs = std::stoi(value);
    if (jobs > maxJobs) return std::nullopt;
    return jobs;
}

// Returns the tail of a warning sentence, or nothing when the value can be used. Keys not named
// here, such as paths and mount prefixes, are accepted with whatever text they hold.
std::optional<std::string> valueProblem(const std::string& key, const std::string& value) {
    if (contains(checkBoxKeys, key) && value != "1" && value != "0") return "which is neither 1 nor 0";
    if (key == "conversionType" && !contains(targetNames(), value)) return "which is no conversion type";
    if (key == "jobs" && !jobsValue(value)) return "which is no whole number from 0 to " + std::to_string(maxJobs);
    return std::nullopt;
}

} // namespace

// The reverse of settingsFromMap: a field added to one must be added to the other, or it is lost
// between window and file.
Settings settingsToMap(const WindowSettings& s) {
    return {{"collectionDir", s.collectionDir},
            {"outputDir", s.outputDir},
            {"collectionVersion", s.collectionVersion},
            {"conversionType", s.conversionType},
            {"genreSubFolders", tick(s.genreSubFolders)},
            {"downloadOnDemand", tick(s.downloadOnDemand)},
            {"longGameFolder", tick(s.longGameFolder)},
            {"dosboxPureZip", tick(s.dosboxPureZip)},
            {"preExtractGames", tick(s.preExtractGames)},
            {"debugMode", tick(s.debugMode)},
            {"vsyncCfg", tick(s.vsyncCfg)},
            {"mapper", s.mapper},
            {"mapSticks", tick(s.mapSticks)},
            {"useKeyb2Joypad", tick(s.useKeyb2Joypad)},
            {"expertMode", tick(s.expertMode)},
            {"mountPrefix", s.mountPrefix},
            {"fullresolutionCfg", s.fullresolutionCfg},
            {"rendererCfg", s.rendererCfg},
            {"outputCfg", s.outputCfg},
            {"selectionPath", s.selectionPath},
            {"gameMirrorUrl", s.gameMirrorUrl},
            {"jobs", std::to_string(s.jobs)}};
}

// The map must hold each key read here, since at() throws on a missing one; the result of
// readSettingsFile meets this as long as the shipped settings are complete.
WindowSettings settingsFromMap(const Settings& map) {
    // Anything but "1" counts as off, so bad tick values need to be caught earlier, by
    // valueProblem.
    auto ticked = [&map](const char* key) { return map.at(key) == "1"; };
    WindowSettings s;
    s.collectionDir = map.at("collectionDir");
    s.outputDir = map.at("outputDir");
    s.collectionVersion = map.at("collectionVersion");
    s.conversionType = map.at("conversionType");
    s.genreSubFolders = ticked("genreSubFolders");
    s.downloadOnDemand = ticked("downloadOnDemand");
    s.longGameFolder = ticked("longGameFolder");
    s.dosboxPureZip = ticked("dosboxPureZip");
    s.preExtractGames = ticked("preExtractGames");
    s.debugMode = ticked("debugMode");
    s.vsyncCfg = ticked("vsyncCfg");
    s.mapper = map.at("mapper");
    s.mapSticks = ticked("mapSticks");
    s.useKeyb2Joypad = ticked("useKeyb2Joypad");
    s.expertMode = ticked("expertMode");
    s.mountPrefix = map.at("mountPrefix");
    s.fullresolutionCfg = map.at("fullresolutionCfg");
    s.rendererCfg = map.at("rendererCfg");
    s.outputCfg = map.at("outputCfg");
    s.selectionPath = map.at("selectionPath");
    s.gameMirrorUrl = map.at("gameMirrorUrl");
    // The fallback 0 covers a map that did not pass through readSettingsFile's checks.
    s.jobs = jobsValue(map.at("jobs")).value_or(0);
    return s;
}

fs::path settingsFile(const fs::path& settingsDir, const std::string& setKey) {
    return settingsDir / getConfFilename(setKey);
}

fs::path settingsBackupFile(const fs::path& settingsDir, const std::string& setKey) {
    return settingsDir / getConfBakFilename(setKey);
}

fs::path settingsToRead(const ProgramFolders& folders, const std::string& setKey) {
    const fs::path own = settingsFile(folders.settings, setKey);
    std::error_code ec;
    // In portable mode the program's own file is named even if it does not exist. Otherwise the
    // shipped file stands in until a first save has created one.
    if (folders.portable || fs::exists(own, ec)) return own;
    return folders.shipped / confDir / getConfFilename(setKey);
}

Settings readSettingsFile(const fs::path& file, Logger& logger) {
    // Loaded before the try block, so a broken built-in copy is raised to the caller and not
    // reported as a fault of the file.
    const Settings shipped = shippedSettings();
    Settings settings;
    try {
        settings = loadConf(file);
    } catch (const std::exception& failure) {
        logger.log(std::string(failure.what()) + "; the shipped settings are used", LogLevel::Warning);
        return shipped;
    }
    // Each key is checked alone, so one bad line costs only its own value. Keys outside
    // settingsKeys stay in the map unchecked.
    for (const std::string& key : settingsKeys) {
        const auto found = settings.find(key);
        const std::string& fallback = shipped.at(key);
        if (found == settings.end()) {
            logger.log("The settings file " + file.string() + " has no usable line for \"" + key +
                           "\"; the shipped value \"" + fallback + "\" is used",
                       LogLevel::Warning);
            settings[key] = fallback;
        } else if (const auto problem = valueProblem(key, found->second)) {
            logger.log("The setting \"" + key + "\" of " + file.string() + " is \"" + found->second + "\", " +
                           *problem + "; the shipped value \"" + fallback + "\" is used",
                       LogLevel::Warning);
            found->second = fallback;
        }
    }
    return settings;
}

WindowSettings loadWindowSettings(const fs::path& file, Logger& logger) {
    return settingsFromMap(readSettingsFile(file, logger));
}

std::string settingsFileText(const GUIStrings& strings, const Settings& values) {
    std::string text;
    // The UI strings decide which lines exist and in what order; a value without a row here is
    // left out of the text.
    for (const GUIString& row : guiStringsInOrder(strings)) {
        if (contains(neverWrittenIds, row.id)) continue;
        if (!row.help.empty()) {
            std::string comment = row.help;
            // Each further line of a help text gets its own "# ", so "a\nb" becomes the two
            // comment lines "# a" and "# b". Without it the second line would be read as a
            // setting.
            replaceAll(comment, "\n", std::string(lineSeparator) + "# ");
            text += "# " + comment + lineSeparator;
        }
        // A row without a value leaves only its help comment.
        if (const auto value = rowValue(row, values)) text += confLine(row.id, *value) + lineSeparator;
    }
    return text;
}

void writeSettingsFile(const fs::path& file, const fs::path& backup, const std::string& text) {
    try {
        // Only the settings file's folder is created, so the backup has to lie in the same folder
        // or in an existing one.
        fs::create_directories(file.parent_path());
        if (fs::exists(backup)) fs::remove(backup);
        // The backup is complete before the new text is written. If this block fails, the function
        // ends with the settings file still untouched.
        if (fs::exists(file)) copyKeepingTime(file, backup);
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot back up the settings file " + file.string() + " as " + backup.string() +
                                 ": " + failure.what());
    }
    try {
        replaceThroughPartial(file, text);
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot write the settings file " + file.string() + ": " + failure.what());
    }
}

void saveWindowSettings(const fs::path& file, const fs::path& backup, const GUIStrings& strings,
                        const Settings& values) {
    writeSettingsFile(file, backup, settingsFileText(strings, values));
}

fs::path lastUsedFile(const fs::path& settingsDir, const std::string& setKey) {
    return settingsDir / ("last-used-" + setKey + ".conf");
}

void writeLastUsed(const fs::path& file, const Settings& values) {
    // Unlike the settings file, this one needs no UI strings: it lists settingsKeys and then
    // layoutKeys in their fixed order.
    std::string text = std::string("# What the window last used; the settings file keeps what Save wrote.") +
                       lineSeparator;
    for (const auto* keys : {&settingsKeys, &layoutKeys})
        for (const std::string& key : *keys)
            if (const auto found = values.find(key); found != values.end())
                text += confLine(key, found->second) + lineSeparator;
    try {
        fs::create_directories(file.parent_path());
        replaceThroughPartial(file, text);
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot write " + file.string() + ": " + failure.what());
    }
}

// Lays the last-used values over settings, which should already hold checked values because a
// refused entry leaves the present one standing. Returns true once the file was loaded, even if
// single values were refused.
bool applyLastUsed(Settings& settings, const fs::path& lastUsed, const fs::path& settingsFile, Logger& logger) {
    std::error_code ec;
    const auto lastUsedTime = fs::last_write_time(lastUsed, ec);
    if (ec) return false; // none yet
    const auto settingsTime = fs::last_write_time(settingsFile, ec);
    // On equal times the settings file wins: saved at 10:00 and last used at 10:05, the last-used
    // values apply; saved at 10:05 too, they do not. If the settings file's time cannot be read,
    // the last-used values apply.
    if (!ec && settingsTime >= lastUsedTime) return false;
    Settings values;
    try {
        // Loading into a separate map leaves settings unchanged when the file cannot be read.
        values = loadConf(lastUsed);
    } catch (const std::exception& failure) {
        logger.log(std::string(failure.what()) + "; the window starts from the settings file", LogLevel::Warning);
        return false;
    }
    // Keys found in neither list are ignored, so leftover lines do not enter the settings.
    for (const auto& [key, value] : values) {
        if (contains(layoutKeys, key)) {
            settings[key] = value;
        } else if (contains(settingsKeys, key)) {
            if (const auto problem = valueProblem(key, value))
                logger.log("The last used \"" + key + "\" of " + lastUsed.string() + " is \"" + value + "\", " +
                               *problem + "; the settings file's value is used",
                           LogLevel::Warning);
            else
                settings[key] = value;
        }
    }
    return true;
}

void updateSettingsInMemory(Settings& configuration, const GUIStrings& strings, const Settings& values) {
    for (const GUIString& row : guiStringsInOrder(strings)) {
        // The filter is kept in memory although settingsFileText leaves it out of the file.
        if (row.id != "filter" && contains(neverWrittenIds, row.id)) continue;
        // A row without a value keeps what configuration already held; an images row is stored as
        // its joined value.
        if (const auto value = rowValue(row, values)) configuration[row.id] = *value;
    }
}

} // namespace zub::ui
