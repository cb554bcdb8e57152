#include "dosconversion/gamegenerator.h"

#include "dosbox/confconverter.h"
#include "shell/errors.h"
#include "shell/logger.h"
#include "shell/ziparchive.h"

#include <fstream>

namespace fs = std::filesystem;

namespace zub {

const std::map<std::string, std::vector<std::string>> needsFirstGame = {
    {"roadware", {"Roadwar 2000 (1987).zip"}},
    {"eob2", {"Eye of the Beholder (1991).zip"}},
    {"bardtal2", {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip"}},
    {"bardtal3",
     {"Bard's Tale 1, The - Tales Of The Unknown (1987).zip", "Bard's Tale 2, The - The Destiny Knight (1988).zip"}},
    {"MM2", {"Might and Magic - Book 1 (1986).zip"}},
    {"vengexca", {"Spirit of Excalibur (1990).zip"}},
    {"WC2DLX", {"Wing Commander (1990).zip"}},
    {"darkdes2", {"Dark Designs I - Grelminars Staff (1990).zip"}},
    {"whalvoy2", {"Whale's Voyage (1993).zip"}},
};

GameGenerator::GameGenerator(std::string game_, std::string gameDir_, std::string genre_, fs::path outputDir_,
                             std::string collectionVersion_, bool useLongFolderNames_, bool useGenreSubFolders_,
                             DosGame metadata_, std::string conversionType_, ConversionConf conversionConf_,
                             fs::path zubCollectionDir_, const GameIndex& fullnameToGameDir_, fs::path scriptDir_,
                             const DosboxConf& defaultDosboxConf_, Logger& logger_)
    : game(std::move(game_)), gameDir(std::move(gameDir_)), genre(std::move(genre_)), outputDir(std::move(outputDir_)),
      collectionVersion(std::move(collectionVersion_)), useLongFolderNames(useLongFolderNames_),
      useGenreSubFolders(useGenreSubFolders_), metadata(std::move(metadata_)),
      conversionType(std::move(conversionType_)), conversionConf(std::move(conversionConf_)),
      zubCollectionDir(std::move(zubCollectionDir_)), fullnameToGameDir(fullnameToGameDir_),
      scriptDir(std::move(scriptDir_)), defaultDosboxConf(defaultDosboxConf_), logger(logger_),
      confConverter(std::make_unique<ConfConverter>(*this)) {}

GameGenerator::~GameGenerator() = default;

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
    copyGameFiles();
    if (collectionVersion == ZUBDOS)
        confConverter->processV6(*this, defaultDosboxConf,
                                 zubCollectionDir / "Zub" / "emulators" / "dosbox" / "options.conf");
    else
        confConverter->processV5(*this);
    specificFixes();
    postConversion();
}

void GameGenerator::copyGameFiles() {
    const fs::path gameConfDir = getCollectionGamesConfDir(zubCollectionDir, collectionVersion) / game;
    const fs::path dataDir = getLocalGameDataOutputDir();
    logger.log("  copy dosbox conf");
    fs::copy_file(gameConfDir / "dosbox.conf", dataDir / "dosbox.conf", fs::copy_options::overwrite_existing);
    fs::last_write_time(dataDir / "dosbox.conf", fs::last_write_time(gameConfDir / "dosbox.conf"));

    for (const fs::directory_entry& entry : fs::directory_iterator(gameConfDir)) {
        if (equalsIgnoreCase(entry.path().filename().string(), "exception.bat")) {
            logger.log("  <WARNING> This game has specific exception launch configuration", Logger::WARNING);
            break;
        }
    }

    const fs::path description = getLocalGameOutputDir() / getCleanGameID(metadata, ".txt");
    {
        std::ofstream out(description, std::ios::binary | std::ios::trunc);
        out << metadata.desc;
        out.close();
        if (!out) throw ConversionError("cannot write the description " + description.string());
    }

    const auto previous = needsFirstGame.find(game);
    if (previous == needsFirstGame.end()) return;
    const fs::path gamesDir = getCollectionGamesDir(zubCollectionDir, collectionVersion);
    for (const std::string& archiveName : previous->second) {
        logger.log("  unzipping previous game " + archiveName);
        const std::string longName = archiveName.substr(0, archiveName.size() - 4);
        const auto shortName = fullnameToGameDir.find(longName);
        if (shortName == fullnameToGameDir.end())
            throw ConversionError("the earlier game " + longName + " that " + game + " needs is not in the game index");
        // Unpacked beside the game rather than in the collection, which is never changed.
        const fs::path staging = getLocalGameOutputDir() / ".previous-game";
        fs::remove_all(staging);
        extractZip(gamesDir / archiveName, staging);
        const fs::path from = staging / shortName->second;
        const fs::path to = getLocalGameOutputDir() / shortName->second;
        if (!fs::is_directory(from))
            throw ConversionError("the archive " + (gamesDir / archiveName).string() + " holds no folder " +
                                  shortName->second);
        if (fs::exists(to)) throw ConversionError("cannot move the earlier game: " + to.string() + " exists");
        fs::rename(from, to);
        fs::remove_all(staging);
    }
}

void GameGenerator::specificFixes() {
    // The place for fixes of single games once their configuration is converted; none needs one.
}

void GameGenerator::postConversion() {
    // Each distribution's finishing plugs in here.
}

} // namespace zub
