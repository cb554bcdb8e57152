/*
 * Gathers what is known of one game by joining the metadata read at construction with the plan a
 * conversion would follow. A name is first settled to a short name, which then keys the metadata
 * record, the genre and the plan. The store is not changed after construction, so lookups can be
 * repeated in any order.
 */
#include "converters/gamedetails.h"

#include "collections/collection.h"
#include "base/platform.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace zub {

GameDetailsStore::GameDetailsStore(const fs::path& scriptDir, const fs::path& collectionDir,
                                   const std::string& collectionVersion, const ImageCaches& cache)
    : collectionDir_(collectionDir), collectionVersion_(collectionVersion) {
    try {
        store_ = readMetadataStore(scriptDir, collectionDir, collectionVersion, cache);
    } catch (const std::exception& failure) {
        // The failure is kept as text rather than passed on: the object stays usable with an empty
        // store, and lookups then find no record.
        metadataProblem_ = failure.what();
        store_ = {};
    }
}

// The record the gamelist writer takes for the game.
const DosGame* GameDetailsStore::record(const std::string& shortName) const {
    // The pointer leads into store_ and must not outlive this object; null means that the metadata
    // has no such game.
    const auto found = store_.metadatas.find(metadataKey(shortName));
    return found == store_.metadatas.end() ? nullptr : &found->second;
}

std::optional<std::string> GameDetailsStore::year(const std::string& shortName) const {
    const DosGame* found = record(shortName);
    return found ? found->year : std::nullopt;
}

GameDetails GameDetailsStore::details(const ConversionRequest& request, const GameIndex& index,
                                      const std::string& name) const {
    GameDetails details;
    // The long name is tried first, as the index is keyed by it. A short name needs a scan of the
    // index's values, and one known only to the metadata is accepted too. For anything else the
    // result stays empty, without a short name.
    if (const auto found = index.find(name); found != index.end()) {
        details.shortName = found->second;
    } else if (std::any_of(index.begin(), index.end(), [&](const auto& entry) { return entry.second == name; }) ||
               record(name)) {
        details.shortName = name;
    } else {
        return details;
    }
    const std::string& game = *details.shortName;

    const DosGame* found = record(game);
    if (found) {
        details.title = found->name;
        details.year = found->year;
        details.developer = found->developer;
        details.publisher = found->publisher;
        if (!found->desc.empty()) details.description = found->desc;
        if (found->frontPic) details.cover = fileInCollection(*found->frontPic, collectionDir_);
    }
    // The converters look the genre up by their own key: the C64 Dreams one knows a game whose
    // folder name lost its last dot.
    const std::string genreKey = collectionVersion_ == C64DREAMS ? metadataKey(game) : toLowerText(game);
    // Looked up apart from the record above because the keys can differ, so a game may have a
    // record and still get its genre from the null case.
    const auto genreRecord = store_.metadatas.find(genreKey);
    details.genre = MetadataHandler::buildGenre(genreRecord == store_.metadatas.end() ? nullptr : &genreRecord->second,
                                                store_.fixGenres);

    const PlannedGame planned = planGame(request, store_, game);
    details.archive = planned.source;
    if (planned.source) details.archiveState = planned.state;
    // The size is given only for an archive that is present; in other states the field stays
    // absent.
    if (planned.state == PlannedGame::Source::present) details.archiveBytes = planned.archiveBytes;
    std::error_code ec;
    // The error code form does not throw, so an unreadable output folder counts as absent and
    // leaves the answer open instead of saying no.
    if (fs::is_directory(request.outputDir, ec)) details.alreadyConverted = planned.alreadyConverted;
    details.problem = planned.problem;
    // A problem found by the plan goes first; the missing record is reported only when there is
    // none.
    if (!details.problem && !found) details.problem = "the collection's metadata has no entry for the game";
    return details;
}

} // namespace zub
