#pragma once

// What the window shows of the game under the cursor: its metadata, the genre a conversion gives it,
// its archive, and whether the output folder holds its conversion already.

#include "collections/gameindex.h"
#include "collections/imagecache.h"
#include "converters/plan.h"
#include "metadata/metadatahandler.h"
#include "run/conversionrequest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zub {

struct GameDetails {
    std::optional<std::string> shortName; // absent: the name is no game of the collection
    std::optional<std::string> title;
    std::optional<std::string> year;
    std::optional<std::string> genre; // as a conversion with the request's settings computes it
    std::optional<std::string> developer;
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    std::optional<std::filesystem::path> cover; // the picture a conversion copies
    std::optional<std::filesystem::path> archive;
    std::optional<PlannedGame::Source> archiveState;
    std::optional<std::uint64_t> archiveBytes; // when the archive is there (with an update archive)
    std::optional<bool> alreadyConverted;      // absent when the output folder does not exist
    std::optional<std::string> problem;        // why a conversion would fail the game
};

// The collection's metadata, read once when made; every lookup afterwards is a map access and a few
// file look-ups, fast enough to follow the cursor.
class GameDetailsStore {
public:
    // Reads the metadata of the collection; the picture caches give the covers. A metadata file
    // that cannot be read leaves the store empty, with the reason in metadataProblem().
    GameDetailsStore(const std::filesystem::path& scriptDir, const std::filesystem::path& collectionDir,
                     const std::string& collectionVersion, const ImageCaches& cache);

    bool isFor(const std::filesystem::path& collectionDir, const std::string& collectionVersion) const {
        return collectionDir == collectionDir_ && collectionVersion == collectionVersion_;
    }
    const std::optional<std::string>& metadataProblem() const { return metadataProblem_; }

    // The year the metadata gives a game, by its short name.
    std::optional<std::string> year(const std::string& shortName) const;

    // A game by its long name (as the index holds it) or its short name. The request gives the
    // target, the output folder and the settings of a conversion of this store's collection; its
    // list of games is not read.
    GameDetails details(const ConversionRequest& request, const GameIndex& index, const std::string& name) const;

private:
    const DosGame* record(const std::string& shortName) const;

    std::filesystem::path collectionDir_;
    std::string collectionVersion_;
    MetadataStore store_;
    std::optional<std::string> metadataProblem_;
};

} // namespace zub
