/*
 * Holds the facts about one game and derives its two views of the game folder: the local path this
 * program writes to, and the path the target system sees. Both insert the genre folder under the
 * same setting, so a change to one layout must be made in the other too.
 */
#include "game/gamecontext.h"

#include "base/journal.h"
#include "base/utf8path.h"

namespace fs = std::filesystem;

namespace zub {

// The index, the pad table and the logger are kept as references and must outlive the context.
// placedOutputDir copies the member outputDir, as the parameter has been moved from by then.
GameContext::GameContext(std::string game_, std::string gameDir_, std::string genre_, fs::path outputDir_,
                         std::string collectionVersion_, bool useLongFolderNames_, bool useGenreSubFolders_,
                         DosGame metadata_, Target target_, ConversionConf conversionConf_, fs::path zubCollectionDir_,
                         const GameIndex& gameIndex_, fs::path scriptDir_, const Keyb2Joypad::GamesConf& gamesConf_,
                         Logger& logger_)
    : game(std::move(game_)), gameDir(std::move(gameDir_)), genre(std::move(genre_)), outputDir(std::move(outputDir_)),
      collectionVersion(std::move(collectionVersion_)), useLongFolderNames(useLongFolderNames_),
      useGenreSubFolders(useGenreSubFolders_), metadata(std::move(metadata_)), target(target_),
      conversionConf(std::move(conversionConf_)), zubCollectionDir(std::move(zubCollectionDir_)),
      gameIndex(gameIndex_), scriptDir(std::move(scriptDir_)), gamesConf(gamesConf_), logger(logger_),
      placedOutputDir(outputDir) {}

fs::path GameContext::getLocalParentOutputDir() const { return useGenreSubFolders ? outputDir / pathOfUtf8(genre) : outputDir; }

fs::path GameContext::getLocalGameOutputDir() const { return getLocalParentOutputDir() / pathOfUtf8(gameDir); }

std::string GameContext::getEmulationGameOutputDir() const {
    // The separator follows the target, not the host: prefix P, genre Action and folder doom give
    // "P/Action/doom" or "P\Action\doom".
    const std::string separator = traits().windowsPaths ? "\\" : "/";
    std::string path = getRomsFolderPrefix(target, conversionConf) + separator;
    if (useGenreSubFolders) path += genre + separator;
    return path + gameDir;
}

void GameContext::noteCreating(const fs::path& path) const {
    if (journal) journal->add(path);
}

} // namespace zub
