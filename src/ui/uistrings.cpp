/*
 * Builds the set of labels and help texts for the window from the strings file, filling gaps from
 * the built-in set. The label and help lookups rely on this filling, since they expect their id to
 * be present.
 */
#include "uistrings.h"

#include "base/logger.h"
#include "shippedfiles.h"
#include "uitext.h"

#include <algorithm>

namespace zub::ui {

// An id added here also needs a row in the shipped strings: readWindowUIStrings fetches it with
// at(), which throws when the row is absent.
const std::vector<std::string> uiStringIds = {
    "collectionDir",     "selectCollectionDir", "outputDir",           "selectOutputDir",      "collectionVersion",
    "conversionType",    "genreSubFolders",     "converterSettings",   "downloadOnDemand",     "longGameFolder",
    "dosboxPureZip",     "preExtractGames",     "dosboxBasicSettings", "debugMode",            "vsyncCfg",
    "mapper",            "mapSticks",           "useKeyb2Joypad",      "dosboxExpertSettings", "expertMode",
    "mountPrefix",       "fullresolutionCfg",   "rendererCfg",         "outputCfg",            "filter",
    "selectionPath",     "selectSelectionPath", "leftList",            "selectall",            "right",
    "left",              "rightList",           "unselectall",         "loadCustom",           "saveCustom",
    "verify",            "save",                "proceed",             "gameMirrorUrl",        "jobs"};

GUIStrings readWindowUIStrings(const std::filesystem::path& scriptDir, const std::string& setKey, Logger& logger) {
    const std::string name = getGuiStringsFilename(setKey);
    // Read outside the try block, so a failure of the built-in copy reaches the caller instead of
    // being logged as a problem of the file.
    const GUIStrings shipped = shippedUIStrings();
    GUIStrings strings;
    try {
        strings = loadUIStrings(scriptDir, name);
    } catch (const std::exception& failure) {
        logger.log(std::string(failure.what()) + "; the shipped texts are used", LogLevel::Warning);
        return shipped;
    }
    // One past the highest order in the file: orders 0, 1 and 5 give 6, and an empty set gives 0.
    // Each added row then takes the next number.
    int nextOrder = 0;
    for (const auto& [id, row] : strings) nextOrder = std::max(nextOrder, row.order + 1);
    for (const std::string& id : uiStringIds) {
        if (strings.contains(id)) continue;
        logger.log("The UI strings file " + textOf(scriptDir / guiDir / name) + " has no row \"" + id +
                       "\"; the shipped texts are used",
                   LogLevel::Warning);
        GUIString row = shipped.at(id);
        row.order = nextOrder++;
        strings[id] = row;
    }
    return strings;
}

QString labelOf(const GUIStrings& strings, const std::string& id) { return qs(strings.at(id).label); }

QString helpOf(const GUIStrings& strings, const std::string& id) { return qs(strings.at(id).help); }

} // namespace zub::ui
