#include "dosconversion/gamegenerator.h"

namespace fs = std::filesystem;

namespace zub {

GameGenerator::GameGenerator(std::string game_, std::string gameDir_, std::string genre_, fs::path outputDir_,
                             std::string collectionVersion_, bool useLongFolderNames_, bool useGenreSubFolders_,
                             DosGame metadata_, std::string conversionType_, ConversionConf conversionConf_,
                             fs::path zubCollectionDir_, const GameIndex& fullnameToGameDir_, fs::path scriptDir_,
                             Logger& logger_)
    : game(std::move(game_)), gameDir(std::move(gameDir_)), genre(std::move(genre_)), outputDir(std::move(outputDir_)),
      collectionVersion(std::move(collectionVersion_)), useLongFolderNames(useLongFolderNames_),
      useGenreSubFolders(useGenreSubFolders_), metadata(std::move(metadata_)),
      conversionType(std::move(conversionType_)), conversionConf(std::move(conversionConf_)),
      zubCollectionDir(std::move(zubCollectionDir_)), fullnameToGameDir(fullnameToGameDir_),
      scriptDir(std::move(scriptDir_)), logger(logger_) {}

fs::path GameGenerator::getLocalParentOutputDir() const {
    return useGenreSubFolders ? outputDir / genre : outputDir;
}

fs::path GameGenerator::getLocalGameOutputDir() const { return getLocalParentOutputDir() / gameDir; }

fs::path GameGenerator::getLocalGameDataOutputDir() const { return getLocalGameOutputDir(); }

std::string GameGenerator::getEmulationGameOutputDir() const {
    const std::string separator = conversionType == retrobat ? "\\" : "/";
    std::string path = getRomsFolderPrefix(conversionType, conversionConf) + separator;
    if (useGenreSubFolders) path += genre + separator;
    return path + gameDir;
}

void GameGenerator::convertGame() {
    // The configuration conversion and the distribution's finishing plug in here.
}

} // namespace zub
