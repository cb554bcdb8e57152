#pragma once

#include "collections/imagecache.h"
#include "targets/target.h"

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zub {

class Logger;

// The metadata record of one game.
struct DosGame {
    std::string dosname;
    std::string metadataname;
    std::string name;
    std::vector<std::string> genres;
    std::optional<std::string> publisher;
    std::optional<std::string> developer;
    std::optional<std::string> year;
    std::optional<std::filesystem::path> frontPic;
    std::optional<std::filesystem::path> manual;
    std::string desc;
    // " (2)", " (3)"...: makes the output name distinct from an earlier game of the collection
    // that has the same title and year.
    std::string idSuffix = {};
    bool sharesTitleAndYear = false; // another game of the collection has the same output name

    bool operator==(const DosGame&) const = default;
};

// Why a file or folder named by the collection is not to be copied: absent when it resolves,
// symbolic links followed, to a path inside the collection folder; otherwise the reason, naming
// where it leads.
std::optional<std::string> outsideCollection(const std::filesystem::path& path,
                                             const std::filesystem::path& collectionDir);

// outsideCollection for the many paths of a run: the collection folder, and each folder that the
// paths asked about lie in, are resolved once for the life of the object (one run), so a path of a
// folder seen before costs a look at its last part alone. Not to be shared between threads.
class CollectionBounds {
public:
    explicit CollectionBounds(std::filesystem::path collectionDir);
    std::optional<std::string> outside(const std::filesystem::path& path);
    const std::filesystem::path& collectionDir() const { return collectionDir_; }

private:
    std::filesystem::path resolved(const std::filesystem::path& path, std::error_code& ec);

    std::filesystem::path collectionDir_;
    std::optional<std::filesystem::path> root_;
    std::error_code rootError_;
    std::map<std::filesystem::path, std::filesystem::path> folders_;
};

// The key of a game's record in the metadata store: its lower-cased short name, but the game whose
// folder name lost its title's last dot ("H.E.R.O") is found under the title's key.
std::string metadataKey(const std::string& game);

// A picture or manual that the metadata names, as a run takes it: the file found whatever its
// letter case (the collections were put together on Windows), or absent when it resolves outside
// the collection folder; `refused` then receives the reason.
std::optional<std::filesystem::path> fileInCollection(const std::filesystem::path& file,
                                                      const std::filesystem::path& collectionDir,
                                                      std::string* refused = nullptr, Logger* logger = nullptr);
std::optional<std::filesystem::path> fileInCollection(const std::filesystem::path& file, CollectionBounds& bounds,
                                                      std::string* refused = nullptr, Logger* logger = nullptr);

// Short name (exact case) to a forced output genre.
using FixGenres = std::map<std::string, std::string>;

// The collection's metadata as a run holds it once it has started: the records by lower-cased
// short name (their output names told apart as the run does) and the fixed genres.
struct MetadataStore {
    std::map<std::string, DosGame> metadatas;
    std::optional<FixGenres> fixGenres;
};

// Reads the store outside a run, logging nothing; the picture caches give the records' pictures
// (empty caches: none). Throws ConversionError as parseXmlMetadata does.
MetadataStore readMetadataStore(const std::filesystem::path& scriptDir, const std::filesystem::path& collectionDir,
                                const std::string& collectionVersion, const ImageCaches& cache);

// The gamelist tree: a document whose root element is "gameList".
using Gamelist = pugi::xml_document;

// The collection's metadata store, and the writer of the output folder's gamelist.
class MetadataHandler {
public:
    MetadataHandler(std::filesystem::path scriptDir, std::filesystem::path collectionDir,
                    std::string collectionVersion, const ImageCaches& cache, Logger& logger);

    // Reads the collection's metadata XML into `metadatas` (lower-cased short name to record).
    // Throws ConversionError naming the file, line and reason for a file that is not well-formed.
    const std::map<std::string, DosGame>& parseXmlMetadata();

    // The record of a game by its short folder name, logging its summary or that none was found.
    // A picture or manual that resolves outside the collection is left out of the returned record,
    // with a warning, so that nothing from elsewhere is copied.
    std::optional<DosGame> handleMetadata(const std::string& game);

    // The text of the first child element with that tag; absent without such a child or text.
    static std::optional<std::string> getNode(const pugi::xml_node& element, const char* tag);

    // The collection's fixed-genres file of the program's "data" folder, or absent without one.
    static std::optional<FixGenres> loadFixGenre(const std::filesystem::path& scriptDir,
                                                 const std::string& collectionVersion, Logger* logger = nullptr);

    // The output genre of a game whose record may be absent.
    static std::string buildGenre(const DosGame* record, const std::optional<FixGenres>& fixGenres);

    // The gamelist of the output folder, or an empty one. Throws ConversionError naming the file,
    // line and reason for a file that is not well-formed.
    static void initXml(const std::filesystem::path& outputDir, Gamelist& gamelist);
    // An empty gamelist, for a target that keeps none on disk.
    static void newGamelist(Gamelist& gamelist);
    // Writes "gamelist.xml" into the output folder, replacing the old file only once complete.
    static void writeXml(const std::filesystem::path& outputDir, const Gamelist& gamelist);
    // The file content writeXml writes.
    static std::string serializeGamelist(const Gamelist& gamelist);

    // Whether processGame copies the game's picture into "downloaded_images" (targets without a
    // gamelist take it from the collection themselves).
    bool copyPictures = true;

    // Copies the game's picture and manual into the output folder and writes or updates its entry.
    // Throws ConversionError when the game has no record.
    DosGame processGame(const std::string& game, Gamelist& gamelist, const std::string& genre,
                        const std::filesystem::path& outputDir, bool useLongFolderNames, bool useGenreSubFolders,
                        Target target, const std::string& collectionVersion, bool rezipped,
                        const std::optional<std::string>& nameOverride,
                        const std::optional<std::string>& manualOverride);

    // Adds a hidden entry for an extra file, unless the gamelist already holds one for its path.
    void writeHiddenGamelistEntry(Gamelist& gamelist, const std::string& fileName, const std::string& genre,
                                  bool useGenreSubFolders);

    // What processGame and writeHiddenGamelistEntry do for one game is recorded from beginGame on:
    // the entries they add, the paths they change and the pictures and manuals they create in the
    // output folder. takeBackGame undoes all of it for a game that failed: its new entries go, the
    // entries of earlier runs get their old path back, and the files it created are deleted (a
    // file that was there before is never deleted). Failures to delete are logged.
    void beginGame();
    void takeBackGame(Gamelist& gamelist);
    // What processGame and writeHiddenGamelistEntry did for one game.
    struct GameChanges {
        struct AddedEntry {
            pugi::xml_node entry;
            std::string key; // in the index: name and date, or the path of a hidden entry
            bool hidden = false;
        };
        struct ChangedPath {
            pugi::xml_node entry;
            std::optional<std::string> old; // absent: the entry had no path
        };
        const Gamelist* document = nullptr;
        std::uint64_t generation = 0;
        std::vector<AddedEntry> added;
        std::vector<ChangedPath> changedPaths;
        std::vector<std::filesystem::path> createdFiles;
    };
    // Ends the record of the game begun by beginGame and answers it, to take the game back later,
    // once later games have changed the gamelist too: they must not have touched the same entries.
    GameChanges endGame();
    void takeBackGame(Gamelist& gamelist, GameChanges changes);

    // processGame and writeHiddenGamelistEntry find entries through an index of the gamelist, so
    // a run stays linear in its number of games. The index follows the changes these two make and
    // is built again after initXml; a gamelist changed any other way needs forgetGamelistIndex().
    void forgetGamelistIndex();

    std::map<std::string, DosGame> metadatas;
    std::optional<FixGenres> fixGenres;

private:
    void writeGameEntry(const DosGame& record, Gamelist& gamelist, const std::string& game, const std::string& genre,
                        bool useLongFolderNames, bool useGenreSubFolders, Target target,
                        const std::string& collectionVersion, bool rezipped,
                        const std::optional<std::string>& nameOverride,
                        const std::optional<std::string>& manualOverride);

    struct GamelistIndex {
        const Gamelist* document = nullptr;
        std::uint64_t generation = 0;
        std::unordered_map<std::string, std::vector<pugi::xml_node>> byNameAndDate;
        std::unordered_set<std::string> hiddenPaths;
    };
    GamelistIndex& indexOf(const Gamelist& gamelist);

    // Copies a picture or manual into a folder of the output folder, noting the copy as the
    // current game's when the file did not exist before.
    void copyForGame(const std::filesystem::path& source, const std::filesystem::path& folder);

    // The record of the current game, for changes to `gamelist`.
    GameChanges& changesOf(const Gamelist& gamelist);

    GamelistIndex index_;
    GameChanges changes_;
    std::filesystem::path scriptDir;
    std::filesystem::path collectionDir;
    std::string collectionVersion;
    const ImageCaches& cache;
    Logger& logger;
    CollectionBounds bounds_;
};

} // namespace zub
