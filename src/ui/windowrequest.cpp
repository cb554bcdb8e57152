#include "windowrequest.h"

#include "uitext.h"

namespace zub::ui {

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
    sources.cache = cache.value_or(ImageCaches{});
    sources.logger = &logger;
    return buildConversionRequest(conversionOptions(settings), std::move(sources));
}

} // namespace zub::ui
