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
    return options;
}

ConversionRequest makeWindowRequest(const WindowSettings& settings, const std::string& detectedCollection,
                                    std::vector<std::optional<std::string>> games,
                                    const std::optional<ImageCaches>& cache, const GameIndex& index,
                                    const std::filesystem::path& scriptDir, Logger& logger) {
    const ConversionOptions options = conversionOptions(settings);
    ConversionRequest request;
    request.games = std::move(games);
    request.cache = cache.value_or(ImageCaches{});
    request.scriptDir = scriptDir;
    request.collectionVersion = detectedCollection;
    request.collectionDir = pathOf(settings.collectionDir);
    request.outputDir = pathOf(settings.outputDir);
    request.target = parseTarget(options.targetName).value();
    request.useLongFolderNames = usesLongFolderNames(options);
    request.useGenreSubFolders = options.genreSubFolders;
    request.conversionConf = makeConversionConf(options);
    request.gameIndex = index;
    request.logger = &logger;
    return request;
}

} // namespace zub::ui
