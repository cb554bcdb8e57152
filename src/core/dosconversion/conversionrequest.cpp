/*
 * Turns what the user asked for into checked input for a run. The two folder checks return a
 * ready-made message when the output folder cannot be used, and nothing when it can. Target names
 * are matched loosely but handed back in their listed spelling, which the exact comparisons
 * elsewhere depend on. Options that the chosen target does not support are dropped quietly rather
 * than reported, while unknown game names are logged and keep their place in the result.
 */
#include "dosconversion/conversionrequest.h"

#include "shell/fileops.h"
#include "shell/logger.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace zub {

namespace {

bool offersDosboxPureZip(std::string_view type) { return type == retrobat || type == batocera || type == recalbox; }

// The folder as the system finds it: absolute, links followed, no "." or "..".
fs::path realFolder(const fs::path& folder) {
    // Errors are taken as codes, so a folder that cannot be resolved falls back to the best path
    // known so far instead of throwing.
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) absolute = folder;
    fs::path real = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : real).lexically_normal();
}

} // namespace

std::optional<std::string> outputFolderProblem(const fs::path& collectionDir, const fs::path& outputDir) {
    const fs::path collection = realFolder(collectionDir);
    const fs::path output = realFolder(outputDir);
    // Equality is tested before the two containment checks, since a folder also counts as "same or
    // inside" itself and would otherwise get the wrong message.
    if (collection == output)
        return "The output folder " + outputDir.string() + " is the collection folder; choose another, empty folder";
    if (isSameOrInside(output, collection))
        return "The output folder " + outputDir.string() + " lies inside the collection folder " +
               collectionDir.string() + "; choose a folder outside the collection";
    if (isSameOrInside(collection, output))
        return "The output folder " + outputDir.string() + " holds the collection folder " + collectionDir.string() +
               "; choose a folder that does not contain the collection";
    return std::nullopt;
}

std::optional<std::string> earlierRunProblem(const fs::path& outputDir, const std::string& conversionType) {
    std::error_code ec;
    // The link itself is looked at, not its target, so even a dangling link named TDL_VHD counts
    // as an earlier run.
    if (conversionType == mister && fs::exists(fs::symlink_status(outputDir / "TDL_VHD", ec)))
        return "Found a previous MiSTer conversion in the output folder " + outputDir.string() +
               " (its TDL_VHD folder): move or delete it, or choose another output folder";
    return std::nullopt;
}

std::optional<std::string> conversionTypeFromText(std::string_view text) {
    for (const std::string& type : conversionTypes)
        if (equalsIgnoreCase(type, text)) return type;
    return std::nullopt;
}

bool usesLongFolderNames(const ConversionOptions& options) {
    return options.longGameFolder && offersDosboxPureZip(options.conversionType);
}

ConversionConf makeConversionConf(const ConversionOptions& options) {
    ConversionConf conf;
    conf.useDebugMode = options.debugMode;
    conf.useExpertMode = options.expertMode;
    conf.useKeyb2Joypad = options.keyb2joypad;
    conf.mapSticks = options.mapSticks;
    conf.mountPrefix = options.mountPrefix;
    conf.fullresolutionCfg = options.fullresolution;
    conf.rendererCfg = options.renderer;
    conf.outputCfg = options.output;
    conf.vsyncCfg = options.vsync;
    conf.preExtractGames = options.preExtractGames;
    // Asking for the zip is not enough: for a target outside the three that offer it, the setting
    // stays false and the game remains a folder.
    conf.dosboxPureZip = options.dosboxPureZip && offersDosboxPureZip(options.conversionType);
    conf.downloadOnDemand = options.downloadOnDemand;
    const auto& mappers = getMapperValues(options.conversionType);
    // A mapper that the target does not list becomes "None", so later steps can compare the name
    // without checking the target again.
    conf.mapper = std::find(mappers.begin(), mappers.end(), options.mapper) != mappers.end() ? options.mapper : "None";
    conf.gameMirrorUrl = options.gameMirrorUrl;
    return conf;
}

// The result runs parallel to longNames: entry i belongs to name i, and a name missing from the
// index leaves an empty entry rather than shortening the list.
std::vector<std::optional<std::string>> selectGames(const std::vector<std::string>& longNames, const GameIndex& index,
                                                    Logger& logger) {
    std::vector<std::optional<std::string>> games;
    games.reserve(longNames.size());
    for (const std::string& name : longNames) {
        const auto found = index.find(name);
        if (found != index.end()) {
            games.emplace_back(found->second);
        } else {
            logger.log("Game data not found for " + name +
                           "\nIf you used a v4 selection, some games names may have changed in v5",
                       LogLevel::Error);
            games.emplace_back(std::nullopt);
        }
    }
    logger.log(std::to_string(longNames.size()) + " game(s) selected for conversion");
    return games;
}

} // namespace zub
