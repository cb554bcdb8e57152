/*
 * Turns the window's settings into what the converter needs. checkProceed decides whether a run
 * may start and which collection is involved; makeWindowRequest then takes that collection, the
 * selected games and the option values and builds the request. Neither step calls the other, so
 * the caller has to check first and pass the detected collection on.
 */
#include "windowrequest.h"

#include "collections/download.h"
#include "uitext.h"

namespace zub::ui {

// The checks run in order and the first refusal ends them; an empty refusal on return means the
// run may start. A filled collection alone does not, since it is set before the later checks.
ProceedCheck checkProceed(const WindowSettings& settings) {
    ProceedCheck check;
    const std::string& folder = settings.collectionDir;
    // An empty folder is refused without asking validCollectionPath.
    const std::optional<std::string> found = folder.empty() ? std::nullopt : validCollectionPath(pathOf(folder));
    if (!found) {
        check.refusal = folder + " doesn't seem to be a valid collection folder";
        // The other refusals keep the default level, Error.
        check.level = LogLevel::Info;
        return check;
    }
    check.collection = *found;
    if (settings.downloadOnDemand) {
        check.refusal = downloadOnDemandRefusal(*found);
        if (check.refusal) {
            check.boxTitle = "Download on demand";
            return check;
        }
    }
    const std::string& output = settings.outputDir;
    std::error_code ec;
    // With ec given, a path that cannot be examined counts as no folder instead of throwing.
    if (output.empty() || !std::filesystem::is_directory(pathOf(output), ec)) {
        check.refusal = "The output folder \"" + output + "\" does not exist: create it or choose another one";
        return check;
    }
    // Both folders are known to be usable paths by now; the result is passed on as it comes, empty
    // when there is no problem.
    check.refusal = outputFolderProblem(pathOf(folder), pathOf(output));
    return check;
}

ConversionOptions conversionOptions(const WindowSettings& s) {
    ConversionOptions options;
    options.targetName = s.conversionType;
    options.longGameFolder = s.longGameFolder;
    options.genreSubFolders = s.genreSubFolders;
    options.debugMode = s.debugMode;
    options.expertMode = s.expertMode;
    options.keyb2joypad = s.useKeyb2Joypad;
    options.mapSticks = s.mapSticks;
    options.mountPrefix = s.mountPrefix;
    options.fullresolution = s.fullresolutionCfg;
    options.renderer = s.rendererCfg;
    options.output = s.outputCfg;
    options.vsync = s.vsyncCfg;
    options.preExtractGames = s.preExtractGames;
    options.dosboxPureZip = s.dosboxPureZip;
    options.downloadOnDemand = s.downloadOnDemand;
    options.mapper = s.mapper;
    options.gameMirrorUrl = s.gameMirrorUrl;
    // The job count applies only in expert mode: jobs 4 with expertMode off is passed as 0.
    options.jobs = s.expertMode ? s.jobs : 0;
    return options;
}

ConversionRequest makeWindowRequest(const WindowSettings& settings, const std::string& detectedCollection,
                                    std::vector<std::string> longNames, const std::optional<ImageCaches>& cache,
                                    const GameIndex& index, const ProgramFolders& folders, Logger& logger) {
    RequestSources sources;
    sources.scriptDir = folders.shipped;
    sources.cacheDir = folders.cache;
    sources.collectionVersion = detectedCollection;
    sources.collectionDir = pathOf(settings.collectionDir);
    sources.outputDir = pathOf(settings.outputDir);
    sources.gameIndex = index;
    sources.longNames = std::move(longNames);
    // Without caches, an empty set is passed.
    sources.cache = cache.value_or(ImageCaches{});
    // Only the address is stored, so the logger must stay alive as long as the sources are used.
    sources.logger = &logger;
    return buildConversionRequest(conversionOptions(settings), std::move(sources));
}

} // namespace zub::ui
